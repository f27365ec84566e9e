#include "kernels/point_kernels.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime.h"

namespace kernels {

namespace {

// The matrix argument of the bit commands: 8 - x, kept to 8 bits. Answers of
// 0 and above 8 give arguments of 8 and more, which name no bit.
std::uint8_t BitArgument(std::uint8_t x) { return static_cast<std::uint8_t>(8 - x); }

}  // namespace

bool LookupTable(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const LUTType& Table) {
  return BitmapArray.ApplyTable(Rect, Table.Entry);
}

// The slopes are held as reals, so for many v the first segment ends at v - 1.
LUTType GrayMapTable(std::uint8_t v) {
  LUTType t;
  const Real s1 = RoundToReal(static_cast<long double>(v) / 127);
  for (int g = 0; g <= 127; ++g) t[g] = static_cast<std::uint8_t>(std::trunc(g * s1));
  const Real s2 = RoundToReal(static_cast<long double>(255 - v) / 127);
  for (int g = 128; g <= 255; ++g) {
    const long double value = v + std::trunc((g - 127) * s2);
    t[g] = static_cast<std::uint8_t>(std::min(value, 255.0L));
  }
  return t;
}

LUTType LogarithmTable() {
  LUTType t;
  for (int g = 0; g <= 255; ++g) {
    t[g] = static_cast<std::uint8_t>(std::trunc(std::log(static_cast<long double>(g + 1)) * 45));
  }
  return t;
}

bool BitPlaneSlice(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint8_t x) {
  return BitmapArray.BitPlane(Rect, BitArgument(x));
}

bool NBitsPerPixel(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint8_t x) {
  return BitmapArray.NBits(Rect, BitArgument(x));
}

bool MarkScaleCentre(LargeByteMatrix& BitmapArray, std::uint16_t PixelWidth,
                     std::uint16_t PixelHeight) {
  MatrixLock lock(BitmapArray);
  return lock && BitmapArray.Put(PixelWidth / 2, PixelHeight / 2, 255);
}

}  // namespace kernels
