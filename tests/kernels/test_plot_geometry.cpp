/*
 * Checks how a plot is laid out in a window: the frame, the mapping from world to window
 * coordinates, the axis items and the polygon of a histogram. PlotFrameFor turns a window size and
 * a world range into edges and scales, which WindowX, WindowY and PolygonVertices then use, so a
 * frame has to be used with the range it was made from. Axis layouts are measured with a made-up
 * fixed-width font, so the results do not depend on installed fonts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kernels/plot_geometry.h"

using namespace kernels;

namespace {

// Keeps the order of the layout's items, which the wide-window test compares as well as the texts
// themselves.
std::vector<std::string> Texts(const AxisLayout& layout) {
  std::vector<std::string> out;
  for (const AxisItem& item : layout.Items)
    if (item.What == AxisItem::Kind::Text) out.push_back(item.Text);
  return out;
}

std::size_t Count(const AxisLayout& layout, AxisItem::Kind kind) {
  return static_cast<std::size_t>(std::count_if(layout.Items.begin(), layout.Items.end(),
                                                [&](const AxisItem& i) { return i.What == kind; }));
}

}  // namespace

// The margins are an eighth of each side, cut to whole pixels: 400 / 8 = 50 and 300 / 8 = 37, so
// the frame spans 50..350 and 37..263. Window rows grow downwards, which puts the lower y bound at
// row 263. Mapped points are cut rather than rounded: 50 + 42.86 gives 92.
TEST(PlotFrame, Client400x300) {
  const WorldRange world{-50, 300, 0, 0.05L};
  const PlotFrame f = PlotFrameFor(400, 300, world);
  EXPECT_EQ(f.XK0, 50);
  EXPECT_EQ(f.YK0, 263);
  EXPECT_EQ(f.XK1, 50);
  EXPECT_EQ(f.YK1, 37);
  EXPECT_EQ(f.XK2, 350);
  EXPECT_EQ(f.YK2, 263);
  EXPECT_EQ(f.XK3, 400);
  EXPECT_EQ(f.YK3, 300);
  EXPECT_EQ(f.ScaleX, RoundToReal(300.0L / 350));
  EXPECT_EQ(f.ScaleY, RoundToReal(226 / 0.05L));

  EXPECT_EQ(WindowX(f, world, -50), 50);
  EXPECT_EQ(WindowX(f, world, 300), 350);  // 6 / 7 held as a real rounds up
  EXPECT_EQ(WindowX(f, world, 0), 92);     // 50 * 300 / 350 = 42.86
  EXPECT_EQ(WindowY(f, world, 0), 263);
  EXPECT_EQ(WindowY(f, world, 1.0L / 32), 121);  // 263 - 141.25
}

// An empty range gets scale 0 instead of a division by zero, so any x falls on the left edge. Far
// points stop at the limits of a 16-bit integer; y is subtracted from the base row and therefore
// ends at the negative limit.
TEST(PlotFrame, EmptyWorldRangeAndFarPointsStaySound) {
  const WorldRange flat{1, 1, 2, 2};
  const PlotFrame f = PlotFrameFor(400, 300, flat);
  EXPECT_EQ(f.ScaleX, 0);
  EXPECT_EQ(f.ScaleY, 0);
  EXPECT_EQ(WindowX(f, flat, 1e30L), 50);
  const PlotFrame g = PlotFrameFor(400, 300, WorldRange{0, 1, 0, 1});
  EXPECT_EQ(WindowX(g, WorldRange{0, 1, 0, 1}, 1e30L), 32767);
  EXPECT_EQ(WindowY(g, WorldRange{0, 1, 0, 1}, 1e30L), -32768);
}

// A font of fixed-width characters.
TextMetrics Monospace(int charWidth, int height) {
  // The width is captured by value because the lambda outlives this call.
  return {[charWidth](const std::string& text) { return charWidth * static_cast<int>(text.size()); }, height};
}

TEST(LayoutAxis, TheLabelsFitWithoutTouchingEachOtherOrTheAxes) {
  struct Case {
    int right, bottom, charWidth, height;
  };
  const Case cases[] = {{256, 255, 7, 15}, {256, 255, 9, 19}, {400, 300, 6, 13}, {1000, 700, 8, 16}, {200, 60, 7, 15}};
  const WorldRange histogram{-50, 300, 0, 0.05L};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.right) + "x" + std::to_string(c.bottom) + " font " + std::to_string(c.charWidth));
    const TextMetrics metrics = Monospace(c.charWidth, c.height);
    const AxisLayout layout = LayoutAxis(static_cast<std::int16_t>(c.right), static_cast<std::int16_t>(c.bottom),
                                         histogram, metrics);
    const PlotFrame& f = layout.Frame;
    std::vector<AxisItem> texts;
    for (const AxisItem& item : layout.Items)
      if (item.What == AxisItem::Kind::Text) texts.push_back(item);
    // Without any text the loops below would pass without checking anything.
    ASSERT_FALSE(texts.empty());
    // Right and bottom are one past the last pixel, so a text may end exactly at the window's
    // size, and two texts that share an edge do not overlap.
    const auto right = [&](const AxisItem& t) { return t.X1 + metrics.Width(t.Text); };
    const auto bottom = [&](const AxisItem& t) { return t.Y1 + metrics.Height; };
    for (size_t i = 0; i < texts.size(); ++i) {
      const AxisItem& t = texts[i];
      EXPECT_GE(t.X1, 0) << t.Text;
      EXPECT_GE(t.Y1, 0) << t.Text;
      EXPECT_LE(right(t), c.right) << t.Text;
      EXPECT_LE(bottom(t), c.bottom) << t.Text;
      // No text is crossed by the frame's lines (the axes among them).
      const bool acrossRows = t.Y1 < f.YK0 && bottom(t) > f.YK1, acrossColumns = t.X1 < f.XK2 && right(t) > f.XK0;
      // A vertical line can only cross a text that shares rows with the frame, and a horizontal
      // one only a text that shares columns with it; hence the two flags.
      for (int x : {static_cast<int>(f.XK0), static_cast<int>(f.XK2)})
        EXPECT_FALSE(acrossRows && t.X1 <= x && x < right(t)) << t.Text << " crosses x " << x;
      for (int y : {static_cast<int>(f.YK0), static_cast<int>(f.YK1)})
        EXPECT_FALSE(acrossColumns && t.Y1 <= y && y < bottom(t)) << t.Text << " crosses y " << y;
      for (size_t j = 0; j < i; ++j) {
        const AxisItem& u = texts[j];
        EXPECT_FALSE(t.X1 < right(u) && u.X1 < right(t) && t.Y1 < bottom(u) && u.Y1 < bottom(t))
            << t.Text << " touches " << u.Text;
      }
    }
    // The range's ends, with their signs, and both powers of ten, where the
    // margins can hold a line of text.
    const std::vector<std::string> shown = Texts(layout);
    // At 60 rows the margin is 60 / 8 = 7 pixels, too little for a font 15 high.
    if (c.bottom < 100) continue;
    // Labels are scaled by a power of ten: -50 and 300 over 10^2 give -0.50 and 3.00, and 0.05
    // over 10^-2 gives 5.00. The exponents 2 and -2 are texts of their own.
    for (const char* wanted : {"-0.50", "3.00", "0.00", "5.00", "2", "-2"})
      EXPECT_NE(std::find(shown.begin(), shown.end(), wanted), shown.end()) << wanted << " not among " << testing::PrintToString(shown);
  }
}

TEST(LayoutAxis, ThereIsRoomForEveryTickLabelOnAWideWindow) {
  const AxisLayout layout = LayoutAxis(1000, 700, WorldRange{-50, 300, 0, 0.05L}, Monospace(8, 16));
  // The x labels split the range of 350 into six steps of 58.33, so the second stands at 8.33 and
  // reads 0.08.
  const std::vector<std::string> expected{
      "0.00", "1.00", "2.00", "3.00", "4.00", "5.00", "10", "-2",  // y labels, power of ten
      "-0.50", "0.08", "0.67", "1.25", "1.83", "2.42", "3.00",   // x labels at -50, 8.3 .. 300
      "10", "2"};
  EXPECT_EQ(Texts(layout), expected);
  EXPECT_EQ(Count(layout, AxisItem::Kind::GridLine), 5u + 5u);
  EXPECT_EQ(Count(layout, AxisItem::Kind::Frame), 1u);
}

// The plot's inner size decides, not the window's: 170 - 2 * 21 = 128 columns and 44 - 2 * 5 = 34
// rows are too small for labels and grid, while 45 - 2 * 5 = 35 rows are enough.
TEST(LayoutAxis, SmallPlotHasFrameAndAxesOnly) {
  const TextMetrics metrics = Monospace(6, 13);
  const AxisLayout narrow = LayoutAxis(170, 300, WorldRange{0, 1, 0, 1}, metrics);  // 128 wide
  ASSERT_EQ(narrow.Items.size(), 4u);
  EXPECT_EQ(narrow.Items[0].What, AxisItem::Kind::Frame);
  EXPECT_EQ(narrow.Items[2].X2, narrow.Frame.XK2 + 1);
  const AxisLayout flat = LayoutAxis(400, 44, WorldRange{0, 1, 0, 1}, metrics);  // 34 high
  EXPECT_EQ(flat.Items.size(), 4u);
  const AxisLayout enough = LayoutAxis(400, 45, WorldRange{0, 1, 0, 1}, metrics);  // 35 high
  EXPECT_GT(enough.Items.size(), 4u);
}

TEST(HistogramGraph, SingleLevel) {
  Histogram h{};
  h[7] = 1;
  const HistogramGraph g = HistogramGraphFor(h);
  EXPECT_EQ(g.World.X1Wld, -50);
  EXPECT_EQ(g.World.X2Wld, 300);
  EXPECT_EQ(g.World.Y1Wld, 0);
  // The top fits three quarters of the peak plus a quarter of the mean level: 0.75 + 1 / 1024. A
  // lone peak of 1 therefore sticks out above the frame.
  EXPECT_EQ(g.World.Y2Wld, 0.7509765625L);
  // Level k is plotted at x = k + 1.
  EXPECT_EQ(g.ThePlot[7].X, 8);
  EXPECT_EQ(g.ThePlot[7].Y, 1);
  EXPECT_EQ(g.ThePlot[255].X, 256);

  const PlotFrame f = PlotFrameFor(400, 300, g.World);
  const std::vector<WindowPoint> v = PolygonVertices(f, g.World, g.ThePlot);
  ASSERT_EQ(v.size(), 255u);
  // The first vertex is drawn at 0 although its point has x = 1; the later ones checked here keep
  // their own x, and level 255 gets no vertex.
  EXPECT_EQ(v[0].X, WindowX(f, g.World, 0));
  EXPECT_EQ(v[1].X, WindowX(f, g.World, 2));
  EXPECT_EQ(v[254].X, WindowX(f, g.World, 255));
  // The peak, vertex 8, rises above the frame's top edge.
  EXPECT_LT(v[7].Y, f.YK1);
  EXPECT_EQ(v[6].Y, f.YK0);
  EXPECT_EQ(MarkerHalfSize, 2);
}

// With all levels equal, peak and mean are both 1 / 256, so the top of the range is that value too
// and each vertex lands on the frame's upper edge.
TEST(HistogramGraph, EvenHistogramIsAFlatLineAtTheTop) {
  Histogram h;
  h.fill(1.0L / 256);
  const HistogramGraph g = HistogramGraphFor(h);
  EXPECT_EQ(g.World.Y2Wld, 1.0L / 256);
  const PlotFrame f = PlotFrameFor(400, 300, g.World);
  for (const WindowPoint& p : PolygonVertices(f, g.World, g.ThePlot)) EXPECT_EQ(p.Y, f.YK1);
}
