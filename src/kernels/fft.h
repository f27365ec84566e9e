#pragma once
// The two-dimensional power spectrum of a 256 x 256 block of an 8-bit image:
// ln(|F| + 1) of the centred discrete Fourier transform, scaled so that its
// largest value becomes 255, written over columns 0..255 and rows 0..255 of
// the image itself.
#include <array>
#include <cstdint>

#include "matrix/bigmatri.h"
#include "kernels/progress.h"

namespace kernels {

// One line of the transform: 256 single-precision reals.
using SingleArray = std::array<float, 256>;

// The in-place radix-2 transform of the N complex values Re[k] + i Im[k]:
// X[k] = sum over n of x[n] e^(-2 pi i k n / N) going forward, e^(+...) going
// back; neither direction divides by N, and the output is in natural order.
// Butterflies are worked in double precision and stored as singles; the
// twiddle of each butterfly group is cos and sin of (2 pi / N) times a
// bit-reversed index. False, with nothing changed, unless N = 2^M <= 256.
bool FFT(SingleArray& Re, SingleArray& Im, std::uint16_t N, std::uint16_t M, bool Forward);

enum class SpectrumResult {
  Done,
  NoScratch,  // the working planes could not be had; the image is untouched
  NotLocked,  // the image could not be locked; the image is untouched
  Stopped,    // the progress asked to stop; the image is untouched
};

// What the progress dialog shows: Row is called with each matrix row
// (FirstRow + r) of the row pass, Column with each column 0..255 of the
// column pass. Their answers are not consulted: the spectrum always finishes.
struct SpectrumProgress {
  RowProgress Row;
  RowProgress Column;
};

// "Pwr Spectrum". The block is columns FirstCol .. FirstCol + 255 and rows
// FirstRow .. FirstRow + 255, whatever the size of Rect, its pixels outside the
// matrix reading 0; the mean of Rect is taken off every pixel and the signs
// alternate as (-1)^(x + y), moving zero frequency to (128, 128). The result
// lands in columns 0..255 and rows 0..255, cut to the matrix; the rest of
// the image stays as it was. A block whose magnitudes are all 0 gives 0
// throughout.
SpectrumResult PowerSpectrum(LargeByteMatrix& BitmapArray, const TPixelRect& Rect,
                             const SpectrumProgress& Progress = {});

}  // namespace kernels
