#pragma once
// The neighbourhood filters: each pixel is replaced by a value computed from a
// small neighbourhood of the picture as it was before the command.
//
// Every kernel reads only from `image` and writes its results into `temp`, a
// scratch matrix of the image's size that the caller has zero-filled (as
// TempBitmap is when it is created). No result ever feeds another pixel of
// the same pass. The caller then copies the interior of the processing window
// back (Temp2Bitmap); pixels of the interior that a filter does not compute
// stay 0 in `temp` and so become 0.
//
// Rows count in storage order, bottom row first, as in a DIB: "north" (N, NE,
// NW) is row y + 1, the row shown above row y; "east" is column x + 1.
//
// Which pixels each kernel computes, for the processing window `rect`
// (FirstCol .. LastCol, FirstRow .. LastRow, inclusive):
//
//   HighPass, Edges, Emboss, Smooth,   columns FirstCol + 1 .. LastCol - 1,
//   SobelH, SobelV, LowPass, Median    rows    FirstRow + 1 .. LastRow - 1
//   SobelHV                            columns FirstCol + 2 .. LastCol - 2,
//                                      rows    FirstRow + 2 .. LastRow - 2
//   Dip                                columns FirstCol .. LastCol - 1,
//                                      rows    FirstRow .. LastRow - 1
//   VertSmooth                         columns FirstCol .. LastCol,
//                                      rows    FirstRow + 1 .. LastRow - 1
//   HorzSmooth                         columns FirstCol + 1 .. LastCol - 1,
//                                      rows    FirstRow .. LastRow
//   Blur (length n)                    columns FirstCol + 1 .. LastCol - 1 - n,
//                                      rows    FirstRow + 1 .. LastRow - 1
//
// A window reaching beyond the matrices is honoured as the bounds-checked Get
// and Put honour it: a neighbour outside `image` reads 0, and a result that
// falls outside `temp` is not stored.
//
// Locking: each kernel locks `image` and `temp` itself for its whole run (locks
// nest, so a caller that already holds them locked may keep them so). `image`
// is only read; it is taken by plain reference because locking is done through
// the matrix object.
//
// Answers false when a matrix cannot be locked (nothing is written) or when
// `progress`, called once before each row of the work with the row's number,
// answers false (`temp` then holds the rows done so far; the caller should not
// copy it back). The rows are shared between the band settings' Threads
// (matrix/bands.h), each computed alone, so the bytes do not depend on how
// many there are; `progress` is still called on the caller's thread, for
// every row, bottom to top.
//
// Methods: each filter with a method takes the number of the dialog button
// (1 .. 3, or 1 .. 8 for Emboss). A method of 0, the value before any choice
// was confirmed, or any other number outside the range, is taken as method 1.
#include <cstdint>

#include "matrix/bigmatri.h"
#include "kernels/progress.h"

namespace kernels {

// Sharpening, result clamped to 0..255. Kernels, top row = y + 1:
//   1 Severe    -1 -1 -1 / -1 9 -1 / -1 -1 -1
//   2 Moderate   0 -1  0 / -1 5 -1 /  0 -1  0
//   3 Mild       1 -2  1 / -2 5 -2 /  1 -2  1
bool HighPass(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
              std::int16_t method, const RowProgress& progress = {});

// |SW - NE| + |W - E| + |S - N| + |NW - SE|, limited to 255; the centre is not used.
bool Edges(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
           const RowProgress& progress = {});

// A - B + 128 clamped to 0..255, the pair by the method (button):
//   1 "NW": NW - SE   2 "North": W - E   3 "NE": SW - NE   4 "East": S - N
//   5 "SE": SE - NW   6 "South": E - W   7 "SW": NE - SW   8 "West": N - S
bool Emboss(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            std::int16_t method, const RowProgress& progress = {});

// Gradient masks clamped to 0..255 (each sums to 1, so a flat area keeps its
// value; note the weight 2 at NE, and at NW of SobelV):
//   SobelH   1 2 2 / 0 0 0 / -1 -2 -1
//   SobelV   2 0 -1 / 2 0 -2 / 1 0 -1
bool SobelH(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress = {});
bool SobelV(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress = {});

// A 5 x 5 mask (rows y + 2 down to y - 2, columns x - 2 .. x + 2)
//    1  2 0 -2 -1 /  2  4 0 -2 -2 / -1 0 0 -2 -1 / -4 -4 2 4 2 / -2 -2 3 4 2,
// the sum divided by 3 truncating toward zero, then clamped to 0..255.
bool SobelHV(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
             const RowProgress& progress = {});

// Weighted mean, truncated:
//   1 Severe    1 1 1 / 1 1 1 / 1 1 1, div 9
//   2 Moderate  1 1 1 / 1 2 1 / 1 1 1, div 10
//   3 Mild      1 2 1 / 2 4 2 / 1 2 1, div 16
bool LowPass(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
             std::int16_t method, const RowProgress& progress = {});

// The mean (truncated) of the pixel and the n (0..255) pixels to its right. n = 0
// copies the interior unchanged; an n of at least the interior width leaves
// it all 0.
bool Blur(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect, std::int16_t n,
          const RowProgress& progress = {});

// (N + S + W + E) shr 2; the centre is not used.
bool Smooth(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress = {});
// (N + C + S) div 3.
bool VertSmooth(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
                const RowProgress& progress = {});
// (W + C + E) div 3.
bool HorzSmooth(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
                const RowProgress& progress = {});

// Forward differences dx = E - C and dy = N - C, result clamped to 0..255:
//   1 Both directions  8 * Trunc(sqrt(dx^2 + dy^2))
//   2 Horizontal       dx + 128
//   3 Vertical         dy + 128
bool Dip(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
         std::int16_t method, const RowProgress& progress = {});

// The fifth smallest of the nine pixels of the 3 x 3 neighbourhood.
bool Median(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress = {});

// Copies the interior of the processing window (its border rows and columns
// left out) from the filter's scratch matrix back into the image, within
// both matrices.
void Temp2Bitmap(const LargeByteMatrix& temp, LargeByteMatrix& image, const TPixelRect& window);

}  // namespace kernels
