#include "kernels/filter_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "matrix/bands.h"
#include "matrix/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_X86_64 1
#endif

namespace kernels {

namespace {

inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// How far a filter reads from the pixel it computes: columns x - left ..
// x + right, rows y - down .. y + up.
struct Reach {
  int left, right, down, up;
};

// The pixels a filter computes, before they are cut to the scratch matrix.
struct Cover {
  std::int32_t firstCol, firstRow, lastCol, lastRow;
};

// Rows y - 2 .. y + 2 of the image around the row being computed; only those
// within the filter's reach are set.
struct Rows {
  const std::uint8_t* p[5];
};

// Each filter is a formula over its neighbours: At(p) with p(dx, dy) giving
// the pixel at (x + dx, y + dy) as an int. The same formula serves the fast
// row loop (p reads straight from the rows) and the pixels near the edge of
// the matrix (p reads through the bounds-checked Get).

template <int W00, int W10, int W20, int W01, int W11, int W21, int W02, int W12, int W22>
struct Mask3 {
  // Weights listed top row (y + 1) first, left column (x - 1) first.
  static constexpr Reach reach{1, 1, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    const int s = W00 * p(-1, 1) + W10 * p(0, 1) + W20 * p(1, 1) +  //
                  W01 * p(-1, 0) + W11 * p(0, 0) + W21 * p(1, 0) +  //
                  W02 * p(-1, -1) + W12 * p(0, -1) + W22 * p(1, -1);
    return Clamp255(s);
  }
};

using HighPassSevere = Mask3<-1, -1, -1, -1, 9, -1, -1, -1, -1>;
using HighPassModerate = Mask3<0, -1, 0, -1, 5, -1, 0, -1, 0>;
using HighPassMild = Mask3<1, -2, 1, -2, 5, -2, 1, -2, 1>;
using SobelHMask = Mask3<1, 2, 2, 0, 0, 0, -1, -2, -1>;
using SobelVMask = Mask3<2, 0, -1, 2, 0, -2, 1, 0, -1>;

template <int Centre, int Divisor>
struct LowPassMask {
  static constexpr Reach reach{1, 1, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    // Mild weighs the edge neighbours twice and the centre four times.
    constexpr int edge = Divisor == 16 ? 2 : 1;
    const unsigned s = static_cast<unsigned>(p(-1, 1) + p(1, 1) + p(-1, -1) + p(1, -1) +
                                             edge * (p(0, 1) + p(-1, 0) + p(1, 0) + p(0, -1)) +
                                             Centre * p(0, 0));
    return static_cast<std::uint8_t>(s / Divisor);
  }
};

struct EdgesFormula {
  static constexpr Reach reach{1, 1, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    const int s = std::abs(p(-1, -1) - p(1, 1)) + std::abs(p(-1, 0) - p(1, 0)) +
                  std::abs(p(0, -1) - p(0, 1)) + std::abs(p(-1, 1) - p(1, -1));
    return static_cast<std::uint8_t>(std::min(s, 255));
  }
};

template <int AX, int AY, int BX, int BY>
struct EmbossFormula {
  static constexpr Reach reach{1, 1, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    return Clamp255(p(AX, AY) - p(BX, BY) + 128);
  }
};

struct SobelHVFormula {
  static constexpr Reach reach{2, 2, 2, 2};
  template <class P>
  static std::uint8_t At(P p) {
    const int s = 1 * p(-2, 2) + 2 * p(-1, 2) - 2 * p(1, 2) - 1 * p(2, 2) +     //
                  2 * p(-2, 1) + 4 * p(-1, 1) - 2 * p(1, 1) - 2 * p(2, 1) +     //
                  -1 * p(-2, 0) - 2 * p(1, 0) - 1 * p(2, 0) +                   //
                  -4 * p(-2, -1) - 4 * p(-1, -1) + 2 * p(0, -1) + 4 * p(1, -1) + 2 * p(2, -1) +
                  -2 * p(-2, -2) - 2 * p(-1, -2) + 3 * p(0, -2) + 4 * p(1, -2) + 2 * p(2, -2);
    return Clamp255(s / 3);  // truncating toward zero: -1 / 3 is 0
  }
};

struct SmoothFormula {
  static constexpr Reach reach{1, 1, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(p(0, 1) + p(0, -1) + p(-1, 0) + p(1, 0)) >> 2);
  }
};

struct VertSmoothFormula {
  static constexpr Reach reach{0, 0, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(p(0, 1) + p(0, 0) + p(0, -1)) / 3);
  }
};

struct HorzSmoothFormula {
  static constexpr Reach reach{1, 1, 0, 0};
  template <class P>
  static std::uint8_t At(P p) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(p(-1, 0) + p(0, 0) + p(1, 0)) / 3);
  }
};

struct DipBoth {
  static constexpr Reach reach{0, 1, 0, 1};
  template <class P>
  static std::uint8_t At(P p) {
    // From a difference of 32 on, the root is at least 32 and 8 times it is
    // beyond 255, so the differences are cut there and dx^2 + dy^2 stays
    // below 2048, and Trunc(root) is the largest k with k^2 <= dx^2 + dy^2,
    // found bit by bit in whole numbers.
    auto cut = [](int v) { return v < 0 ? (v < -32 ? 32 : -v) : (v > 32 ? 32 : v); };
    const int dx = cut(p(1, 0) - p(0, 0));
    const int dy = cut(p(0, 1) - p(0, 0));
    const std::int16_t d = static_cast<std::int16_t>(dx * dx + dy * dy);
    int root = 0;
    for (int bit = 32; bit > 0; bit >>= 1) {
      const int t = root + bit;
      if (t * t <= d) root = t;
    }
    return static_cast<std::uint8_t>(root < 32 ? 8 * root : 255);
  }
};

struct DipHorizontal {
  static constexpr Reach reach{0, 1, 0, 1};
  template <class P>
  static std::uint8_t At(P p) {
    return Clamp255(p(1, 0) - p(0, 0) + 128);
  }
};

struct DipVertical {
  static constexpr Reach reach{0, 1, 0, 1};
  template <class P>
  static std::uint8_t At(P p) {
    return Clamp255(p(0, 1) - p(0, 0) + 128);
  }
};

struct MedianFormula {
  static constexpr Reach reach{1, 1, 1, 1};
  template <class P>
  static std::uint8_t At(P p) {
    // The fifth smallest of nine, by a network of 19 exchanges.
    std::uint8_t v[9] = {
        static_cast<std::uint8_t>(p(-1, -1)), static_cast<std::uint8_t>(p(0, -1)),
        static_cast<std::uint8_t>(p(1, -1)),  static_cast<std::uint8_t>(p(-1, 0)),
        static_cast<std::uint8_t>(p(0, 0)),   static_cast<std::uint8_t>(p(1, 0)),
        static_cast<std::uint8_t>(p(-1, 1)),  static_cast<std::uint8_t>(p(0, 1)),
        static_cast<std::uint8_t>(p(1, 1))};
    auto order = [&v](int a, int b) {
      const std::uint8_t lo = std::min(v[a], v[b]);
      v[b] = std::max(v[a], v[b]);
      v[a] = lo;
    };
    order(1, 2); order(4, 5); order(7, 8);
    order(0, 1); order(3, 4); order(6, 7);
    order(1, 2); order(4, 5); order(7, 8);
    order(0, 3); order(5, 8); order(4, 7);
    order(3, 6); order(1, 4); order(2, 5);
    order(4, 7); order(4, 2); order(6, 4);
    order(4, 2);
    return v[4];
  }
};

// The blur divides a sum of at most 256 pixels by n + 1 = d <= 256 as
// (sum * m) >> 24 with m = ceil(2^24 / d): m * d exceeds 2^24 by e < d, and
// sum * e <= 255 * 255 * 254 < 2^24 keeps the quotient exact; the product
// stays below 2^32.
struct BlurFormula {
  explicit BlurFormula(int length)
      : n(length), multiplier(((std::uint32_t{1} << 24) + static_cast<std::uint32_t>(length)) /
                              static_cast<std::uint32_t>(length + 1)),
        reach{0, length, 0, 0} {}

  template <class P>
  std::uint8_t At(P p) const {
    int s = 0;
    for (int k = 0; k <= n; ++k) s += p(k, 0);
    return static_cast<std::uint8_t>(s / (n + 1));
  }

  int n;
  std::uint32_t multiplier;
  Reach reach;
};

#define GRAVENTA_ROW_BODY(x0, x1, out, rows, expr)                \
  do {                                                            \
    const std::uint8_t* __restrict r0 = (rows).p[0];              \
    const std::uint8_t* __restrict r1 = (rows).p[1];              \
    const std::uint8_t* __restrict r2 = (rows).p[2];              \
    const std::uint8_t* __restrict r3 = (rows).p[3];              \
    const std::uint8_t* __restrict r4 = (rows).p[4];              \
    std::uint8_t* __restrict o = (out);                           \
    for (std::int32_t x = (x0); x <= (x1); ++x) {                 \
      auto p = [&](int dx, int dy) -> int {                       \
        const std::uint8_t* r = dy == -2   ? r0                   \
                                : dy == -1 ? r1                   \
                                : dy == 0  ? r2                   \
                                : dy == 1  ? r3                   \
                                           : r4;                  \
        return r[x + dx];                                         \
      };                                                          \
      o[x] = (expr);                                              \
    }                                                             \
  } while (0)

// The blur's row: short lengths add the shifted row into a block of sums
// (which vectorizes), long ones keep one running sum.
template <class F>
inline __attribute__((always_inline)) void BlurRow(const F& f, const Rows& rows, std::uint8_t* out,
                                                   std::int32_t x0, std::int32_t x1) {
  const std::uint8_t* __restrict c = rows.p[2];
  std::uint8_t* __restrict o = out;
  const std::uint32_t m = f.multiplier;
  if (f.n < 32) {
    constexpr std::int32_t kBlock = 512;
    std::uint16_t sum[kBlock];
    for (std::int32_t b = x0; b <= x1; b += kBlock) {
      const std::int32_t len = std::min(kBlock, x1 - b + 1);
      for (std::int32_t i = 0; i < len; ++i) sum[i] = c[b + i];
      for (int k = 1; k <= f.n; ++k)
        for (std::int32_t i = 0; i < len; ++i) sum[i] = static_cast<std::uint16_t>(sum[i] + c[b + i + k]);
      for (std::int32_t i = 0; i < len; ++i) o[b + i] = static_cast<std::uint8_t>((sum[i] * m) >> 24);
    }
  } else {
    std::uint32_t s = 0;
    for (int k = 0; k < f.n; ++k) s += c[x0 + k];
    for (std::int32_t x = x0; x <= x1; ++x) {
      s += c[x + f.n];
      o[x] = static_cast<std::uint8_t>((s * m) >> 24);
      s -= c[x];
    }
  }
}

inline std::uint8_t Lo(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
inline std::uint8_t Hi(std::uint8_t a, std::uint8_t b) { return a < b ? b : a; }

// The median's row: each column's three pixels are sorted once into low,
// middle and high, and shared by the three pixels that see the column. The
// median of nine is then the middle of (the largest low, the middle of the
// middles, the smallest high).
inline __attribute__((always_inline)) void MedianRow(const Rows& rows, std::uint8_t* out, std::int32_t x0,
                                                     std::int32_t x1) {
  const std::uint8_t* __restrict s = rows.p[1];
  const std::uint8_t* __restrict c = rows.p[2];
  const std::uint8_t* __restrict n = rows.p[3];
  std::uint8_t* __restrict o = out;
  constexpr std::int32_t kBlock = 512;
  std::uint8_t lo[kBlock + 2], mid[kBlock + 2], hi[kBlock + 2];
  for (std::int32_t b = x0; b <= x1; b += kBlock) {
    const std::int32_t len = std::min(kBlock, x1 - b + 1);
    for (std::int32_t i = 0; i < len + 2; ++i) {
      const std::int32_t x = b - 1 + i;
      const std::uint8_t a = Lo(s[x], c[x]), z = Hi(s[x], c[x]);
      const std::uint8_t m = Lo(z, n[x]);
      hi[i] = Hi(z, n[x]);
      lo[i] = Lo(a, m);
      mid[i] = Hi(a, m);
    }
    for (std::int32_t i = 0; i < len; ++i) {
      const std::uint8_t l = Hi(Hi(lo[i], lo[i + 1]), lo[i + 2]);
      const std::uint8_t h = Lo(Lo(hi[i], hi[i + 1]), hi[i + 2]);
      const std::uint8_t ma = Lo(mid[i], mid[i + 1]), mb = Hi(mid[i], mid[i + 1]);
      const std::uint8_t m = Hi(ma, Lo(mb, mid[i + 2]));
      const std::uint8_t la = Lo(l, m), lb = Hi(l, m);
      o[b + i] = Hi(la, Lo(lb, h));
    }
  }
}

template <class F>
inline __attribute__((always_inline)) void RowBody(const F& f, const Rows& rows, std::uint8_t* out,
                                                   std::int32_t x0, std::int32_t x1) {
  if constexpr (requires { f.multiplier; }) {
    BlurRow(f, rows, out, x0, x1);
  } else if constexpr (std::is_same_v<F, MedianFormula>) {
    MedianRow(rows, out, x0, x1);
  } else {
    GRAVENTA_ROW_BODY(x0, x1, out, rows, F::At(p));
  }
}

template <class F>
void RowPortable(const F& f, const Rows& rows, std::uint8_t* out, std::int32_t x0, std::int32_t x1) {
  RowBody(f, rows, out, x0, x1);
}

#ifdef GRAVENTA_X86_64
#define GRAVENTA_AVX512 "avx512f,avx512bw,avx512vl,avx512dq"

// The Dip's root, which the compiler leaves scalar: 32 pixels a step in
// 16-bit lanes, the root found bit by bit as in DipBoth::At.
__attribute__((target(GRAVENTA_AVX512))) void DipBothRowAvx512(const Rows& rows, std::uint8_t* out,
                                                               std::int32_t x0, std::int32_t x1) {
  const __m512i cut = _mm512_set1_epi16(32);
  const __m512i white = _mm512_set1_epi16(255);
  for (std::int32_t x = x0; x <= x1; x += 32) {
    const std::int32_t left = x1 - x + 1;
    const __mmask32 mask = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1;
    const __m512i c = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, rows.p[2] + x));
    const __m512i e = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, rows.p[2] + x + 1));
    const __m512i n = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, rows.p[3] + x));
    const __m512i dx = _mm512_min_epi16(_mm512_abs_epi16(_mm512_sub_epi16(e, c)), cut);
    const __m512i dy = _mm512_min_epi16(_mm512_abs_epi16(_mm512_sub_epi16(n, c)), cut);
    const __m512i d = _mm512_add_epi16(_mm512_mullo_epi16(dx, dx), _mm512_mullo_epi16(dy, dy));
    __m512i root = _mm512_setzero_si512();
    for (int bit = 16; bit > 0; bit >>= 1) {
      const __m512i t = _mm512_add_epi16(root, _mm512_set1_epi16(static_cast<short>(bit)));
      root = _mm512_mask_mov_epi16(root, _mm512_cmple_epi16_mask(_mm512_mullo_epi16(t, t), d), t);
    }
    // A sum of 1024 or more has a root of 32 or more: 255.
    const __m512i big = _mm512_set1_epi16(1023);
    const __m512i v = _mm512_mask_mov_epi16(_mm512_slli_epi16(root, 3), _mm512_cmpgt_epi16_mask(d, big), white);
    _mm256_mask_storeu_epi8(out + x, mask, _mm512_maskz_cvtepi16_epi8(mask, v));
  }
}

__attribute__((target("avx2"))) inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 16 pixels widened to 16 bits.
__attribute__((target("avx2"))) inline __m256i Widened(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The same with AVX2: 16 pixels a step, the last few by the portable loop.
__attribute__((target("avx2"))) void DipBothRowAvx2(const Rows& rows, std::uint8_t* out, std::int32_t x0,
                                                    std::int32_t x1) {
  const __m256i cut = _mm256_set1_epi16(32);
  const __m256i big = _mm256_set1_epi16(1023);
  const __m256i white = _mm256_set1_epi16(255);
  std::int32_t x = x0;
  for (; x + 15 <= x1; x += 16) {
    const __m256i c = Widened(rows.p[2] + x);
    const __m256i dx = _mm256_min_epi16(_mm256_abs_epi16(_mm256_sub_epi16(Widened(rows.p[2] + x + 1), c)), cut);
    const __m256i dy = _mm256_min_epi16(_mm256_abs_epi16(_mm256_sub_epi16(Widened(rows.p[3] + x), c)), cut);
    const __m256i d = _mm256_add_epi16(_mm256_mullo_epi16(dx, dx), _mm256_mullo_epi16(dy, dy));
    __m256i root = _mm256_setzero_si256();
    for (int bit = 16; bit > 0; bit >>= 1) {
      const __m256i t = _mm256_add_epi16(root, _mm256_set1_epi16(static_cast<short>(bit)));
      root = _mm256_blendv_epi8(t, root, _mm256_cmpgt_epi16(_mm256_mullo_epi16(t, t), d));
    }
    const __m256i v = _mm256_blendv_epi8(_mm256_slli_epi16(root, 3), white, _mm256_cmpgt_epi16(d, big));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  if (x <= x1) RowBody(DipBoth{}, rows, out, x, x1);
}

// The median's row 32 pixels a step, as MedianRow computes it, each column
// sorted for each of the three vectors of pixels that see it: in registers,
// which costs less than storing the sorted columns and reading them back.
// A row's last pixels are taken as the 32 that end it (some computed twice),
// and rows shorter than that by MedianRow. The AVX-512 path takes it too:
// the same loop on 64 pixels, whose loads one column apart split across
// cache lines, came out no faster (bench_filters).
__attribute__((target("avx2"))) void MedianRowAvx2(const Rows& rows, std::uint8_t* out, std::int32_t x0,
                                                   std::int32_t x1) {
  if (x1 - x0 + 1 < 32) {
    MedianRow(rows, out, x0, x1);
    return;
  }
  for (std::int32_t next = x0; next <= x1; next += 32) {
    const std::int32_t x = std::min(next, x1 - 31);
    __m256i lo[3], mid[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      const __m256i s = Load32(rows.p[1] + x - 1 + k), c = Load32(rows.p[2] + x - 1 + k);
      const __m256i n = Load32(rows.p[3] + x - 1 + k);
      const __m256i a = _mm256_min_epu8(s, c), z = _mm256_max_epu8(s, c), m = _mm256_min_epu8(z, n);
      hi[k] = _mm256_max_epu8(z, n);
      lo[k] = _mm256_min_epu8(a, m);
      mid[k] = _mm256_max_epu8(a, m);
    }
    const __m256i l = _mm256_max_epu8(_mm256_max_epu8(lo[0], lo[1]), lo[2]);
    const __m256i h = _mm256_min_epu8(_mm256_min_epu8(hi[0], hi[1]), hi[2]);
    const __m256i m = _mm256_max_epu8(_mm256_min_epu8(mid[0], mid[1]),
                                      _mm256_min_epu8(_mm256_max_epu8(mid[0], mid[1]), mid[2]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_max_epu8(_mm256_min_epu8(l, m), _mm256_min_epu8(_mm256_max_epu8(l, m), h)));
  }
}

// wa * a + wb * b added to the sums of the 32 pixels: pixels 0-7 and 16-23 in
// `low`, 8-15 and 24-31 in `high` (16-bit lanes, as the bytes interleave).
// One multiply-add of the unsigned pixels by the signed weights gives both
// products summed; at most 8 x 255, so it never saturates.
__attribute__((target("avx2"))) inline void AddPair(__m256i a, __m256i b, int wa, int wb, __m256i& low,
                                                    __m256i& high) {
  const __m256i w = _mm256_set1_epi16(static_cast<short>((wb << 8) | (wa & 0xFF)));
  low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w));
  high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w));
}

// Sobel H&V 32 pixels a step: its 21 taps in pairs, mostly of rows next to
// each other; the sum (-5865 .. 6630) divided by 3 toward zero in 16 bits,
// and cut to 0 .. 255 by the packing. The row's last pixels are taken as the
// 32 that end it, rows shorter than that by the portable loop.
__attribute__((target("avx2"))) void SobelHVRowAvx2(const Rows& rows, std::uint8_t* out, std::int32_t x0,
                                                    std::int32_t x1) {
  if (x1 - x0 + 1 < 32) {
    RowBody(SobelHVFormula{}, rows, out, x0, x1);
    return;
  }
  const std::uint8_t *s2 = rows.p[0], *s1 = rows.p[1], *c = rows.p[2], *n1 = rows.p[3], *n2 = rows.p[4];
  for (std::int32_t next = x0; next <= x1; next += 32) {
    const std::int32_t x = std::min(next, x1 - 31);
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    AddPair(Load32(n2 + x - 2), Load32(n1 + x - 2), 1, 2, low, high);
    AddPair(Load32(n2 + x - 1), Load32(n1 + x - 1), 2, 4, low, high);
    AddPair(Load32(n2 + x + 1), Load32(n1 + x + 1), -2, -2, low, high);
    AddPair(Load32(n2 + x + 2), Load32(n1 + x + 2), -1, -2, low, high);
    AddPair(Load32(c + x - 2), Load32(c + x + 1), -1, -2, low, high);
    const __m256i east2 = Load32(c + x + 2);
    AddPair(east2, east2, -1, 0, low, high);
    AddPair(Load32(s1 + x - 2), Load32(s2 + x - 2), -4, -2, low, high);
    AddPair(Load32(s1 + x - 1), Load32(s2 + x - 1), -4, -2, low, high);
    AddPair(Load32(s1 + x), Load32(s2 + x), 2, 3, low, high);
    AddPair(Load32(s1 + x + 1), Load32(s2 + x + 1), 4, 4, low, high);
    AddPair(Load32(s1 + x + 2), Load32(s2 + x + 2), 2, 2, low, high);
    // (s * 21846) >> 16 is s / 3 rounded down for |s| < 2^15; negative sums
    // take one more, toward zero.
    const __m256i third = _mm256_set1_epi16(21846);
    low = _mm256_sub_epi16(_mm256_mulhi_epi16(low, third), _mm256_srai_epi16(low, 15));
    high = _mm256_sub_epi16(_mm256_mulhi_epi16(high, third), _mm256_srai_epi16(high, 15));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(low, high));
  }
}

// The mild low pass (the 3 x 3 Gaussian) the same way, in five pairs: the
// sum is at most 16 x 255, and its sixteenth the pixel.
__attribute__((target("avx2"))) void GaussianRowAvx2(const Rows& rows, std::uint8_t* out, std::int32_t x0,
                                                     std::int32_t x1) {
  if (x1 - x0 + 1 < 32) {
    RowBody(LowPassMask<4, 16>{}, rows, out, x0, x1);
    return;
  }
  const std::uint8_t *s = rows.p[1], *c = rows.p[2], *n = rows.p[3];
  for (std::int32_t next = x0; next <= x1; next += 32) {
    const std::int32_t x = std::min(next, x1 - 31);
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    AddPair(Load32(s + x - 1), Load32(s + x + 1), 1, 1, low, high);
    AddPair(Load32(n + x - 1), Load32(n + x + 1), 1, 1, low, high);
    AddPair(Load32(s + x), Load32(n + x), 2, 2, low, high);
    AddPair(Load32(c + x - 1), Load32(c + x + 1), 2, 2, low, high);
    const __m256i centre = Load32(c + x);
    AddPair(centre, centre, 4, 0, low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_packus_epi16(_mm256_srli_epi16(low, 4), _mm256_srli_epi16(high, 4)));
  }
}

template <class F>
__attribute__((target("avx2"))) void RowAvx2(const F& f, const Rows& rows, std::uint8_t* out, std::int32_t x0,
                                             std::int32_t x1) {
  if constexpr (std::is_same_v<F, DipBoth>) {
    DipBothRowAvx2(rows, out, x0, x1);
  } else if constexpr (std::is_same_v<F, MedianFormula>) {
    MedianRowAvx2(rows, out, x0, x1);
  } else if constexpr (std::is_same_v<F, SobelHVFormula>) {
    SobelHVRowAvx2(rows, out, x0, x1);
  } else if constexpr (std::is_same_v<F, LowPassMask<4, 16>>) {
    GaussianRowAvx2(rows, out, x0, x1);
  } else {
    RowBody(f, rows, out, x0, x1);
  }
}

template <class F>
__attribute__((target(GRAVENTA_AVX512 ",prefer-vector-width=512"))) void RowAvx512(
    const F& f, const Rows& rows, std::uint8_t* out, std::int32_t x0, std::int32_t x1) {
  if constexpr (std::is_same_v<F, DipBoth>) {
    DipBothRowAvx512(rows, out, x0, x1);
  } else if constexpr (std::is_same_v<F, MedianFormula>) {
    MedianRowAvx2(rows, out, x0, x1);
  } else {
    RowBody(f, rows, out, x0, x1);
  }
}

// The widest row loop that may run here.
template <class F>
auto RowFor() {
  return UseVectors(kAvx512F | kAvx512BW | kAvx512VL | kAvx512DQ) ? RowAvx512<F>
         : UseVectors(kAvx2)                                      ? RowAvx2<F>
                                                                  : RowPortable<F>;
}
#else
template <class F>
auto RowFor() {
  return RowPortable<F>;
}
#endif

// Pixels whose neighbourhood leaves the matrix: read through Get, which
// answers 0 outside.
template <class F>
void EdgeSpan(const F& f, const LargeByteMatrix& image, std::int32_t y, std::uint8_t* out,
              std::int32_t x0, std::int32_t x1) {
  for (std::int32_t x = x0; x <= x1; ++x) {
    out[x] = f.At([&](int dx, int dy) -> int { return image.Get(x + dx, y + dy); });
  }
}

template <class F>
bool Run(LargeByteMatrix& image, LargeByteMatrix& temp, const Cover& c, const F& f,
         const RowProgress& progress) {
  MatrixLock imageLock(image);
  MatrixLock tempLock(temp);
  if (!imageLock || !tempLock) return false;

  // Results outside the scratch matrix are not stored.
  const std::int32_t x0 = std::max(c.firstCol, 0), x1 = std::min(c.lastCol, temp.MaxCols - 1);
  const std::int32_t y0 = std::max(c.firstRow, 0), y1 = std::min(c.lastRow, temp.MaxRows - 1);
  if (x0 > x1 || y0 > y1) return true;

  // Columns whose neighbourhood lies inside the image.
  const Reach reach = f.reach;
  const std::int32_t sx0 = std::max(x0, reach.left);
  const std::int32_t sx1 = std::min(x1, image.MaxCols - 1 - reach.right);
  const auto row = RowFor<F>();
  auto computeRow = [&](std::int32_t y) {
    std::uint8_t* out = temp.RowPtr(y);
    if (sx0 > sx1 || y - reach.down < 0 || y + reach.up >= image.MaxRows) {
      EdgeSpan(f, image, y, out, x0, x1);
      return;
    }
    EdgeSpan(f, image, y, out, x0, sx0 - 1);
    EdgeSpan(f, image, y, out, sx1 + 1, x1);
    Rows rows{};
    for (int k = -2; k <= 2; ++k) {
      if (k >= -reach.down && k <= reach.up) rows.p[k + 2] = image.RowPtr(y + k);
    }
    row(f, rows, out, sx0, sx1);
  };

  // The rows are shared between the threads in runs; each row is computed
  // alone, so the bytes do not depend on who computed it. The calling thread
  // reports progress, in order: before each row it computes, every row below
  // it, which some thread has taken; after the last, the rest.
  std::atomic<bool> stop{false};
  std::int32_t reported = y0 - 1;
  const auto bytes = static_cast<std::uint64_t>(x1 - x0 + 1) * static_cast<std::uint64_t>(y1 - y0 + 1);
  ForEachBand(y0, y1, bytes, [&](unsigned worker, std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y <= last; ++y) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (worker == 0 && progress) {
        while (reported < y) {
          if (!progress(++reported)) {
            stop = true;
            return;
          }
        }
      }
      computeRow(y);
    }
  });
  if (stop) return false;
  while (progress && reported < y1) {
    if (!progress(++reported)) return false;
  }
  return true;
}

// The rectangle's bounds as whole numbers, each moved in by the given amounts.
Cover Inset(const TPixelRect& r, int left, int bottom, int right, int top) {
  return {std::int32_t{r.FirstCol} + left, std::int32_t{r.FirstRow} + bottom,
          std::int32_t{r.LastCol} - right, std::int32_t{r.LastRow} - top};
}

Cover Interior(const TPixelRect& r) { return Inset(r, 1, 1, 1, 1); }

}  // namespace

bool HighPass(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
              std::int16_t method, const RowProgress& progress) {
  switch (method) {
    case 2: return Run(image, temp, Interior(rect), HighPassModerate{}, progress);
    case 3: return Run(image, temp, Interior(rect), HighPassMild{}, progress);
    default: return Run(image, temp, Interior(rect), HighPassSevere{}, progress);
  }
}

bool Edges(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
           const RowProgress& progress) {
  return Run(image, temp, Interior(rect), EdgesFormula{}, progress);
}

bool Emboss(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            std::int16_t method, const RowProgress& progress) {
  const Cover c = Interior(rect);
  switch (method) {
    case 2: return Run(image, temp, c, EmbossFormula<-1, 0, 1, 0>{}, progress);   // W - E
    case 3: return Run(image, temp, c, EmbossFormula<-1, -1, 1, 1>{}, progress);  // SW - NE
    case 4: return Run(image, temp, c, EmbossFormula<0, -1, 0, 1>{}, progress);   // S - N
    case 5: return Run(image, temp, c, EmbossFormula<1, -1, -1, 1>{}, progress);  // SE - NW
    case 6: return Run(image, temp, c, EmbossFormula<1, 0, -1, 0>{}, progress);   // E - W
    case 7: return Run(image, temp, c, EmbossFormula<1, 1, -1, -1>{}, progress);  // NE - SW
    case 8: return Run(image, temp, c, EmbossFormula<0, 1, 0, -1>{}, progress);   // N - S
    default: return Run(image, temp, c, EmbossFormula<-1, 1, 1, -1>{}, progress); // NW - SE
  }
}

bool SobelH(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress) {
  return Run(image, temp, Interior(rect), SobelHMask{}, progress);
}

bool SobelV(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress) {
  return Run(image, temp, Interior(rect), SobelVMask{}, progress);
}

bool SobelHV(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
             const RowProgress& progress) {
  return Run(image, temp, Inset(rect, 2, 2, 2, 2), SobelHVFormula{}, progress);
}

bool LowPass(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
             std::int16_t method, const RowProgress& progress) {
  switch (method) {
    case 2: return Run(image, temp, Interior(rect), LowPassMask<2, 10>{}, progress);
    case 3: return Run(image, temp, Interior(rect), LowPassMask<4, 16>{}, progress);
    default: return Run(image, temp, Interior(rect), LowPassMask<1, 9>{}, progress);
  }
}

bool Blur(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect, std::int16_t n,
          const RowProgress& progress) {
  return Run(image, temp, Inset(rect, 1, 1, 1 + n, 1), BlurFormula{n}, progress);
}

bool Smooth(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress) {
  return Run(image, temp, Interior(rect), SmoothFormula{}, progress);
}

bool VertSmooth(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
                const RowProgress& progress) {
  return Run(image, temp, Inset(rect, 0, 1, 0, 1), VertSmoothFormula{}, progress);
}

bool HorzSmooth(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
                const RowProgress& progress) {
  return Run(image, temp, Inset(rect, 1, 0, 1, 0), HorzSmoothFormula{}, progress);
}

bool Dip(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
         std::int16_t method, const RowProgress& progress) {
  const Cover c = Inset(rect, 0, 0, 1, 1);
  switch (method) {
    case 2: return Run(image, temp, c, DipHorizontal{}, progress);
    case 3: return Run(image, temp, c, DipVertical{}, progress);
    default: return Run(image, temp, c, DipBoth{}, progress);
  }
}

bool Median(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& rect,
            const RowProgress& progress) {
  return Run(image, temp, Interior(rect), MedianFormula{}, progress);
}

void Temp2Bitmap(const LargeByteMatrix& temp, LargeByteMatrix& image, const TPixelRect& window) {
  MatrixLock from(temp), to(image);
  if (!from || !to) return;
  const TClippedRect inner =
      window.InteriorIn(std::min(temp.MaxCols, image.MaxCols), std::min(temp.MaxRows, image.MaxRows));
  for (std::int32_t r = inner.FirstRow; r <= inner.LastRow && inner.Width() > 0; ++r) {
    const std::uint8_t* row = temp.RowPtr(r) + inner.FirstCol;
    std::copy(row, row + inner.Width(), image.RowPtr(r) + inner.FirstCol);
  }
}

}  // namespace kernels
