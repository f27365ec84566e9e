// The whole-image dithers of the "BM Modify" menu (the ordered dithers of the
// processing window are rows of the point-command table) and the power
// spectrum.
#include "kernels/dither_kernels.h"
#include "kernels/fft.h"
#include "process/bmprocess.h"

void TBMProcess::MatrixDithDiff() {
  if (!Accepts()) return;
  Apply("DithDiff ", [this] { return kernels::DithDiff(BitmapArray); });
}

// The window becomes a monochrome image four times as wide and high; its
// 8-bit pixels are gone, so the commands that need them refuse it from now on.
void TBMProcess::MatrixDith16() {
  if (!Accepts()) return;
  kernels::MonoForm form{};
  kernels::Dith16Result result;
  {
    TWaitCursor wait;
    GlobalCompact(0);
    result = kernels::Dith16(BitmapArray, PixelWidth, PixelHeight, Mono_BitmapArray, form);
  }
  if (result == kernels::Dith16Result::TooLarge) {
    ErrorMessage("The image is too large for the 16-level dither: four times its size exceeds 65535 pixels");
    return;
  }
  if (result != kernels::Dith16Result::Done) {
    ErrorMessage("Not enough memory for the 16-level dither");
    return;
  }
  BecomeMonochrome(form.PixelWidth, form.PixelHeight, form.ImageSize);
  Log("Dith16 ");
}

void TBMProcess::MatrixFFT() {
  if (!Accepts()) return;
  constexpr std::int32_t kBlock = 256;
  ApplyWithProgress("FFT ", {"FFT2D", kBlock, " rows", "Current row"}, [&](const kernels::RowProgress& row) {
    bool columnPass = false;
    const kernels::RowProgress column = [&](std::int32_t c) {
      if (!columnPass) BeginProgress({"FFT2D", kBlock, " columns", "Current column"});
      columnPass = true;
      StepProgress(c);
      return true;
    };
    switch (kernels::PowerSpectrum(BitmapArray, ProcessingRect(), {row, column})) {
      case kernels::SpectrumResult::Done:
        return TWorkEnd::Finished();
      case kernels::SpectrumResult::NoScratch:
        return TWorkEnd::Stopped("Not enough memory for the power spectrum");
      default:
        return TWorkEnd::Stopped();
    }
  });
}
