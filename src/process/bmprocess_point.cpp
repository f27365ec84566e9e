// The commands of the "BM Modify" menu that change the processing window
// pixel by pixel after at most one byte typed: the grey-level point
// operations, the histogram operations without a dialog of their own and the
// ordered dithers. One row per command.
#include "process/bmprocess.h"

#include "kernels/dither_kernels.h"
#include "kernels/histogram_kernels.h"
#include "kernels/point_kernels.h"
#include "resources/commands.h"

namespace {
constexpr const char* kByteRange = "0 <= x <=255";
constexpr const char* kBitRange = "1 <= x <=8";
}  // namespace

const std::vector<TPointCommand>& TBMProcess::PointCommands() {
  using W = TBMProcess;
  static const std::vector<TPointCommand> rows{
      {CM_FILLCONST, "Fill constant", kByteRange, "Fill ",
       [](W& w, std::uint8_t v) { return w.Pixels().Fill(w.ProcessingRect(), v); }},
      {CM_BIAS, "Bias", kByteRange, "Bias ",
       [](W& w, std::uint8_t v) { return w.Pixels().Bias(w.ProcessingRect(), v); }},
      // Marks the centre pixel of the image; the value typed and the
      // processing window play no part.
      {CM_SCALE, "Scale", kByteRange, "Scale ",
       [](W& w, std::uint8_t) {
         kernels::MarkScaleCentre(w.Pixels(), w.PixelWidth(), w.PixelHeight());
         return true;
       }, TChangeScope::Whole},
      {CM_CMIN, "Cmin", "minimum value", "Cmin ",
       [](W& w, std::uint8_t v) { return w.Pixels().CMin(w.ProcessingRect(), v); }},
      {CM_CMAX, "Cmax", "maximum value", "Cmax ",
       [](W& w, std::uint8_t v) { return w.Pixels().CMax(w.ProcessingRect(), v); }},
      {CM_INVERT, "Invert", "Threshold 0 <= x <=255", "Invert ",
       [](W& w, std::uint8_t v) { return w.Pixels().Invert(w.ProcessingRect(), v); }},
      {CM_THRESHOLD, "Threshold", kByteRange, "Threshold ",
       [](W& w, std::uint8_t v) { return w.Pixels().Threshold(w.ProcessingRect(), v); }},
      {CM_KODALITH, "Kodalith", "Threshold value", "Kodalith ",
       [](W& w, std::uint8_t v) { return w.Pixels().Kodalith(w.ProcessingRect(), v); }},
      {CM_BITPLANE, "Bitplane slice", kBitRange, "Bitplane ",
       [](W& w, std::uint8_t x) { return kernels::BitPlaneSlice(w.Pixels(), w.ProcessingRect(), x); }},
      {CM_NBITS, "N bits/pixel", kBitRange, "NBits ",
       [](W& w, std::uint8_t x) { return kernels::NBitsPerPixel(w.Pixels(), w.ProcessingRect(), x); }},
      {CM_GRAYMAP, "Map Gray levels", "Output value for input of 127", "Graymap ",
       [](W& w, std::uint8_t v) { return w.LookupTable(kernels::GrayMapTable(v)); }},
      {CM_LOG, nullptr, nullptr, "Logarithm ",
       [](W& w, std::uint8_t) { return w.LookupTable(kernels::LogarithmTable()); }},
      {CM_HISTEQUAL, nullptr, nullptr, "HistEqual ",
       [](W& w, std::uint8_t) { return kernels::HistEqual(w.Pixels(), w.ProcessingRect(), w.EditHistogram()); }},
      // Uses the histogram left by the last histogram calculation of this
      // window; the threshold is in thousandths of that histogram's total, so
      // 0 counts every level present.
      {CM_STRHIST, "Stretch Histogram", "Histogram threshold", "StrHist ",
       [](W& w, std::uint8_t t) {
         return kernels::StretchHist(w.Pixels(), w.ProcessingRect(), w.EditHistogram(), t);
       }},
      {CM_DITHER4, nullptr, nullptr, "Dither4 ",
       [](W& w, std::uint8_t) { return kernels::Dither4(w.Pixels(), w.ProcessingRect()); }},
      {CM_DITHER3, nullptr, nullptr, "Dither3 ",
       [](W& w, std::uint8_t) { return kernels::Dither3(w.Pixels(), w.ProcessingRect()); }},
      {CM_HALFTONE, nullptr, nullptr, "Halftone ",
       [](W& w, std::uint8_t) { return kernels::Halftone(w.Pixels(), w.ProcessingRect()); }},
  };
  return rows;
}

// Equal limits split the levels at the limit: below it 0, from it on 255.
void TBMProcess::MatrixXpandGray() {
  if (Application->ExecDialog(new TXpandDlg(this, "Xpanddlg", choices_)) != IDOK) return;
  Apply("Xpandgray ", [this] { return Pixels().XpandGray(ProcessingRect(), choices_.MinLevel, choices_.MaxLevel); });
}
