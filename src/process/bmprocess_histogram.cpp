// The histogram operations of the "BM Modify" menu, which remap grey levels
// from the histogram of the image, and the histogram graph of "BM Info".
#include "process/bmprocess.h"

#include "process/kernels/histogram_kernels.h"

void TBMProcess::MatrixHistEqual() {
  if (!Accepts()) return;
  Apply("HistEqual ", [this] {
    return kernels::HistEqual(BitmapArray, FirstCol, FirstRow, LastCol, LastRow, RealHisto);
  });
}

// Uses the histogram left by the last histogram calculation of this window;
// the threshold is in thousandths of that histogram's total, so 0 counts
// every level present.
void TBMProcess::MatrixStrHist() {
  ByteCommand("Stretch Histogram", "Histogram threshold", "StrHist ", [this](std::uint8_t t) {
    return kernels::StretchHist(BitmapArray, FirstCol, FirstRow, LastCol, LastRow, RealHisto, t);
  });
}

void TBMProcess::MatrixHistLocal() {
  if (!Accepts()) return;
  const std::uint8_t n = AskByte("Histogram Equalize", "Block size");
  // A block of no pixels ranks nothing: like a cancelled prompt, nothing happens.
  if (n == 0) return;

  Application->SetCursor(TCursor::HourGlass);
  BeginProgress("Histogram equalize", BitmapArray.MaxRows, " rows", "Current row");
  // The cancel button is noted by the dialog, but the work runs to its end.
  const kernels::HistLocalResult result =
      kernels::HistLocal(BitmapArray, FirstCol, FirstRow, LastCol, LastRow, PixelWidth, PixelHeight, n,
                         RealHisto, [this](std::int32_t row) {
                           StepProgress(row);
                           return true;
                         });
  EndProgress();
  Application->RestoreCursor();

  if (result == kernels::HistLocalResult::NoTempBitmap) {
    ErrorMessage("Not enough memory for the local histogram equalization");
    return;
  }
  if (result != kernels::HistLocalResult::Done) return;
  BmpCreate();
  AdjustScroller();
  Log("Histo Local ");
}

void TBMProcess::MatrixHistogram() {
  if (!Accepts()) return;
  Application->SetCursor(TCursor::HourGlass);
  CalcHist();
  const kernels::HistogramGraph graph = kernels::HistogramGraphFor(RealHisto);
  ThePlot = graph.ThePlot;
  X1Wld = graph.World.X1Wld;
  X2Wld = graph.World.X2Wld;
  Y1Wld = graph.World.Y1Wld;
  Y2Wld = graph.World.Y2Wld;
  {
    const std::unique_ptr<TDC> dc = GetDC();
    // What a window's context starts with: a black pen and a white brush.
    dc->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
    dc->SetBrush(RGB(255, 255, 255));
    DrawAxis(*dc);
    DrawPolygon(*dc, ThePlot, 0);
  }
  Application->RestoreCursor();
}
