/*
 * Strokes plot geometry onto a device context at positions worked out beforehand. TextMetricsOf
 * supplies the context's text sizes for that geometry, and DrawAxisItems paints the items in list
 * order, so a later item covers an earlier one.
 */
#include "window/wgraphic.h"

namespace {
constexpr TColorRef kBlack = RGB(0, 0, 0);
constexpr TColorRef kWhite = RGB(255, 255, 255);
}  // namespace

void DrawLine(TDC& dc, int x1, int y1, int x2, int y2) {
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
}

kernels::TextMetrics TextMetricsOf(const TDC& dc) {
  return {[&dc](const std::string& text) { return static_cast<int>(dc.TextExtent(text).X); },
          static_cast<int>(dc.TextExtent("0").Y)};
}

void DrawAxisItems(TDC& dc, const std::vector<kernels::AxisItem>& items) {
  using Kind = kernels::AxisItem::Kind;
  for (const kernels::AxisItem& item : items) {
    switch (item.What) {
      case Kind::Frame:
        dc.Rectangle(item.X1, item.Y1, item.X2, item.Y2);
        break;
      case Kind::Line:
        DrawLine(dc, item.X1, item.Y1, item.X2, item.Y2);
        break;
      case Kind::GridLine:
        dc.SetPen(PenStyle::Dash, 1, kBlack);
        DrawLine(dc, item.X1, item.Y1, item.X2, item.Y2);
        // Puts back the solid pen, which the lines and frames after this item draw with.
        dc.SetPen(PenStyle::Solid, 1, kBlack);
        break;
      case Kind::Text: {
        const TPoint extent = dc.TextExtent(item.Text);
        // Clears the ground first, or grid lines drawn earlier would run through the label.
        dc.FillRect({item.X1, item.Y1, item.X1 + extent.X, item.Y1 + extent.Y}, kWhite);
        dc.TextOut(item.X1, item.Y1, item.Text);
        break;
      }
    }
  }
}

void DrawMarker(TDC& dc, int x, int y, int s) {
  DrawLine(dc, x - s, y - s, x + s, y + s);
  DrawLine(dc, x - s, y + s, x + s, y - s);
}
