#include <gtest/gtest.h>

#include <algorithm>

#include "kernels/plot_geometry.h"

using namespace kernels;

namespace {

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

TEST(LayoutAxis, LabelsOfTheHistogramRange) {
  const AxisLayout layout = LayoutAxis(400, 300, WorldRange{-50, 300, 0, 0.05L}, 6);
  // w = 8: the y labels stand 32 pixels left of the axis, 7 above their row.
  // The sixth x tick would stand at 350, not left of XK2 - 14: only the right
  // end label is there.
  const std::vector<std::string> expected{
      " 0.00", "10",    " -2",                      // y origin, exponent marker
      " 1.00", " 2.00", " 3.00", " 4.00", " 5.00",  // y ticks
      "-0.50", "10",    "  2",                      // x origin, exponent marker
      " 0.08", " 0.67", " 1.25", " 1.83", " 2.42",  // x ticks at 100, 150 .. 300
      " 3.00"};                                     // x right end
  EXPECT_EQ(Texts(layout), expected);
  EXPECT_EQ(Count(layout, AxisItem::Kind::GridLine), 5u + 5u);
  EXPECT_EQ(Count(layout, AxisItem::Kind::Frame), 1u);

  const AxisItem& firstYLabel = layout.Items[6];
  EXPECT_EQ(firstYLabel.What, AxisItem::Kind::Text);
  EXPECT_EQ(firstYLabel.X1, 50 - 32);
  EXPECT_EQ(firstYLabel.Y1, 263 + 1 - 7);
  const AxisItem& marker = layout.Items[7];
  EXPECT_EQ(marker.X1, 50 - 48);
  EXPECT_EQ(marker.Y1, 37 - 16);
  EXPECT_EQ(layout.Items[8].X1, 50 - 48 + 15);
  EXPECT_EQ(layout.Items[8].Y1, 37 - 16 - 4);
  // The first y tick: 263 - 226 / 5 = 218.
  EXPECT_EQ(layout.Items[9].X1, 50);
  EXPECT_EQ(layout.Items[9].Y1, 218);
  EXPECT_EQ(layout.Items[9].X2, 46);
  EXPECT_EQ(layout.Items[10].What, AxisItem::Kind::GridLine);
  EXPECT_EQ(layout.Items[10].X2, 350);
}

TEST(LayoutAxis, SmallPlotHasFrameAndAxesOnly) {
  const AxisLayout narrow = LayoutAxis(170, 300, WorldRange{0, 1, 0, 1}, 6);  // 128 wide
  ASSERT_EQ(narrow.Items.size(), 4u);
  EXPECT_EQ(narrow.Items[0].What, AxisItem::Kind::Frame);
  EXPECT_EQ(narrow.Items[2].X2, narrow.Frame.XK2 + 1);
  const AxisLayout flat = LayoutAxis(400, 44, WorldRange{0, 1, 0, 1}, 6);  // 34 high
  EXPECT_EQ(flat.Items.size(), 4u);
  const AxisLayout enough = LayoutAxis(400, 45, WorldRange{0, 1, 0, 1}, 6);  // 35 high
  EXPECT_GT(enough.Items.size(), 4u);
}

TEST(HistogramGraph, SingleLevel) {
  Histogram h{};
  h[7] = 1;
  const HistogramGraph g = HistogramGraphFor(h);
  EXPECT_EQ(g.World.X1Wld, -50);
  EXPECT_EQ(g.World.X2Wld, 300);
  EXPECT_EQ(g.World.Y1Wld, 0);
  EXPECT_EQ(g.World.Y2Wld, 0.7509765625L);
  EXPECT_EQ(g.ThePlot[7].X, 8);
  EXPECT_EQ(g.ThePlot[7].Y, 1);
  EXPECT_EQ(g.ThePlot[255].X, 256);

  const PlotFrame f = PlotFrameFor(400, 300, g.World);
  const std::vector<WindowPoint> v = PolygonVertices(f, g.World, g.ThePlot);
  ASSERT_EQ(v.size(), 255u);
  EXPECT_EQ(v[0].X, WindowX(f, g.World, 0));
  EXPECT_EQ(v[1].X, WindowX(f, g.World, 2));
  EXPECT_EQ(v[254].X, WindowX(f, g.World, 255));
  // The peak, vertex 8, rises above the frame's top edge.
  EXPECT_LT(v[7].Y, f.YK1);
  EXPECT_EQ(v[6].Y, f.YK0);
  EXPECT_EQ(MarkerHalfSize, 2);
}

TEST(HistogramGraph, EvenHistogramIsAFlatLineAtTheTop) {
  Histogram h;
  h.fill(1.0L / 256);
  const HistogramGraph g = HistogramGraphFor(h);
  EXPECT_EQ(g.World.Y2Wld, 1.0L / 256);
  const PlotFrame f = PlotFrameFor(400, 300, g.World);
  for (const WindowPoint& p : PolygonVertices(f, g.World, g.ThePlot)) EXPECT_EQ(p.Y, f.YK1);
}
