// Statistics of the processing window ("Show Stats") and the plot geometry
// of the histogram graph.
#include "app_fixture.h"

using StatisticsTest = AppTest;

namespace {

// Resizes the window until its client area is width x height.
void SizeClient(TBMProcess* w, int width, int height) {
  // Each pass adds the client's shortfall to the outer size: a client 380 wide that should be 400
  // widens the frame by 20. It measures again because the border's share may change with the size,
  // and it returns silently after four passes.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const TRect client = w->GetClientRect();
    if (client.Width() == width && client.Height() == height) return;
    const TRect frame = WindowFrameRect(*w);
    w->SetOuterSize(frame.Width() + width - client.Width(), frame.Height() + height - client.Height());
  }
}

}  // namespace

TEST_F(StatisticsTest, ShowStatOpensAWindowWithTheFiguresOfTheProcessingWindow) {
  struct Case {
    std::function<int(int, int)> value;
    std::string min, max, average, entropy;
  };
  // The texts are padded: three places for minimum and maximum, at least four for the average. Two
  // equally frequent levels give 1 bit. The 32 distinct levels 0 to 31 average 15.5 and would give
  // 5 bits exactly, but the factor 1.441 in place of 1 / ln 2 makes it 1.441 x ln 32 = 4.994,
  // shown as 4.99.
  const Case cases[] = {
      {[](int, int) { return 7; }, "  7", "  7", " 7.0", "0.00"},
      {[](int c, int) { return c < 4 ? 0 : 255; }, "  0", "255", "127.5", "1.00"},
      {[](int c, int r) { return c + 8 * r; }, "  0", " 31", "15.5", "4.99"},
  };
  TBMProcess* w = NewImage(8, 4);
  for (const Case& c : cases) {
    SetPixels(w, c.value);
    app->SendCommand(CM_SHOWSTAT);
    ASSERT_FALSE(w->StatisticsWindows().empty());
    ShowStatWindow& stats = *w->StatisticsWindows().back();
    EXPECT_TRUE(stats.IsOpen());
    EXPECT_EQ(stats.Caption(), "Statistics");
    EXPECT_EQ(stats.GetItemText(ID_MINSTAT), c.min);
    EXPECT_EQ(stats.GetItemText(ID_MAXSTAT), c.max);
    EXPECT_EQ(stats.GetItemText(ID_AVERAGESTAT), c.average);
    EXPECT_EQ(stats.GetItemText(ID_ENTROPYSTAT), c.entropy);
    EXPECT_EQ(stats.GetItemText(ID_ENTROPYTEXT), "Bits/pixel");
  }
  // Each command opened a window of its own.
  EXPECT_EQ(w->StatisticsWindows().size(), 3u);
  // The window keeps the figures of the last case. The tolerance admits 4.994 but not an exact 5.
  EXPECT_NEAR(static_cast<double>(w->Statistics().Entropy), 4.99, 0.005);
  EXPECT_EQ(w->History(), "");
}

TEST_F(StatisticsTest, FiguresOfAUniformAndATwoLevelWindow) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, [](int c, int) { return c < 4 ? 7 : 200; });
  // Both edges belong to the rectangle: it covers columns 0 to 3, all of level 7, so a maximum of
  // 7 proves that the 200s to the right are not counted.
  w->SetProcessingRect({0, 0, 3, 3});
  app->SendCommand(CM_SHOWSTAT);
  EXPECT_EQ(w->Statistics().Min, 7);
  EXPECT_EQ(w->Statistics().Max, 7);
  EXPECT_EQ(w->Statistics().Average, 7.0L);
  EXPECT_EQ(w->Statistics().Entropy, 0.0L);
  // The histogram holds shares of the pixels, not counts, so a single level has 1.0.
  EXPECT_EQ(w->Histogram()[7], 1.0L);

  SetPixels(w, [](int c, int) { return c < 2 ? 0 : 255; });
  app->SendCommand(CM_SHOWSTAT);
  // Columns 0 and 1 are 0, columns 2 and 3 are 255, an even split. With an exclusive right edge
  // the average would be 85.
  EXPECT_EQ(w->Statistics().Average, 127.5L);
  EXPECT_NEAR(static_cast<double>(w->Statistics().Entropy), 0.99882, 0.00001);  // 1.441 x ln 2
}

TEST_F(StatisticsTest, OkClosesTheStatisticsWindow) {
  TBMProcess* w = NewImage(8, 4);
  app->SendCommand(CM_SHOWSTAT);
  ShowStatWindow& stats = *w->StatisticsWindows().back();
  stats.PressButton(ID_OKBTN);
  // The closed window is still readable here; the next command drops it, so the reference must not
  // be used after that.
  EXPECT_FALSE(stats.IsOpen());
  app->SendCommand(CM_SHOWSTAT);  // the closed one is let go
  EXPECT_EQ(w->StatisticsWindows().size(), 1u);
  EXPECT_TRUE(w->StatisticsWindows().back()->IsOpen());
}

TEST_F(StatisticsTest, AxisGeometryOfA400By300Client) {
  TBMProcess* w = NewImage(100, 100);
  SizeClient(w, 400, 300);
  ASSERT_EQ(w->GetClientRect().Width(), 400);
  ASSERT_EQ(w->GetClientRect().Height(), 300);
  w->SetPlotWorld({-50, 300, 0, 0.05L});
  w->DrawAxis(*w->GetDC());
  EXPECT_EQ(w->Plot().Frame.XK3, 400);
  EXPECT_EQ(w->Plot().Frame.YK3, 300);
  // The margins are an eighth of the client: 400 / 8 = 50 and 400 - 50 = 350 across; 300 / 8 =
  // 37.5, cut to 37, and 300 - 37 = 263 down.
  EXPECT_EQ(w->Plot().Frame.XK0, 50);
  EXPECT_EQ(w->Plot().Frame.YK0, 263);
  EXPECT_EQ(w->Plot().Frame.XK1, 50);
  EXPECT_EQ(w->Plot().Frame.YK1, 37);
  EXPECT_EQ(w->Plot().Frame.XK2, 350);
  EXPECT_EQ(w->Plot().Frame.YK2, 263);
  // Scales are pixels per world unit: 300 pixels over the 350 units from -50 to 300, and 263 - 37
  // = 226 pixels over 0.05. The expected values are rounded the same way so that they can be
  // compared exactly.
  EXPECT_EQ(w->Plot().Frame.ScaleX, RoundToReal(300.0L / 350));
  EXPECT_EQ(w->Plot().Frame.ScaleY, RoundToReal(226 / 0.05L));
  EXPECT_EQ(w->WindowX(-50), 50);
  EXPECT_EQ(w->WindowX(300), 350);
  EXPECT_EQ(w->WindowY(0), 263);
  // Window rows grow downwards: 0.025 x 4520 = 113 pixels up from 263 is 150.
  EXPECT_EQ(w->WindowY(0.025L), 150);
}

TEST_F(StatisticsTest, HistogramGraphOfASingleLevel) {
  TBMProcess* w = NewImage(100, 100);
  SizeClient(w, 400, 300);
  SetPixels(w, [](int, int) { return 7; });
  app->SendCommand(CM_HISTO);
  EXPECT_EQ(w->Histogram()[7], 1.0L);
  EXPECT_EQ(w->Plot().World.X1Wld, -50);
  EXPECT_EQ(w->Plot().World.X2Wld, 300);
  EXPECT_EQ(w->Plot().World.Y1Wld, 0);
  // The top of the world lies below the peak of 1.0. At 226 / 0.751, about 301 pixels per unit,
  // the peak lands near row -38, above the frame's top at 37.
  EXPECT_EQ(w->Plot().World.Y2Wld, 0.7509765625L);
  // Points are numbered from 1 on the axis, so level 7 at index 7 is drawn at X = 8.
  EXPECT_EQ(w->Plot().Points[7].X, 8);  // point 8
  EXPECT_EQ(w->Plot().Points[7].Y, 1.0L);
  EXPECT_EQ(w->Plot().Frame.XK0, 50);
  EXPECT_EQ(w->Plot().Frame.YK1, 37);
  EXPECT_EQ(kernels::SymbolSize, 4);
  // The peak rises above the frame.
  EXPECT_LT(w->WindowY(w->Plot().Points[7].Y), w->Plot().Frame.YK1);
  EXPECT_EQ(w->History(), "");
}
