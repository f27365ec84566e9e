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

class AxisWriter {
 public:
  explicit AxisWriter(std::vector<AxisItem>& items) : items_(items) {}
  void Frame(int x1, int y1, int x2, int y2) {
    items_.push_back({AxisItem::Kind::Frame, x1, y1, x2, y2, {}});
  }
  void Line(int x1, int y1, int x2, int y2) {
    items_.push_back({AxisItem::Kind::Line, x1, y1, x2, y2, {}});
  }
  void GridLine(int x1, int y1, int x2, int y2) {
    items_.push_back({AxisItem::Kind::GridLine, x1, y1, x2, y2, {}});
  }
  void Text(int x, int y, std::string text) {
    items_.push_back({AxisItem::Kind::Text, x, y, 0, 0, std::move(text)});
  }
  // A label with its top left 7 pixels above y.
  void Num(int x, int y, std::int16_t exponent, Real value) {
    Text(x, y - 7, StringNumber(value, exponent));
  }
  // "10" and, raised beside it, the exponent right-aligned in 3.
  void Exponent(int x, int y, std::int16_t exponent) {
    Text(x, y, "10");
    Text(x + 15, y - 4, FormatInt(exponent, 3));
  }

 private:
  std::vector<AxisItem>& items_;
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
                      int AverageCharWidth) {
  AxisLayout layout{PlotFrameFor(ClientRight, ClientBottom, World), {}};
  const PlotFrame& f = layout.Frame;
  AxisWriter draw(layout.Items);

  draw.Frame(f.XK1, f.YK1, f.XK2, f.YK2);
  draw.Line(f.XK0, f.YK0, f.XK1, f.YK1);
  draw.Line(f.XK0, f.YK0, f.XK2 + 1, f.YK2);
  draw.Line(f.XK2, f.YK0, f.XK2, f.YK1);
  if (std::abs(f.YK0 - f.YK1) < 35 || std::abs(f.XK2 - f.XK1) < 150) return layout;

  draw.Line(f.XK0, f.YK0, f.XK0 - 4, f.YK0);
  draw.Line(f.XK0, f.YK0, f.XK0, f.YK0 + 4);
  const int w = AverageCharWidth * 4 / 3;

  const std::int16_t ey = RangeExponent(World.Y1Wld, World.Y2Wld);
  draw.Num(f.XK0 - 4 * w, f.YK0 + 1, ey, World.Y1Wld);
  if (ey != 0) draw.Exponent(f.XK0 - 6 * w, f.YK1 - 2 * w, ey);
  for (int k = 1; k <= 5; ++k) {
    const int y = f.YK0 - k * (f.YK0 - f.YK1) / 5;
    if (y <= 13) continue;
    draw.Line(f.XK0, y, f.XK0 - 4, y);
    draw.GridLine(f.XK0, y, f.XK2, y);
    draw.Num(f.XK0 - 4 * w, y + 1, ey, World.Y1Wld + k * (World.Y2Wld - World.Y1Wld) / 5);
  }

  const std::int16_t ex = RangeExponent(World.X1Wld, World.X2Wld);
  const int labelRow = (9 * f.YK0 + f.YK3) / 10;
  draw.Num(f.XK0 - 10, labelRow, ex, World.X1Wld);
  if (ex != 0) draw.Exponent(f.XK2 - 5, (4 * f.YK0 + f.YK3) / 5, ex);
  for (int k = 1; k <= 6; ++k) {
    const int x = f.XK0 + k * std::abs(f.XK2 - f.XK1) / 6;
    if (x >= f.XK2 - 14) continue;
    draw.Line(x, f.YK0, x, f.YK0 + 4);
    draw.GridLine(x, f.YK0, x, f.YK1);
    draw.Num(x - 14, labelRow, ex, World.X1Wld + k * (World.X2Wld - World.X1Wld) / 6);
  }
  draw.Num(f.XK2 - 14, labelRow, ex, World.X2Wld);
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
