#pragma once
// Black and white from grey: the ordered 4 x 4 and 3 x 3 dithers and the 3 x 3
// halftone cell over the processing window, the serpentine error diffusion
// over the whole matrix, and the 16-level pattern dither that turns each pixel
// into a 4 x 4 block of bits. Results are the grey values 0 and 255 (or clear
// and set bits); x mod k and y mod k are taken on matrix coordinates, not on
// the processing window.
#include <cstdint>
#include <optional>

#include "matrix/bigmatri.h"
#include "kernels/progress.h"

namespace kernels {

// Ordered 4 x 4: a pixel p becomes 255 when p shr 4 exceeds the Bayer entry
// (raised by 1) at [y mod 4][x mod 4], else 0. Progress is called before each
// row; a stop leaves the rows done so far dithered. False when the matrix
// cannot be locked or the progress said stop.
bool Dither4(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const RowProgress& Progress = {});

// Ordered 3 x 3: g = Trunc(p * 0.035294) (0..8) against the 3 x 3 table at
// [y mod 3][x mod 3]. Results as for Dither4.
bool Dither3(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const RowProgress& Progress = {});

// Halftone: 3 x 3 blocks anchored at x = 1, 4, 7, ... from FirstCol to
// LastCol - 2 and y = 1, 4, 7, ... from FirstRow to LastRow - 2; each cell of a
// block becomes 255 where its cell threshold is below the anchor's value,
// else 0. Pixels in no block keep their grey. A block reaching out of the
// matrix changes only its cells inside. Progress is called before each row of
// anchors. Results as for Dither4.
bool Halftone(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const RowProgress& Progress = {});

// Error diffusion over the whole matrix, forward along even rows and backward
// along odd ones, threshold 127. The error carried ahead along a pass replaces
// the error line's entry instead of adding to it, so a row hears of the row
// before only at its first pixel: the result is worked out in place, with no
// scratch matrix and no width limit. Progress is called before each row; a
// stop leaves the rows done so far dithered. False when the matrix cannot be
// locked or the progress said stop.
bool DithDiff(LargeByteMatrix& BitmapArray, const RowProgress& Progress = {});

// The monochrome form the 16-level dither makes of a PixelWidth x
// PixelHeight image: blocks of 4 x 4 bits, each bit row padded to a multiple
// of 4 bytes. PixelWidth and PixelHeight are what the window holds after
// the dither (the bit columns including the padding, and the bit rows).
struct MonoForm {
  std::uint16_t PixelWidth = 0;   // RowBytes * 8
  std::uint16_t PixelHeight = 0;  // 4 * the old PixelHeight
  std::int32_t RowBytes = 0;      // ((4 * the old PixelWidth + 7) div 8) rounded up to 4
  std::uint32_t ImageSize = 0;    // PixelHeight * RowBytes, the header's image size
};
// Nothing when the new width or height does not fit the window's 16-bit sizes.
std::optional<MonoForm> Dith16Form(std::uint16_t PixelWidth, std::uint16_t PixelHeight);

enum class Dith16Result {
  Done,
  TooLarge,    // the monochrome form would not fit 16-bit sizes; nothing made
  NoBitArray,  // the bit matrix could not be had; nothing made
  NotLocked,   // a matrix could not be locked; nothing made
  Cancelled,   // the progress said stop; nothing made
};

// The 16-level pattern dither: every pixel p of BitmapArray (all MaxCols x
// MaxRows of it) at (j, k) gives level L = (p + 1) shr 4 (0..16) and sets the
// bits (4j + dx, 4k + dy) of the cells of its block that turn white at or
// below L. Mono_BitmapArray is made afresh as the rows of a 1-bit DIB:
// Form.RowBytes x Form.PixelHeight bytes, the leftmost pixel in the high bit
// of its byte, a set bit white; BitmapArray is only read. On anything but Done,
// Mono_BitmapArray holds no block. Progress is called before each row of
// BitmapArray.
Dith16Result Dith16(LargeByteMatrix& BitmapArray, std::uint16_t PixelWidth, std::uint16_t PixelHeight,
                    LargeByteMatrix& Mono_BitmapArray, MonoForm& Form,
                    const RowProgress& Progress = {});

}  // namespace kernels
