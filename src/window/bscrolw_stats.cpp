// Statistics of the processing window and the plots drawn into the window.
#include <algorithm>

#include "kernels/statistics.h"
#include "window/bscrolw.h"
#include "window/wgraphic.h"

namespace {

kernels::WorldRange WorldOf(const TBitScrollWindow& w) { return {w.X1Wld, w.X2Wld, w.Y1Wld, w.Y2Wld}; }

kernels::PlotFrame FrameOf(const TBitScrollWindow& w) {
  return {w.XK0, w.YK0, w.XK1, w.YK1, w.XK2, w.YK2, w.XK3, w.YK3, w.ScaleX, w.ScaleY};
}

std::int16_t ToInt16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void TBitScrollWindow::CalcHist() {
  kernels::CalcHist(BitmapArray, ProcessingRect(), RealHisto);
}

void TBitScrollWindow::ShowStat() {
  if (!BitmapArray.HasBlock()) return;
  TWaitCursor wait;
  const kernels::Statistics figures =
      kernels::CalcStatistics(BitmapArray, ProcessingRect(), RealHisto);
  Min = figures.Min;
  Max = figures.Max;
  Average = figures.Average;
  Entropy = figures.Entropy;
  // Each command opens another window; the ones closed since are let go.
  std::erase_if(StatWindows, [](const std::unique_ptr<ShowStatWindow>& w) { return !w->IsOpen(); });
  if (auto* made = static_cast<ShowStatWindow*>(Application->MakeWindow(new ShowStatWindow(this))))
    StatWindows.emplace_back(made);
}

std::int16_t TBitScrollWindow::WindowX(Real x) const { return kernels::WindowX(FrameOf(*this), WorldOf(*this), x); }

std::int16_t TBitScrollWindow::WindowY(Real y) const { return kernels::WindowY(FrameOf(*this), WorldOf(*this), y); }

void TBitScrollWindow::DrawAxis(TDC& dc) {
  ClientRect = GetClientRect();
  const kernels::AxisLayout layout =
      kernels::LayoutAxis(ToInt16(ClientRect.right), ToInt16(ClientRect.bottom), WorldOf(*this), AverageCharWidth(dc));
  const kernels::PlotFrame& f = layout.Frame;
  XK0 = f.XK0; YK0 = f.YK0;
  XK1 = f.XK1; YK1 = f.YK1;
  XK2 = f.XK2; YK2 = f.YK2;
  XK3 = f.XK3; YK3 = f.YK3;
  ScaleX = f.ScaleX;
  ScaleY = f.ScaleY;
  DrawAxisItems(dc, layout.Items);
}

void TBitScrollWindow::DrawPolygon(TDC& dc, const kernels::PlotArray& points, int lineFlag) {
  SymbolSize = kernels::SymbolSize;
  const std::vector<kernels::WindowPoint> vertices = kernels::PolygonVertices(FrameOf(*this), WorldOf(*this), points);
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

void ShowStatWindow::SetupWindow() {
  TDialog::SetupWindow();
  MoveTo(20, 20);
  const kernels::StatisticsTexts texts =
      kernels::FormatStatistics({window_->Min, window_->Max, window_->Average, window_->Entropy});
  SetItemText(ID_MINSTAT, texts.MinStat);
  SetItemText(ID_MAXSTAT, texts.MaxStat);
  SetItemText(ID_AVERAGESTAT, texts.AverageStat);
  SetItemText(ID_ENTROPYSTAT, texts.EntropyStat);
}

void ShowStatWindow::OK() { CloseDialog(IDOK); }
