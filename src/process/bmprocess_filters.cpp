// The neighbourhood filters of the "BM Modify" menu, one row per filter: every
// value is read from the unchanged image, every result goes to a scratch
// matrix, and the interior of the processing window is copied back.
#include <algorithm>
#include <type_traits>

#include "kernels/filter_kernels.h"
#include "process/bmprocess.h"
#include "resources/commands.h"

const std::vector<TFilterCommand>& TBMProcess::FilterCommands() {
  using Asks = TFilterCommand::Asks;
  using C = TCommandChoices;
  const std::vector<int> threeChoices{ID_RAD1, ID_RAD2, ID_RAD3};
  // A method still 0 (its dialog never confirmed with a choice) runs the
  // first choice, as the kernels take any method outside the buttons.
  static const std::vector<TFilterCommand> rows{
      {CM_HIGHPASS, "High Pass", " columns", "High Pass ", kernels::HighPass, Asks::Choice, "Highpassdlg",
       threeChoices, &C::HighPass},
      {CM_EDGES, nullptr, nullptr, "Edges ", kernels::Edges},
      {CM_EMBOSS, nullptr, nullptr, "Emboss ", kernels::Emboss, Asks::Choice, "Embossdlg",
       {ID_RAD1, ID_RAD2, ID_RAD3, ID_RAD4, ID_RAD5, ID_RAD6, ID_RAD7, ID_RAD8}, &C::Emboss},
      {CM_SOBELH, "Sobel horizontal", " cols", "SobelH ", kernels::SobelH},
      {CM_SOBELV, "Sobel vertical", " cols", "SobelV ", kernels::SobelV},
      {CM_SOBELHV, "Sobel both", " cols", "SobelHV ", kernels::SobelHV},
      {CM_LOWPASS, "Low Pass", " columns", "Low Pass ", kernels::LowPass, Asks::Choice, "LowPassdlg", threeChoices,
       &C::LowPass},
      {CM_BLUR, nullptr, nullptr, "Blur ", kernels::Blur, Asks::Byte, "Blur", {}, nullptr,
       "Number of pixels to blur"},
      {CM_SMOOTH, nullptr, nullptr, "Smooth ", kernels::Smooth},
      {CM_VERTSMTH, nullptr, nullptr, "Vert smth ", kernels::VertSmooth},
      {CM_HORZSMTH, nullptr, nullptr, "Horz smth ", kernels::HorzSmooth},
      {CM_DIP, "Dip", " columns", "Dip ", kernels::Dip, Asks::Choice, "Dipdlg", threeChoices, &C::Dip},
      {CM_MEDIAN, "Median filter", " cols", "Median ", kernels::Median},
  };
  return rows;
}

void TBMProcess::RunFilterCommand(const TFilterCommand& filter) {
  if (!Accepts()) return;
  std::int16_t parameter = 0;
  if (filter.Parameter == TFilterCommand::Asks::Choice) {
    std::int16_t& kept = choices_.*filter.Kept;
    if (Application->ExecDialog(new TRadioChoiceDlg(this, filter.Dialog, kept, filter.Buttons)) != IDOK) return;
    parameter = kept;
  } else if (filter.Parameter == TFilterCommand::Asks::Byte) {
    const std::optional<std::uint8_t> typed = AskByte(filter.Dialog, filter.Prompt);
    if (!typed) return;
    parameter = *typed;
  }
  LargeByteMatrix scratch;
  if (!scratch.Init(PixelWidth(), PixelHeight())) {
    ErrorMessage("Not enough memory for the scratch image of the filter: the image is unchanged");
    return;
  }
  const TPixelRect window = ProcessingRect();
  LargeByteMatrix& pixels = Pixels();
  auto filterAndCopyBack = [&](const kernels::RowProgress& step) {
    const bool done = std::visit(
        [&](auto kernel) {
          if constexpr (std::is_same_v<decltype(kernel), TFilterCommand::Plain>)
            return kernel(pixels, scratch, window, step);
          else
            return kernel(pixels, scratch, window, parameter, step);
        },
        filter.Kernel);
    if (done) kernels::Temp2Bitmap(scratch, pixels, window);
    scratch.Done();
    return done;
  };
  RunAsOneStep(TChangeScope::Window, [&] {
    if (!filter.ProgressTitle) {
      Apply(filter.HistoryName, [&] { return filterAndCopyBack({}); });
      return;
    }
    // The filters run row by row; the dialog counts columns, as it always
    // has, in proportion to the rows done.
    const std::int32_t columns = pixels.MaxCols, rows = std::max(pixels.MaxRows, 1);
    ApplyWithProgress(filter.HistoryName, {filter.ProgressTitle, columns, filter.CountSuffix, "Current column"},
                    [&](const kernels::RowProgress& step) {
                      const bool done = filterAndCopyBack([&](std::int32_t row) {
                        return step(static_cast<std::int32_t>(static_cast<std::int64_t>(row) * columns / rows));
                      });
                      return done ? TWorkEnd::Finished() : TWorkEnd::Stopped();
                    });
  });
}
