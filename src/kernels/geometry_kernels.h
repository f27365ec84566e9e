#pragma once
// Geometric operations on an 8-bit image: pixelate and translate in place,
// and the four that make a matrix of another size: zoom, the quarter turn,
// shear and cut-out. Those four build the whole new matrix into an output
// matrix and never touch the image; the command adopts the output (new
// PixelWidth, PixelHeight and DIB header) only when the kernel answers Done,
// so a failure leaves the image exactly as it was.
//
// Rows of a new matrix are padded to a multiple of 4 bytes, as DIB rows are;
// the padding reads 0 (except one column of the shear, see Shear). Pixels are
// read as Get reads them: a position outside the image reads 0, so a
// processing window left over from an image of another shape is harmless.
//
// An output matrix that already has exactly the new shape is written over
// whole instead of allocated again; any other output is released and made
// anew. On every answer but Done the output holds no block.
#include <cstdint>

#include "matrix/bigmatri.h"
#include "kernels/progress.h"
#include "platform/dib.h"
#include "platform/runtime.h"

namespace kernels {

enum class GeometryResult {
  Done,
  ZeroBlockSize,   // pixelate with a block of 0 pixels: nothing changed
  BadFactor,       // zoom factors that leave no pixel (0 or less, NaN): nothing changed
  AngleRefused,    // shear angle with a cosine of 0, or a shift no image can hold: nothing changed
  NoNewMatrix,     // the new matrix is too big or could not be had: nothing changed
  NotLocked,       // a matrix could not be locked: nothing changed
  Cancelled,       // the progress callback said stop: nothing changed
};

// The window keeps its width and height in 16 bits, so no new matrix has more
// columns or rows than this.
constexpr std::int32_t kMaxNewSide = 65535;


// The selection size the zoom and the cut-out take from a processing window:
// |Last - First| + 1, the difference taken in 16 bits.
std::int32_t SpanOf(std::uint16_t First, std::uint16_t Last);

// "Pixelate" with block size B, in place. Blocks start at FirstCol, FirstCol
// + B, ... while the start lies at most LastCol - B (rows likewise); each
// becomes the value of its first pixel (bottom-left as displayed). The last
// column and row of the window, and what lies after the last whole block,
// keep their values. B = 0 answers ZeroBlockSize.
GeometryResult Pixelate(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint8_t B);

// "Zoom": the processing window scaled by HorzScale x VertScale into a new
// matrix of DibRowBytes(newW, 8) columns and newH rows, newW = Trunc(HorzScale *
// selW + 0.5), newH = Trunc(VertScale * selH + 0.5). Destination (j, i) reads
// source (FirstCol + Trunc(j / HorzScale), FirstRow + Trunc(i / VertScale)),
// or interpolates bilinearly with its right, upper and upper-right neighbours
// while those lie before LastCol and LastRow. Columns newW on are 0.
// Factors that give no column or no row answer BadFactor; a new matrix wider
// or higher than kMaxNewSide, or one that cannot be had, NoNewMatrix.
// Progress is told each destination row.
GeometryResult Zoom(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Real HorzScale, Real VertScale,
                    bool Interpolate, LargeByteMatrix& NewBitmap, const RowProgress& Progress = {});

// The quarter turn clockwise as displayed, of the whole matrix: W x H becomes
// DibRowBytes(H, 8) columns by W rows, element (x, y) going to (y, W - 1 - x).
GeometryResult Rotate90(LargeByteMatrix& BitmapArray, LargeByteMatrix& NewBitmap);

// "Translate" by s columns to the right, in place, within the interior of the
// processing window: interior pixel (x, y) takes P(x - s, y), or P(LastCol +
// x - s, y) when x < s; a column outside the image reads 0. Only the part of
// the interior inside both PixelWidth x PixelHeight (the command's scratch
// image) and the matrix changes, as Temp2Bitmap copies it.
GeometryResult Translate(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint16_t PixelWidth,
                         std::uint16_t PixelHeight, std::uint8_t s);

// The new width of a shear of the whole W x H matrix by Angle degrees, W +
// Trunc(H tan + 0.5); nothing when the angle is refused (cosine 0, a new
// width below 1 or with more than kMaxNewSide bytes a row).
struct ShearShape {
  bool Refused;
  std::int32_t NewWidth;
};
ShearShape ShearWidth(std::int32_t W, std::int32_t H, Real Angle);

// "Shear" by Angle degrees into a new matrix of DibRowBytes(newW, 8) columns and H
// rows. Row y, offset off = y tan held as a real, k = Trunc(off), f = off - k,
// is moved right by k + 1 - f columns: new (x, y) = Trunc(L[x - 1] (1 - f) +
// L[x] f) for x = 1 .. newW, L being the row moved right by k (0 where
// nothing lies). Column 0 is 0; column newW, when the padding holds it, takes
// the sample there too. With a negative angle f is negative and the weights
// extrapolate: the value is cut to 0..255. Progress is told each row 0 .. H,
// the last lying outside the image.
GeometryResult Shear(LargeByteMatrix& BitmapArray, Real Angle, LargeByteMatrix& NewBitmap,
                     const RowProgress& Progress = {});

// "Cutout": the processing window as a new matrix of DibRowBytes(selW, 8) columns
// and selH rows, element (x, y) of the window going to (x - FirstCol, y -
// FirstRow); the padding columns are 0.
GeometryResult CutOut(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, LargeByteMatrix& NewBitmap);

}  // namespace kernels
