// The whole-image dithers of the "BM Modify" menu (the ordered dithers of the
// processing window are rows of the point-command table) and the power
// spectrum.
#include "kernels/dither_kernels.h"
#include "kernels/fft.h"
#include "process/bmprocess.h"

void TBMProcess::MatrixDithDiff() {
  Apply("DithDiff ", [this] { return kernels::DithDiff(Pixels()); });
}

// The picture becomes a monochrome one four times as wide and high; its grey
// levels are gone, so the commands that need them refuse it from now on.
void TBMProcess::MatrixDith16() {
  kernels::MonoForm form{};
  kernels::Dith16Result result;
  LargeByteMatrix bits;
  {
    TWaitCursor wait;
    result = kernels::Dith16(Pixels(), PixelWidth(), PixelHeight(), bits, form);
  }
  if (result == kernels::Dith16Result::TooLarge) {
    ErrorMessage("The image is too large for the 16-level dither: four times its size exceeds 65535 pixels");
    return;
  }
  if (result != kernels::Dith16Result::Done) {
    ErrorMessage("Not enough memory for the 16-level dither");
    return;
  }
  TPicture mono;
  BITMAPINFOHEADER& header = mono.Info.bmiHeader;
  header.biBitCount = 1;
  header.biWidth = form.PixelWidth;
  header.biHeight = form.PixelHeight;
  header.biSizeImage = form.ImageSize;
  mono.Info.bmiColors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  mono.DisplayFromTable(2);
  mono.Pixels = std::move(bits);
  mono.Width = form.PixelWidth;
  mono.Height = form.PixelHeight;
  mono.Dithered = true;
  SetPicture(std::move(mono));
  Log("Dith16 ");
}

void TBMProcess::MatrixFFT() {
  constexpr std::int32_t kBlock = 256;
  ApplyWithProgress("FFT ", {"FFT2D", kBlock, " rows", "Current row"}, [&](const kernels::RowProgress& row) {
    bool columnPass = false;
    const kernels::RowProgress column = [&](std::int32_t c) {
      if (!columnPass) BeginProgress({"FFT2D", kBlock, " columns", "Current column"});
      columnPass = true;
      return StepProgress(c);
    };
    switch (kernels::PowerSpectrum(Pixels(), ProcessingRect(), {row, column})) {
      case kernels::SpectrumResult::Done:
        return TWorkEnd::Finished();
      case kernels::SpectrumResult::NoScratch:
        return TWorkEnd::Stopped("Not enough memory for the power spectrum");
      default:
        return TWorkEnd::Stopped();
    }
  });
}
