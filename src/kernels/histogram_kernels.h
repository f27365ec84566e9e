#pragma once
// Grey-level remapping from the histogram: equalization over the processing
// window, the linear stretch between two levels found in the histogram, and
// the local equalization of each pixel by the block around it.
#include <cstdint>

#include "matrix/bigmatri.h"
#include "kernels/point_kernels.h"
#include "kernels/progress.h"
#include "kernels/statistics.h"

namespace kernels {

// T[g] = Trunc(255 * the running sum of RealHisto up to g).
LUTType HistEqualTable(const Histogram& RealHisto);
// "Histogram Equalize": CalcHist of the rectangle into RealHisto, then the
// table above over the rectangle. False when the matrix cannot be locked.
bool HistEqual(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto);

// The stretch table from histogram H and threshold t. A level counts when H
// holds more than t thousandths of its total there, so t = 0 counts every
// level present, whether H holds fractions or block counts. Lo is the second
// counting level from the bottom, Hi the second from the top; 0 below Lo, 255
// above Hi, a ramp from 0 in between. With Lo > Hi there is no ramp.
LUTType StretchHistTable(const Histogram& H, std::uint8_t t);
// "Stretch Hist.": the table above from RealHisto as it stands, over the
// rectangle. A histogram that sums to 0 was never calculated for this window;
// it is calculated for the rectangle first. False when the matrix cannot be
// locked.
bool StretchHist(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto,
                 std::uint8_t t);

enum class HistLocalResult {
  Done,
  ZeroBlockSize,  // a block of 0 pixels has no ranks; nothing changed
  NoTempBitmap,   // the scratch matrix could not be had; nothing changed
  NotLocked,      // the image matrix could not be locked; nothing changed
  Cancelled,      // the progress callback said stop; nothing changed
};

// "Local histogram equalize" with block size N: each pixel of columns
// FirstCol + h .. LastCol - N and rows FirstRow + h .. LastRow - h (h = N div
// 2, the rectangle cut to the matrix) becomes its rank in the
// (2h + 1) x (2h + 1) block around it, scaled by 255 / N^2 and cut at 255.
// Every other pixel of the PixelWidth x PixelHeight image becomes 0. RealHisto
// is left holding the counts of the last block.
HistLocalResult HistLocal(LargeByteMatrix& BitmapArray, const TPixelRect& Rect,
                          std::uint16_t PixelWidth, std::uint16_t PixelHeight, std::uint8_t N,
                          Histogram& RealHisto, const RowProgress& Progress = {});

}  // namespace kernels
