// The local histogram equalization of the "BM Modify" menu and the histogram
// graph of "BM Info".
#include "process/bmprocess.h"

#include "kernels/histogram_kernels.h"

void TBMProcess::MatrixHistLocal() {
  const std::optional<std::uint8_t> block = AskByte("Histogram Equalize", "Block size");
  // A block of no pixels ranks nothing: like a cancelled prompt, nothing happens.
  if (!block || *block == 0) return;
  const std::uint8_t n = *block;
  ApplyWithProgress("Histo Local ", {"Histogram equalize", Pixels().MaxRows, " rows", "Current row"},
                    [&](const kernels::RowProgress& step) {
                      switch (kernels::HistLocal(Pixels(), ProcessingRect(), PixelWidth(), PixelHeight(), n,
                                                 EditHistogram(), step)) {
                        case kernels::HistLocalResult::Done:
                          return TWorkEnd::Finished();
                        case kernels::HistLocalResult::NoTempBitmap:
                          return TWorkEnd::Stopped("Not enough memory for the local histogram equalization");
                        default:
                          return TWorkEnd::Stopped();
                      }
                    });
}

void TBMProcess::MatrixHistogram() {
  TWaitCursor wait;
  CalcHist();
  const kernels::HistogramGraph graph = kernels::HistogramGraphFor(Histogram());
  TPlot& plot = EditPlot();
  plot.Points = graph.ThePlot;
  plot.World = graph.World;
  const std::unique_ptr<TDC> dc = GetDC();
  // What a window's context starts with: a black pen and a white brush.
  dc->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
  dc->SetBrush(RGB(255, 255, 255));
  DrawAxis(*dc);
  DrawPolygon(*dc, plot.Points, 0);
}
