// The neighbourhood filters of the "BM Modify" menu, one row per filter: every
// value is read from the unchanged image, every result goes to the scratch
// matrix TempBitmap, and Temp2Bitmap copies the interior of the processing
// window back.
#include <algorithm>

#include "kernels/filter_kernels.h"
#include "process/bmprocess.h"
#include "resources/commands.h"

const std::vector<TFilterCommand>& TBMProcess::FilterCommands() {
  using W = TBMProcess;
  using kernels::RowProgress;
  using M = LargeByteMatrix;
  // A method still 0 (its dialog never confirmed with a choice) runs the
  // first choice, as the kernels take any method outside the buttons.
  static const std::vector<TFilterCommand> rows{
      {CM_HIGHPASS, "High Pass", " columns", "High Pass ",
       [](W& w) -> std::int16_t {
         Application->ExecDialog(new THighPassDlg(&w, "Highpassdlg"));
         return w.HighPass_Method;
       },
       [](M& image, M& temp, const TPixelRect& r, std::int16_t method, const RowProgress& step) {
         return kernels::HighPass(image, temp, r, method, step);
       }},
      {CM_EDGES, nullptr, nullptr, "Edges ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::Edges(image, temp, r, step);
       }},
      {CM_EMBOSS, nullptr, nullptr, "Emboss ",
       [](W& w) -> std::int16_t {
         Application->ExecDialog(new TEmbossDlg(&w, "Embossdlg"));
         return w.Emboss_Method;
       },
       [](M& image, M& temp, const TPixelRect& r, std::int16_t method, const RowProgress& step) {
         return kernels::Emboss(image, temp, r, method, step);
       }},
      {CM_SOBELH, "Sobel horizontal", " cols", "SobelH ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::SobelH(image, temp, r, step);
       }},
      {CM_SOBELV, "Sobel vertical", " cols", "SobelV ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::SobelV(image, temp, r, step);
       }},
      {CM_SOBELHV, "Sobel both", " cols", "SobelHV ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::SobelHV(image, temp, r, step);
       }},
      {CM_LOWPASS, "Low Pass", " columns", "Low Pass ",
       [](W& w) -> std::int16_t {
         Application->ExecDialog(new TLowPassDlg(&w, "LowPassdlg"));
         return w.LowPass_Method;
       },
       [](M& image, M& temp, const TPixelRect& r, std::int16_t method, const RowProgress& step) {
         return kernels::LowPass(image, temp, r, method, step);
       }},
      {CM_BLUR, nullptr, nullptr, "Blur ",
       [](W& w) -> std::int16_t { return w.AskByte("Blur", "Number of pixels to blur"); },
       [](M& image, M& temp, const TPixelRect& r, std::int16_t n, const RowProgress& step) {
         return kernels::Blur(image, temp, r, static_cast<std::uint8_t>(n), step);
       }},
      {CM_SMOOTH, nullptr, nullptr, "Smooth ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::Smooth(image, temp, r, step);
       }},
      {CM_VERTSMTH, nullptr, nullptr, "Vert smth ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::VertSmooth(image, temp, r, step);
       }},
      {CM_HORZSMTH, nullptr, nullptr, "Horz smth ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::HorzSmooth(image, temp, r, step);
       }},
      {CM_DIP, "Dip", " columns", "Dip ",
       [](W& w) -> std::int16_t {
         Application->ExecDialog(new TDipDlg(&w, "Dipdlg"));
         return w.Dip_Method;
       },
       [](M& image, M& temp, const TPixelRect& r, std::int16_t method, const RowProgress& step) {
         return kernels::Dip(image, temp, r, method, step);
       }},
      {CM_MEDIAN, "Median filter", " cols", "Median ", nullptr,
       [](M& image, M& temp, const TPixelRect& r, std::int16_t, const RowProgress& step) {
         return kernels::Median(image, temp, r, step);
       }},
  };
  return rows;
}

void TBMProcess::RunFilterCommand(const TFilterCommand& filter) {
  if (!Accepts()) return;
  const std::int16_t parameter = filter.Ask ? filter.Ask(*this) : 0;
  GlobalCompact(0);
  if (!TempBitmap.Init(PixelWidth, PixelHeight)) {
    TempBitmap.Done();
    ErrorMessage("Not enough memory for the scratch image of the filter: the image is unchanged");
    return;
  }
  const TPixelRect window = ProcessingRect();
  auto filterAndCopyBack = [&](const kernels::RowProgress& step) {
    const bool done = filter.Kernel(BitmapArray, TempBitmap, window, parameter, step);
    if (done) Temp2Bitmap();
    TempBitmap.Done();
    return done;
  };
  if (!filter.ProgressTitle) {
    Apply(filter.HistoryName, [&] { return filterAndCopyBack({}); });
    return;
  }
  // The filters run row by row; the dialog counts columns, as it always has,
  // in proportion to the rows done.
  const std::int32_t columns = BitmapArray.MaxCols, rows = std::max(BitmapArray.MaxRows, 1);
  ApplyWithProgress(filter.HistoryName, {filter.ProgressTitle, columns, filter.CountSuffix, "Current column"},
                    [&](const kernels::RowProgress& step) {
                      const bool done = filterAndCopyBack([&](std::int32_t row) {
                        return step(static_cast<std::int32_t>(static_cast<std::int64_t>(row) * columns / rows));
                      });
                      return done ? TWorkEnd::Finished() : TWorkEnd::Stopped();
                    });
}
