#pragma once
// The numbers of a framed, labelled plot in a window's client area: the frame
// geometry and the world-to-window mapping, the ticks, grid lines and labels
// of the axes, and the histogram graph. A drawing routine walks what these
// answer; nothing here draws.
#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "kernels/statistics.h"

namespace kernels {

// The world coordinates shown between the frame's edges.
struct WorldRange {
  Real X1Wld = 0, X2Wld = 0, Y1Wld = 0, Y2Wld = 0;
};

// Window pixels, y downwards. (XK0, YK0) is the origin at the bottom left,
// (XK1, YK1) the top left and (XK2, YK2) the bottom right of the plot area,
// (XK3, YK3) the client size. Scales are window pixels per world unit.
struct PlotFrame {
  std::int16_t XK0 = 0, YK0 = 0, XK1 = 0, YK1 = 0, XK2 = 0, YK2 = 0, XK3 = 0, YK3 = 0;
  Real ScaleX = 0, ScaleY = 0;
};

// The frame for a client area whose right and bottom edges are given; an
// eighth of the client is left free on every side. A world range of zero
// width or height gets the scale 0.
PlotFrame PlotFrameFor(std::int16_t ClientRight, std::int16_t ClientBottom,
                       const WorldRange& World);

// World to window, truncated toward zero and held to 16 bits.
std::int16_t WindowX(const PlotFrame& Frame, const WorldRange& World, Real x);
std::int16_t WindowY(const PlotFrame& Frame, const WorldRange& World, Real y);

// An axis label: the value divided by 10^Exponent, width 5 with 2 decimals.
std::string StringNumber(Real Value, std::int16_t Exponent);

// One stroke of the axes, in drawing order. Frame: the rectangle (X1, Y1) -
// (X2, Y2) in the current pen and brush. Line: solid, current pen. GridLine:
// dashed, black, width 1. Text: the text with its top left at (X1, Y1).
struct AxisItem {
  enum class Kind { Frame, Line, GridLine, Text };
  Kind What = Kind::Line;
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::string Text;
};

struct AxisLayout {
  PlotFrame Frame;
  std::vector<AxisItem> Items;
};

// How the texts will come out in the font they are written in.
struct TextMetrics {
  std::function<int(const std::string&)> Width;  // in pixels
  int Height = 0;                                 // of a line, in pixels
};

// Frame, axes and right edge always; ticks, grid and labels only when the plot
// is at least 35 pixels high and 150 wide. The labels are laid out to fit in
// the client area without touching one another or the axes: the y labels
// right-aligned left of their ticks, the x labels centred below theirs (one
// that would touch its neighbour is left out; the range's two ends always
// show), and each axis's power of ten ("10" with the exponent raised beside
// it) beyond the frame's corner at that axis's far end.
AxisLayout LayoutAxis(std::int16_t ClientRight, std::int16_t ClientBottom, const WorldRange& World,
                      const TextMetrics& Metrics);

// ThePlot: points 1..260 of the plot, point k at index k - 1.
struct PlotPoint {
  Real X = 0, Y = 0;
};
using PlotArray = std::array<PlotPoint, 260>;

// The histogram graph: point k is (k, RealHisto[k - 1]) for k = 1..256; the
// world runs from -50 to 300 across and from 0 to (mean + 3 max) / 4 up, so
// the highest bars rise above the frame.
struct HistogramGraph {
  WorldRange World;
  PlotArray ThePlot;
};
HistogramGraph HistogramGraphFor(const Histogram& RealHisto);

// The polyline of a plot: vertex 1 at world x 0 and vertex i at world x i for
// i = 2..255, each at the height of point i; the x of the points is not used.
// Every vertex gets a cross marker of half-size MarkerHalfSize.
struct WindowPoint {
  std::int16_t X = 0, Y = 0;
};
constexpr std::int16_t SymbolSize = 4;
constexpr int MarkerHalfSize = SymbolSize * 7 / 10;
std::vector<WindowPoint> PolygonVertices(const PlotFrame& Frame, const WorldRange& World,
                                         const PlotArray& Points);

}  // namespace kernels
