/*
 * Holds slow reference versions of the filters for a test to compare the fast kernels against.
 * Each filter reads only the source image and writes only to temp, so no result feeds into a later
 * pixel. Loop locks both matrices and hands a per-pixel function an Around view; Interior is the
 * same walk kept one cell inside the rectangle, and Blur has its own loops. Cells outside the
 * walked range are not written, so temp keeps there whatever the caller put in.
 */
#pragma once
// The neighbourhood filters as plain loops, pixel by pixel through the
// bounds-checked Get and Put, in the order the commands are described in:
// column outer, row inner (the blur row outer). The fast kernels must agree
// with these byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "matrix/bigmatri.h"

namespace reference {

// N, S, E, W in display terms: row y + 1 is shown above row y.
struct Around {
  // Held by reference, so a view is good only while the matrix lives and stays locked; Loop makes
  // one per pixel under its locks.
  const LargeByteMatrix& m;
  std::int32_t x, y;
  // Offsets count from the centre. The loop bounds of each filter, not this method, keep the
  // neighbours inside the rectangle.
  int P(int dx, int dy) const { return m.Get(x + dx, y + dy); }
  int NW() const { return P(-1, 1); }
  int N() const { return P(0, 1); }
  int NE() const { return P(1, 1); }
  int W() const { return P(-1, 0); }
  int C() const { return P(0, 0); }
  int E() const { return P(1, 0); }
  int SW() const { return P(-1, -1); }
  int S() const { return P(0, -1); }
  int SE() const { return P(1, -1); }
};

inline std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Columns c0..c1 outer, rows r0..r1 inner; bounds as signed numbers.
template <class F>
void Loop(const LargeByteMatrix& image, LargeByteMatrix& temp, std::int32_t c0, std::int32_t r0,
          std::int32_t c1, std::int32_t r1, F f) {
  // Both locks last until the function returns, because every Get and Put below happens under
  // them.
  MatrixLock a(const_cast<LargeByteMatrix&>(image));
  MatrixLock b(temp);
  // Both bounds are inclusive and signed, so a rectangle too small for its border runs no pass:
  // columns 0..1 shrunk by one give 1..0.
  for (std::int32_t x = c0; x <= c1; ++x)
    for (std::int32_t y = r0; y <= r1; ++y) temp.Put(x, y, f(Around{image, x, y}));
}

template <class F>
void Interior(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r, F f) {
  // A 3 x 3 neighbourhood reaches one cell each way, so this inset keeps all reads inside r.
  Loop(image, temp, r.FirstCol + 1, r.FirstRow + 1, r.LastCol - 1, r.LastRow - 1, f);
}

// A number outside 1..count falls back to method 1, which also keeps the table lookups and
// switches that use it in range.
inline int Method(int m, int count) { return m >= 1 && m <= count ? m : 1; }

inline void HighPass(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r, int method) {
  // The weights of each kernel add up to 1, so an even area keeps its level: 9 - 8, 5 - 4 and 4 -
  // 8 + 5.
  static const int k[3][3][3] = {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}},
                                 {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}},
                                 {{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}};
  const auto& w = k[Method(method, 3) - 1];
  Interior(image, temp, r, [&](const Around& a) {
    int s = 0;
    for (int row = 0; row < 3; ++row)  // top row of the kernel is y + 1
      for (int col = 0; col < 3; ++col) s += w[row][col] * a.P(col - 1, 1 - row);
    // The sum lies between -8 * 255 = -2040 and 9 * 255 = 2295, so the 16-bit cast loses nothing.
    return Clamp(static_cast<std::int16_t>(s));
  });
}

inline void Edges(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  Interior(image, temp, r, [](const Around& a) {
    // Adds the differences of the four opposite pairs and leaves out the centre. The sum is never
    // negative and at most 1020, so an upper cap is enough.
    const int s = std::abs(a.SW() - a.NE()) + std::abs(a.W() - a.E()) + std::abs(a.S() - a.N()) +
                  std::abs(a.NW() - a.SE());
    return static_cast<std::uint8_t>(std::min(s, 255));
  });
}

inline void Emboss(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r, int method) {
  Interior(image, temp, r, [&](const Around& a) {
    int d = 0;
    // Methods m and m + 4 take the same pair with opposite sign. No default is needed because
    // Method returns 1..8.
    switch (Method(method, 8)) {
      case 1: d = a.NW() - a.SE(); break;
      case 2: d = a.W() - a.E(); break;
      case 3: d = a.SW() - a.NE(); break;
      case 4: d = a.S() - a.N(); break;
      case 5: d = a.SE() - a.NW(); break;
      case 6: d = a.E() - a.W(); break;
      case 7: d = a.NE() - a.SW(); break;
      case 8: d = a.N() - a.S(); break;
    }
    // An even area gives 128; a difference of -200 becomes -72 and is stored as 0, one of 200
    // becomes 328 and is stored as 255.
    return Clamp(d + 128);
  });
}

inline void SobelH(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  Interior(image, temp, r, [](const Around& a) {
    // Negative sums end at 0 and are not mirrored: 0 in the upper row and 200 in the lower give
    // -800, stored as 0.
    return Clamp(a.NW() + 2 * a.N() + 2 * a.NE() - a.SW() - 2 * a.S() - a.SE());
  });
}

inline void SobelV(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  Interior(image, temp, r, [](const Around& a) {
    return Clamp(2 * a.NW() - a.NE() + 2 * a.W() - 2 * a.E() + a.SW() - a.SE());
  });
}

inline void SobelHV(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  static const int w[5][5] = {{1, 2, 0, -2, -1},  // y + 2
                              {2, 4, 0, -2, -2},
                              {-1, 0, 0, -2, -1},
                              {-4, -4, 2, 4, 2},
                              {-2, -2, 3, 4, 2}};  // y - 2
  // A 5 x 5 neighbourhood reaches two cells each way, hence the wider inset.
  Loop(image, temp, r.FirstCol + 2, r.FirstRow + 2, r.LastCol - 2, r.LastRow - 2, [](const Around& a) {
    std::int16_t s = 0;
    // The positive weights add up to 26 and the negative ones to -23, so the sum stays within
    // -5865..6630 and never wraps in 16 bits.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 5; ++col) s = static_cast<std::int16_t>(s + w[row][col] * a.P(col - 2, 2 - row));
    // The weights total 3, so dividing by 3 keeps an even area at its level.
    return Clamp(s / 3);
  });
}

inline void LowPass(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r, int method) {
  static const int k[3][3][3] = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                                 {{1, 1, 1}, {1, 2, 1}, {1, 1, 1}},
                                 {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}};
  // Each divisor is the sum of its kernel's weights, so the quotient cannot exceed 255 and needs
  // no clamp. An even 200 gives 3200 / 16 = 200.
  static const int divisor[3] = {9, 10, 16};
  const int m = Method(method, 3) - 1;
  Interior(image, temp, r, [&](const Around& a) {
    int s = 0;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) s += k[m][row][col] * a.P(col - 1, 1 - row);
    return static_cast<std::uint8_t>(s / divisor[m]);
  });
}

inline void Blur(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r, int n) {
  MatrixLock a(const_cast<LargeByteMatrix&>(image));
  MatrixLock b(temp);
  // Averages the n + 1 pixels from x to the right, rounding down: with n = 2, 10, 20 and 31 give
  // 61 / 3 = 20. The last column is LastCol - 1 - n so that x + n stays inside the border. n must
  // not be negative.
  for (std::int32_t y = r.FirstRow + 1; y <= r.LastRow - 1; ++y)
    for (std::int32_t x = r.FirstCol + 1; x <= r.LastCol - 1 - n; ++x) {
      int s = 0;
      for (int k = 0; k <= n; ++k) s += image.Get(x + k, y);
      temp.Put(x, y, Clamp(s / (n + 1)));
    }
}

inline void Smooth(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  Interior(image, temp, r, [](const Around& a) {
    // The centre is left out. Four neighbours add up to at most 1020, and 1020 >> 2 = 255 still
    // fits a byte.
    return static_cast<std::uint8_t>((a.N() + a.S() + a.W() + a.E()) >> 2);
  });
}

inline void VertSmooth(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  // Only the rows above and below are read, so the first and last columns are filtered too.
  Loop(image, temp, r.FirstCol, r.FirstRow + 1, r.LastCol, r.LastRow - 1,
       [](const Around& a) { return static_cast<std::uint8_t>((a.N() + a.C() + a.S()) / 3); });
}

inline void HorzSmooth(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  // Only the left and right neighbours are read, so the first and last rows are filtered too.
  Loop(image, temp, r.FirstCol + 1, r.FirstRow, r.LastCol - 1, r.LastRow,
       [](const Around& a) { return static_cast<std::uint8_t>((a.W() + a.C() + a.E()) / 3); });
}

inline void Dip(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r, int method) {
  // Reads only the neighbours at x + 1 and y + 1, so just the last column and last row are left
  // out.
  Loop(image, temp, r.FirstCol, r.FirstRow, r.LastCol - 1, r.LastRow - 1, [&](const Around& a) {
    const int dx = a.E() - a.C(), dy = a.N() - a.C();
    switch (Method(method, 3)) {
      case 2: return Clamp(dx + 128);
      case 3: return Clamp(dy + 128);
      // The root is cut to a whole number before the multiplication: dx = dy = 1 gives 1.41, then
      // 1, then 8, not 11. From a root of 32 on the result is 255.
      default: return Clamp(8 * static_cast<int>(std::trunc(std::sqrt(static_cast<double>(dx * dx + dy * dy)))));
    }
  });
}

inline void Median(const LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& r) {
  Interior(image, temp, r, [](const Around& a) {
    int v[9] = {a.SW(), a.S(), a.SE(), a.W(), a.C(), a.E(), a.NW(), a.N(), a.NE()};
    // Once all nine values are in ascending order, v[4] has four values on either side. The order
    // in which they are loaded does not matter.
    for (int i = 1; i < 9; ++i) {  // straight insertion
      const int key = v[i];
      int j = i - 1;
      while (j >= 0 && v[j] > key) {
        v[j + 1] = v[j];
        --j;
      }
      v[j + 1] = key;
    }
    return static_cast<std::uint8_t>(v[4]);
  });
}

}  // namespace reference
