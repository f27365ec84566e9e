#pragma once
// Grey-level point operations that are not a single bulk operation of the
// matrix: the 256-entry mappings and their application, the answer-to-argument
// rules of the bit commands, and the centre mark of "Scale".
//
// The other point commands call the matrix directly with the processing
// window: Fill, Bias, CMin, CMax, Kodalith, Threshold, Invert, XpandGray.
#include <cstdint>

#include "matrix/bigmatri.h"

namespace kernels {

// A grey-level mapping: entry g is the new value of every pixel of value g.
struct LUTType {
  std::uint8_t Entry[256] = {};
  std::uint8_t& operator[](int g) { return Entry[g]; }
  std::uint8_t operator[](int g) const { return Entry[g]; }
  bool operator==(const LUTType&) const = default;
};

// Replaces every pixel p of the rectangle by Table[p]. False (nothing changed)
// when the matrix cannot be locked.
bool LookupTable(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const LUTType& Table);

// "Gray Map": two straight segments through (127, v), 0..127 and 128..255.
LUTType GrayMapTable(std::uint8_t v);
// "Log(intensity)": Trunc(45 * ln(g + 1)).
LUTType LogarithmTable();

// "Bit plane slice" with the answer x: 255 where the bit of weight 2^(x - 1)
// is set, else 0. An answer outside 1..8 names no bit of a byte: every pixel
// becomes 255, as for the answer 0 of a cancelled prompt.
bool BitPlaneSlice(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint8_t x);
// "N bits/pixel" with the answer x: keeps the x most significant bits. An
// answer outside 1..8 keeps none: every pixel becomes 0, as for the answer 0.
bool NBitsPerPixel(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint8_t x);

// "Scale": the pixel at (PixelWidth div 2, PixelHeight div 2) becomes 255;
// nothing else changes. False when the matrix cannot be locked or the pixel
// lies outside it.
bool MarkScaleCentre(LargeByteMatrix& BitmapArray, std::uint16_t PixelWidth,
                     std::uint16_t PixelHeight);

}  // namespace kernels
