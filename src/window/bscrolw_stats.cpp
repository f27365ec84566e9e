// Statistics of the processing window and the plots drawn into the window.
#include <algorithm>

#include "kernels/statistics.h"
#include "window/bscrolw.h"
#include "window/wgraphic.h"

namespace {

// Clamps first, because a bare cast would wrap: 40000 becomes 32767 here instead of a negative
// number.
std::int16_t ToInt16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void TBitScrollWindow::CalcHist() {
  kernels::CalcHist(picture_.Pixels, ProcessingRect(), histogram_);
}

void TBitScrollWindow::ShowStat() {
  if (!HasPixels()) return;
  TWaitCursor wait;
  // Computed before the window is made, since ShowStatWindow::SetupWindow asks this window for its
  // Statistics().
  statistics_ = kernels::CalcStatistics(picture_.Pixels, ProcessingRect(), histogram_);
  // Each command opens another window; the ones closed since are let go.
  std::erase_if(statWindows_, [](const std::unique_ptr<ShowStatWindow>& w) { return !w->IsOpen(); });
  // A null result from MakeWindow is not kept; otherwise the list owns the new window until a
  // later ShowStat finds it closed.
  if (auto* made = static_cast<ShowStatWindow*>(Application->MakeWindow(new ShowStatWindow(this))))
    statWindows_.emplace_back(made);
}

std::int16_t TBitScrollWindow::WindowX(Real x) const { return kernels::WindowX(plot_.Frame, plot_.World, x); }

std::int16_t TBitScrollWindow::WindowY(Real y) const { return kernels::WindowY(plot_.Frame, plot_.World, y); }

// Stores the frame that WindowX, WindowY and DrawPolygon map through, so the axis has to be drawn
// before the points, and again when the client area changes size.
void TBitScrollWindow::DrawAxis(TDC& dc) {
  const TRect client = GetClientRect();
  const kernels::AxisLayout layout =
      kernels::LayoutAxis(ToInt16(client.right), ToInt16(client.bottom), plot_.World, TextMetricsOf(dc));
  plot_.Frame = layout.Frame;
  DrawAxisItems(dc, layout.Items);
}

// A marker is drawn at each vertex. With lineFlag of 0 or more each vertex is also joined to the
// one before it, so 5 vertices get 4 lines and the figure is not closed; a negative flag leaves
// the markers alone.
void TBitScrollWindow::DrawPolygon(TDC& dc, const kernels::PlotArray& points, int lineFlag) {
  const std::vector<kernels::WindowPoint> vertices = kernels::PolygonVertices(plot_.Frame, plot_.World, points);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const kernels::WindowPoint& v = vertices[i];
    DrawMarker(dc, v.X, v.Y, kernels::MarkerHalfSize);
    if (i > 0 && lineFlag >= 0) DrawLine(dc, vertices[i - 1].X, vertices[i - 1].Y, v.X, v.Y);
  }
}

// ---------------------------------------------------------------------------
// The statistics window.

ShowStatWindow::ShowStatWindow(TBitScrollWindow* parent) : TDialog(parent, "SHOWSTAT"), window_(parent) {}

const TResponseTable& ShowStatWindow::Responses() {
  static const TResponseTable table{&TDialog::Responses(), {
      Command(ID_OKBTN, &ShowStatWindow::OK),
  }};
  return table;
}

// The texts are formatted once, here: a statistics window left open is not refreshed when a later
// command computes new values.
void ShowStatWindow::SetupWindow() {
  TDialog::SetupWindow();
  MoveTo(20, 20);
  const kernels::StatisticsTexts texts = kernels::FormatStatistics(window_->Statistics());
  SetItemText(ID_MINSTAT, texts.MinStat);
  SetItemText(ID_MAXSTAT, texts.MaxStat);
  SetItemText(ID_AVERAGESTAT, texts.AverageStat);
  SetItemText(ID_ENTROPYSTAT, texts.EntropyStat);
}

void ShowStatWindow::OK() { CloseDialog(IDOK); }
