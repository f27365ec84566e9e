// "Grab Video": images that cannot hold a frame, the live display and the
// clicks that end it, where the captured frame lands, and a board that does
// not answer.
#include "platform/fullscreen.h"
#include "platform/simgrabber.h"
#include "process_support.h"

namespace {

class GrabTest : public ProcessTest {
 protected:
  // A fresh board for each test, as the program's ports.
  TSimulatedGrabber board;
  TPortsInstalled installed{board};

  // Video line k of the board's last frame.
  std::vector<std::uint8_t> VideoLine(int k) {
    const std::uint8_t* v = board.VideoMemory() + 256 * k;
    return {v, v + 256};
  }
  static std::vector<std::uint8_t> Row(TBMProcess* w, int r) {
    MatrixLock lock(w->Picture().Pixels);
    const std::uint8_t* p = w->Picture().Pixels.RowPtr(r);
    return {p, p + w->Picture().Pixels.MaxCols};
  }
};

TEST_F(GrabTest, ImagesThatCannotHoldAFrameAreRefusedUnchanged) {
  for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{256, 255}, {252, 300}, {512, 256}, {16, 16}}) {
    TBMProcess* w = NewImage(cols, rows);
    SetPixels(w, [](int c, int r) { return c + r; });
    const std::vector<std::uint8_t> before = Pixels(w);
    app->MessageBoxes.clear();
    app->SendCommand(CM_GRAB);
    ASSERT_EQ(app->MessageBoxes.size(), 1u) << cols << " x " << rows;
    EXPECT_EQ(app->MessageBoxes[0].Caption, "Error");
    EXPECT_NE(app->MessageBoxes[0].Text.find("256 X 255"), std::string::npos);
    EXPECT_FALSE(w->Grabbing());
    EXPECT_EQ(Pixels(w), before);
    EXPECT_EQ(board.Frames(), 0u);
  }
}

TEST_F(GrabTest, TheLiveVideoRunsFullScreenUntilAClickThenTheFrameLandsTopDown) {
  TBMProcess* w = NewImage(256, 256);
  SetPixels(w, [](int, int) { return 7; });
  app->SendCommand(CM_GRAB);
  ASSERT_TRUE(w->Grabbing());
  EXPECT_TRUE(w->MonitorOn());
  EXPECT_TRUE(DisplayDibActive());
  EXPECT_EQ(Row(w, 0), std::vector<std::uint8_t>(256, 7)) << "live frames changed the image";

  // Live frames, each a new one, shown full screen.
  ASSERT_TRUE(w->GrabStep());
  const HBITMAP first = DisplayDibLastFrame();
  ASSERT_TRUE(w->GrabStep());
  EXPECT_EQ(board.Frames(), 2u);
  EXPECT_NE(DisplayDibLastFrame(), first);
  EXPECT_EQ(Row(w, 100), std::vector<std::uint8_t>(256, 7));

  // A click on the full-screen picture ends the live video and captures.
  DisplayDibClick();
  EXPECT_FALSE(w->GrabStep());
  EXPECT_FALSE(w->Grabbing());
  EXPECT_FALSE(w->MonitorOn());
  EXPECT_FALSE(DisplayDibActive());
  EXPECT_EQ(board.Frames(), 3u);
  for (int k : {0, 1, 127, 254}) EXPECT_EQ(Row(w, 255 - k), VideoLine(k)) << "video line " << k;
  // Row 0 keeps what the last live frame left there: its first byte is the image's own.
  EXPECT_EQ(Row(w, 0)[0], 7);
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(GrabTest, AClickIntoTheWindowEndsTheLiveVideoToo) {
  TBMProcess* w = NewImage(256, 300);
  app->SendCommand(CM_GRAB);
  ASSERT_TRUE(w->GrabStep());
  TMessage click{WM_LBUTTONDOWN, 0, 10, 10};
  w->Dispatch(click);
  EXPECT_FALSE(w->GrabStep());
  EXPECT_FALSE(DisplayDibActive());
  // The frame goes to the first 64 KB: rows 255 - k, whatever the image's height.
  EXPECT_EQ(Row(w, 255), VideoLine(0));
  EXPECT_EQ(Row(w, 1), VideoLine(254));
  EXPECT_EQ(Row(w, 299), std::vector<std::uint8_t>(256, 0));
}

TEST_F(GrabTest, ABoardThatDoesNotAnswerEndsTheCommandWithTheImageUnchanged) {
  TBMProcess* w = NewImage(256, 256);
  SetPixels(w, [](int c, int r) { return c ^ r; });
  const std::vector<std::uint8_t> before = Pixels(w);
  board.SetAnswering(false);
  app->SendCommand(CM_GRAB);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text, "The frame grabber does not answer");
  EXPECT_FALSE(w->Grabbing());

  // One that stops answering while the live video runs.
  board.SetAnswering(true);
  app->SendCommand(CM_GRAB);
  ASSERT_TRUE(w->GrabStep());
  board.SetAnswering(false);
  EXPECT_FALSE(w->GrabStep());
  ASSERT_EQ(app->MessageBoxes.size(), 2u);
  EXPECT_EQ(app->MessageBoxes[1].Text, "The frame grabber does not answer");
  EXPECT_FALSE(DisplayDibActive());
  EXPECT_EQ(Pixels(w), before);
}

TEST_F(GrabTest, ClosingTheWindowEndsTheLiveVideo) {
  TBMProcess* w = NewImage(256, 256);
  app->SendCommand(CM_GRAB);
  ASSERT_TRUE(DisplayDibActive());
  w->CloseWindow();
  EXPECT_FALSE(DisplayDibActive());
  EXPECT_TRUE(Windows().empty());
}

}  // namespace
