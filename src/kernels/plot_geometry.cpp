#include "kernels/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernels/mathutil.h"

namespace kernels {

namespace {

Real Scale(int pixels, Real worldSpan) {
  return worldSpan == 0 ? 0 : RoundToReal(pixels / worldSpan);
}

std::int16_t ToWindow(long double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0L, 32767.0L));
}

// The exponent of whichever end of a range has the larger magnitude (the
// first on a tie).
std::int16_t RangeExponent(Real first, Real second) {
  return GetExponent(std::fabs(second) > std::fabs(first) ? second : first);
}

// A text's box in window pixels.
struct Box {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Overlaps(const Box& other, int gap) const {
    return Left < other.Right + gap && other.Left < Right + gap && Top < other.Bottom && other.Top < Bottom;
  }
};

std::string WithoutLeadingSpaces(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

class AxisWriter {
 public:
  AxisWriter(std::vector<AxisItem>& items, const TextMetrics& metrics) : items_(items), metrics_(metrics) {}
  void Frame(int x1, int y1, int x2, int y2) {
    items_.push_back({AxisItem::Kind::Frame, x1, y1, x2, y2, {}});
  }
  void Line(int x1, int y1, int x2, int y2) {
    items_.push_back({AxisItem::Kind::Line, x1, y1, x2, y2, {}});
  }
  void GridLine(int x1, int y1, int x2, int y2) {
    items_.push_back({AxisItem::Kind::GridLine, x1, y1, x2, y2, {}});
  }
  void Text(const Box& box, std::string text) {
    items_.push_back({AxisItem::Kind::Text, box.Left, box.Top, 0, 0, std::move(text)});
  }
  // The box of `text` with its top left at (x, y).
  Box BoxOf(const std::string& text, int x, int y) const {
    return {x, y, x + metrics_.Width(text), y + metrics_.Height};
  }
  // "10" and, raised a third of a line beside it, the exponent: its two
  // texts with their boxes, the pair's top left at (x, y).
  std::pair<Box, Box> PowerOfTen(std::int16_t exponent, int x, int y) const {
    const Box ten = BoxOf("10", x, y + metrics_.Height / 3);
    return {ten, BoxOf(std::to_string(exponent), ten.Right, y)};
  }
  int PowerOfTenWidth(std::int16_t exponent) const {
    return metrics_.Width("10") + metrics_.Width(std::to_string(exponent));
  }
  void Power(const std::pair<Box, Box>& boxes, std::int16_t exponent) {
    Text(boxes.first, "10");
    Text(boxes.second, std::to_string(exponent));
  }
  int Height() const { return metrics_.Height; }

 private:
  std::vector<AxisItem>& items_;
  const TextMetrics& metrics_;
};

// Keeps a box inside the client area where it can.
Box Inside(Box box, int clientRight, int clientBottom) {
  const int dx = box.Left < 0 ? -box.Left : box.Right > clientRight ? std::max(clientRight - box.Right, -box.Left) : 0;
  const int dy = box.Top < 0 ? -box.Top : box.Bottom > clientBottom ? std::max(clientBottom - box.Bottom, -box.Top) : 0;
  return {box.Left + dx, box.Top + dy, box.Right + dx, box.Bottom + dy};
}

// The labels along one axis, from the range's start: one that would come
// within `gap` of the one before is left out, except the range's end, which
// takes the place of the labels before it (never of the start's).
class LabelRow {
 public:
  explicit LabelRow(int gap) : gap_(gap) {}
  void Add(const Box& box, std::string text, bool end) {
    while (!placed_.empty() && placed_.back().first.Overlaps(box, gap_)) {
      if (!end || placed_.size() == 1) return;
      placed_.pop_back();
    }
    placed_.emplace_back(box, std::move(text));
  }
  const std::vector<std::pair<Box, std::string>>& Placed() const { return placed_; }

 private:
  int gap_;
  std::vector<std::pair<Box, std::string>> placed_;
};

}  // namespace

PlotFrame PlotFrameFor(std::int16_t ClientRight, std::int16_t ClientBottom,
                       const WorldRange& World) {
  PlotFrame f;
  f.XK3 = ClientRight;
  f.YK3 = ClientBottom;
  f.XK0 = static_cast<std::int16_t>(f.XK3 / 8);
  f.YK0 = static_cast<std::int16_t>(f.YK3 - f.YK3 / 8);
  f.XK1 = f.XK0;
  f.YK1 = static_cast<std::int16_t>(f.YK3 / 8);
  f.XK2 = static_cast<std::int16_t>(f.XK3 - f.XK3 / 8);
  f.YK2 = f.YK0;
  f.ScaleX = Scale(f.XK2 - f.XK1, World.X2Wld - World.X1Wld);
  f.ScaleY = Scale(f.YK0 - f.YK1, World.Y2Wld - World.Y1Wld);
  return f;
}

std::int16_t WindowX(const PlotFrame& Frame, const WorldRange& World, Real x) {
  return ToWindow((x - World.X1Wld) * Frame.ScaleX + Frame.XK0);
}

std::int16_t WindowY(const PlotFrame& Frame, const WorldRange& World, Real y) {
  return ToWindow(Frame.YK0 - (y - World.Y1Wld) * Frame.ScaleY);
}

std::string StringNumber(Real Value, std::int16_t Exponent) {
  return FormatReal(Value / std::pow(10.0L, Exponent), 5, 2);
}

AxisLayout LayoutAxis(std::int16_t ClientRight, std::int16_t ClientBottom, const WorldRange& World,
                      const TextMetrics& Metrics) {
  AxisLayout layout{PlotFrameFor(ClientRight, ClientBottom, World), {}};
  const PlotFrame& f = layout.Frame;
  AxisWriter draw(layout.Items, Metrics);

  draw.Frame(f.XK1, f.YK1, f.XK2, f.YK2);
  draw.Line(f.XK0, f.YK0, f.XK1, f.YK1);
  draw.Line(f.XK0, f.YK0, f.XK2 + 1, f.YK2);
  draw.Line(f.XK2, f.YK0, f.XK2, f.YK1);
  if (std::abs(f.YK0 - f.YK1) < 35 || std::abs(f.XK2 - f.XK1) < 150) return layout;

  constexpr int kTick = 4, kGap = 2;
  const int gap = std::max(kGap, draw.Height() / 3);  // between neighbouring labels
  draw.Line(f.XK0, f.YK0, f.XK0 - kTick, f.YK0);
  draw.Line(f.XK0, f.YK0, f.XK0, f.YK0 + kTick);

  // The y axis: a label right-aligned left of each tick, centred on it and
  // above the row of x labels; where the margin is too narrow for the
  // widest, every label stands inside the frame just above its grid line.
  const std::int16_t ey = RangeExponent(World.Y1Wld, World.Y2Wld);
  const int labelTop = f.YK0 + kTick + kGap;  // the x labels' row
  int widest = 0;
  for (int k = 0; k <= 5; ++k)
    widest = std::max(widest, Metrics.Width(WithoutLeadingSpaces(
                                  StringNumber(World.Y1Wld + k * (World.Y2Wld - World.Y1Wld) / 5, ey))));
  const bool inside = f.XK0 - kTick - kGap - widest < 0;
  LabelRow yLabels(0);
  const auto yLabel = [&](int y, Real value, bool end) {
    const std::string text = WithoutLeadingSpaces(StringNumber(value, ey));
    const int width = Metrics.Width(text);
    // (Inside, the top line's label goes below it, to stay in the frame.)
    const int insideTop = y - 1 - draw.Height() < f.YK1 ? y + 2 : y - 1 - draw.Height();
    Box box = inside ? draw.BoxOf(text, f.XK0 + kGap, insideTop)
                     : draw.BoxOf(text, f.XK0 - kTick - kGap - width, y - draw.Height() / 2);
    if (!inside && box.Bottom >= labelTop) box = draw.BoxOf(text, box.Left, labelTop - 1 - draw.Height());
    yLabels.Add(Inside(box, ClientRight, ClientBottom), text, end);
  };
  yLabel(f.YK0, World.Y1Wld, true);
  for (int k = 1; k <= 5; ++k) {
    const int y = f.YK0 - k * (f.YK0 - f.YK1) / 5;
    if (y <= 13) continue;
    draw.Line(f.XK0, y, f.XK0 - kTick, y);
    draw.GridLine(f.XK0, y, f.XK2, y);
    yLabel(y, World.Y1Wld + k * (World.Y2Wld - World.Y1Wld) / 5, k == 5);
  }
  for (const auto& [box, text] : yLabels.Placed()) draw.Text(box, text);
  // Its power of ten above the frame, right of the axis, where there is room.
  if (ey != 0 && f.YK1 - kGap - draw.Height() * 4 / 3 >= 0) {
    const Box at = draw.BoxOf("", f.XK0 + kGap, f.YK1 - kGap - draw.Height() * 4 / 3);
    draw.Power(draw.PowerOfTen(ey, at.Left, at.Top), ey);
  }

  // The x axis: labels centred below the ticks; the two ends always show,
  // a tick label that would touch its neighbour does not.
  const std::int16_t ex = RangeExponent(World.X1Wld, World.X2Wld);
  LabelRow xLabels(gap);
  const auto xLabel = [&](int x, Real value, bool end) {
    const std::string text = WithoutLeadingSpaces(StringNumber(value, ex));
    const int width = Metrics.Width(text);
    xLabels.Add(Inside(draw.BoxOf(text, x - width / 2, labelTop), ClientRight, ClientBottom), text, end);
  };
  // Where the margin below the frame cannot hold a line there are none.
  const bool xRoom = labelTop + draw.Height() <= ClientBottom;
  if (xRoom) xLabel(f.XK0, World.X1Wld, true);
  for (int k = 1; k <= 6; ++k) {
    const int x = f.XK0 + k * std::abs(f.XK2 - f.XK1) / 6;
    if (x >= f.XK2 - 14) continue;
    draw.Line(x, f.YK0, x, f.YK0 + kTick);
    draw.GridLine(x, f.YK0, x, f.YK1);
    if (xRoom) xLabel(x, World.X1Wld + k * (World.X2Wld - World.X1Wld) / 6, false);
  }
  if (xRoom) xLabel(f.XK2, World.X2Wld, true);
  for (const auto& [box, text] : xLabels.Placed()) draw.Text(box, text);
  // Its power of ten after the last label where the row has room, else
  // above the frame's right corner.
  const int powerTop = f.YK1 - kGap - draw.Height() * 4 / 3;  // above the frame
  if (ex != 0 && xRoom) {
    const Box last = xLabels.Placed().back().first;
    const int width = draw.PowerOfTenWidth(ex);
    const bool fits = last.Right + gap + width <= ClientRight;
    const Box at = fits ? draw.BoxOf("", last.Right + gap, labelTop - draw.Height() / 3)
                        : Inside(draw.BoxOf("", f.XK2 - width / 2, powerTop), ClientRight, ClientBottom);
    draw.Power(draw.PowerOfTen(ex, at.Left, at.Top), ex);
  }
  return layout;
}

HistogramGraph HistogramGraphFor(const Histogram& RealHisto) {
  HistogramGraph graph;
  Real max = 0, sum = 0;
  for (const Real p : RealHisto) {
    max = std::max(max, p);
    sum = RoundToReal(sum + p);
  }
  const Real mean = RoundToReal(sum / 256);
  for (int k = 1; k <= 256; ++k) graph.ThePlot[k - 1] = {Real(k), RealHisto[k - 1]};
  graph.World = {-50, 300, 0, RoundToReal((mean + 3 * max) / 4)};
  return graph;
}

std::vector<WindowPoint> PolygonVertices(const PlotFrame& Frame, const WorldRange& World,
                                         const PlotArray& Points) {
  std::vector<WindowPoint> vertices;
  vertices.reserve(255);
  vertices.push_back({WindowX(Frame, World, 0), WindowY(Frame, World, Points[0].Y)});
  for (int i = 2; i <= 255; ++i) {
    vertices.push_back({WindowX(Frame, World, i), WindowY(Frame, World, Points[i - 1].Y)});
  }
  return vertices;
}

}  // namespace kernels
