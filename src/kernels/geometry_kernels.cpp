#include "kernels/geometry_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "kernels/two_threads.h"
#include "matrix/bands.h"
#include "matrix/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_SSE2 1
#endif

namespace kernels {

namespace {

// Gives NewBitmap the shape cols x rows. A matrix of that shape already is
// reused: the kernels write every element of their output.
bool MakeMatrix(LargeByteMatrix& NewBitmap, std::int64_t cols, std::int64_t rows) {
  if (cols > kMaxNewSide || rows > kMaxNewSide) return false;
  const auto c = static_cast<std::int32_t>(cols), r = static_cast<std::int32_t>(rows);
  if (NewBitmap.HasBlock() && NewBitmap.MaxCols == c && NewBitmap.MaxRows == r) return true;
  return NewBitmap.Init(c, r);
}

GeometryResult Fail(LargeByteMatrix& NewBitmap, GeometryResult result) {
  NewBitmap.Done();
  return result;
}

// Columns base .. base + span - 1 of one row of the image, 0 where the row
// or a column lies outside it: what Get answers there.
void LoadRow(const LargeByteMatrix& m, std::int64_t row, std::int64_t base, std::uint8_t* out,
             std::size_t span) {
  std::memset(out, 0, span);
  if (row < 0 || row >= m.MaxRows) return;
  const std::int64_t first = std::max<std::int64_t>(base, 0);
  const std::int64_t last = std::min<std::int64_t>(base + static_cast<std::int64_t>(span), m.MaxCols);
  if (first < last) {
    std::memcpy(out + (first - base), m.RowPtr(static_cast<std::int32_t>(row)) + first,
                static_cast<std::size_t>(last - first));
  }
}

// With progress the rows are worked in runs this long, each told before it
// is worked, so that a stop is heard soon.
constexpr std::int32_t kProgressRows = 64;

// work(begin, end) over the rows 0 .. n - 1 of an output with rows of
// rowBytes, shared between two threads (see SplitInTwo) when the output is
// big enough. Progress is told each row on the calling thread, in order,
// before the run of rows that holds it is worked, so with progress the rows
// go in runs of kProgressRows. Answers false when progress says stop.
bool ForEachRunOfRows(std::int32_t n, std::int64_t rowBytes, const RowProgress& progress,
                      const std::function<void(std::int32_t, std::int32_t)>& work) {
  const bool share = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(rowBytes) >= GetBandSettings().MinBytes;
  const std::int32_t run = progress ? kProgressRows : n;
  for (std::int32_t first = 0; first < n; first += run) {
    const std::int32_t end = std::min(n - first, run) + first;
    for (std::int32_t i = first; progress && i < end; ++i) {
      if (!progress(i)) return false;
    }
    SplitInTwo(end - first, share ? 0 : std::int64_t{end - first} + 1, 1, [&](std::int64_t begin, std::int64_t stop) {
      work(first + static_cast<std::int32_t>(begin), first + static_cast<std::int32_t>(stop));
    });
  }
  return true;
}

}  // namespace

std::int32_t SpanOf(std::uint16_t First, std::uint16_t Last) {
  return std::abs(static_cast<std::int16_t>(Last - First)) + 1;
}

// ---------------------------------------------------------------------------
// Pixelate

GeometryResult Pixelate(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint8_t B) {
  if (B == 0) return GeometryResult::ZeroBlockSize;
  MatrixLock lock(BitmapArray);
  if (!lock) return GeometryResult::NotLocked;
  const std::int32_t lastX = Rect.LastCol - B, lastY = Rect.LastRow - B;
  std::vector<std::uint8_t> values;
  for (std::int32_t y = Rect.FirstRow; y <= lastY; y += B) {
    // The first pixel of every block of this band, taken before the band's
    // own first row is overwritten.
    values.clear();
    for (std::int32_t x = Rect.FirstCol; x <= lastX; x += B) values.push_back(BitmapArray.Get(x, y));
    const std::int32_t rows = std::min<std::int32_t>(B, BitmapArray.MaxRows - y);
    for (std::int32_t j = 0; j < rows; ++j) {
      std::uint8_t* row = BitmapArray.RowPtr(y + j);
      std::size_t block = 0;
      for (std::int32_t x = Rect.FirstCol; x <= lastX && x < BitmapArray.MaxCols; x += B, ++block) {
        std::memset(row + x, values[block], static_cast<std::size_t>(std::min<std::int32_t>(B, BitmapArray.MaxCols - x)));
      }
    }
  }
  return GeometryResult::Done;
}

// ---------------------------------------------------------------------------
// Zoom

namespace {

// The interpolated value exactly as the reals give it: a and b held as
// reals, then Trunc(a + 0.5 + ty (b - a)) cut to 0..255.
std::uint8_t BlendByReals(Real tx, Real ty, int p00, int p10, int p01, int p11) {
  const Real a = RoundToReal(tx * (p10 - p00) + p00);
  const Real b = RoundToReal(tx * (p11 - p01) + p01);
  return static_cast<std::uint8_t>(std::clamp(std::trunc(a + 0.5L + ty * (b - a)), 0.0L, 255.0L));
}

// Most fractions tx and ty are whole multiples of 2^-45 (any fraction of a
// position at or above 1/64, or of one of 2^16 or less). Then the blend can be
// worked in whole numbers: tx (p10 - p00) + p00 is exact in 53 bits, and its
// rounding to the real's 40 bits is done on the integer. The final sum a +
// 0.5 + ty (b - a) is formed exactly in 128 bits; the long double sum differs
// from it by less than 2^-54, which matters only within 2^-48 of a whole
// number (a sum that is whole is exact either way). Those few are worked by
// the reals.
constexpr int kFix = 45;
constexpr std::int64_t kFixHalf = std::int64_t{1} << (kFix - 1);
constexpr int kSumBits = 2 * kFix;
constexpr unsigned __int128 kSumFrac = (static_cast<unsigned __int128>(1) << kSumBits) - 1;
constexpr unsigned __int128 kNearWhole = static_cast<unsigned __int128>(1) << (kSumBits - 48);

// t as a whole number of 2^-45, or -1 when it is not one.
std::int64_t FixedFraction(Real t) {
  const long double scaled = t * static_cast<long double>(std::int64_t{1} << kFix);  // exact
  return scaled == std::trunc(scaled) ? static_cast<std::int64_t>(scaled) : -1;
}

// Rounds a non-negative whole number to 40 significant bits, ties away from
// zero, as storing its value into a real does.
std::int64_t RoundTo40Bits(std::int64_t v) {
  const int excess = std::bit_width(static_cast<std::uint64_t>(v)) - 40;
  if (excess <= 0) return v;
  return ((v >> (excess - 1)) + 1) >> 1 << excess;
}

// Most zooms (by whole factors, halves, quarters, ...) have fractions that
// are whole multiples of 2^-11. Then every step of the reals is exact: with tx
// = T / 2^11, a = tx (p10 - p00) + p00 is A / 2^11 for a whole A of at most 19
// bits, which a real holds; b - a, ty (b - a) and a + 0.5 + ty (b - a) are
// whole multiples of 2^-22 below 2^8, which a long double holds. The pixel is
// then ((A << 11) + 2^21 + Ty (B - A)) >> 22, all in 32-bit whole numbers
// (the sum lies in 2^21 .. 255.5 * 2^22, so it needs no cut to 0..255).
constexpr int kSmall = 11;

// t as a whole number of 2^-11, or -1 when it is not one.
std::int32_t SmallFraction(Real t) {
  const long double scaled = t * (1 << kSmall);  // exact
  return scaled == std::trunc(scaled) ? static_cast<std::int32_t>(scaled) : -1;
}

struct Axis {
  std::vector<std::int32_t> index;   // source position minus the first one of the window
  std::vector<Real> fraction;        // t, held as a real
  std::vector<std::int64_t> fixed;   // t in 2^-45, or -1
  std::vector<float> floatFraction;  // t rounded to a float where the position blends, else 0
  std::vector<std::int32_t> small;   // t in 2^-11 where the position blends, else 0
  std::vector<bool> blends;          // the next position still lies before the window's last
  bool allSmall = true;              // every position that blends has its t in 2^-11
};

// Source positions of the n destination positions along one axis.
Axis MakeAxis(std::int32_t n, Real scale, std::int32_t first, std::int32_t span) {
  Axis a;
  a.index.resize(n);
  a.fraction.resize(n);
  a.fixed.resize(n);
  a.floatFraction.resize(n);
  a.small.resize(n);
  a.blends.resize(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const Real f = RoundToReal(i / scale);
    const auto whole = static_cast<std::int32_t>(std::trunc(f));
    a.index[i] = whole;
    a.fraction[i] = RoundToReal(f - whole);
    a.fixed[i] = FixedFraction(a.fraction[i]);
    a.blends[i] = static_cast<std::int64_t>(first) + whole + 1 < static_cast<std::int64_t>(first) + span - 1;
    const std::int32_t small = SmallFraction(a.fraction[i]);
    a.small[i] = a.blends[i] ? std::max(small, 0) : 0;
    a.floatFraction[i] = a.blends[i] ? static_cast<float>(a.fraction[i]) : 0;
    if (a.blends[i] && small < 0) a.allSmall = false;
  }
  return a;
}

// Zooms with other fractions: the blend in floats, which gives the reals' answer for
// all but the pixels whose sum lies near a whole number; those are worked
// exactly. With each t and pixel difference d (|d| <= 255) in floats:
//   a = p[x] + t d: t is off by at most 2^-25, so t d by 2^-17; the product
//     and the sum, below 2^8, are rounded by at most 2^-17 each; and the
//     reals' a, rounded to 40 bits, is off the exact one by at most 2^-32.
//     So a (and b) lie within 2^-15 of the reals' ones.
//   s = (a + 0.5) + ty (b - a): a + 0.5 is rounded by 2^-17; b - a is off by
//     2^-14 from the sums' and rounded by 2^-17; ty by 2^-25 times |b - a| <
//     2^8; the product and the sum are rounded by 2^-17 each.
// In all s lies within 2^-15 + 2^-17 + 2^-14 + 3 2^-17 + 2^-17 < 2^-13 of
// the reals' sum (a fused multiply-add only rounds less). Where s lies
// farther than 2^-12 from every whole number, Trunc(s) is the reals' answer;
// nearer, near[j] is set.
constexpr float kNearWholeFloat = 0x1p-12f;

// The horizontal blends of one source row p in floats, for destination
// columns first .. n - 1.
__attribute__((always_inline)) inline void FloatBlends(const std::uint8_t* p, const Axis& cols, std::int32_t first,
                                                       std::int32_t n, float* blend) {
  const std::int32_t* index = cols.index.data();
  const float* t = cols.floatFraction.data();
  for (std::int32_t j = first; j < n; ++j) {
    const float p0 = p[index[j]], p1 = p[index[j] + 1];
    blend[j] = p0 + t[j] * (p1 - p0);
  }
}

// One destination row from the float blends a and b of its two source rows.
__attribute__((always_inline)) inline void FloatRow(const float* a, const float* b, float ty, std::int32_t n,
                                                    std::uint8_t* out, std::uint8_t* near) {
  for (std::int32_t j = 0; j < n; ++j) {
    const float sum = (a[j] + 0.5f) + ty * (b[j] - a[j]);
    const auto whole = static_cast<std::int32_t>(sum);
    const float frac = sum - static_cast<float>(whole);
    out[j] = static_cast<std::uint8_t>(std::min(whole, 255));
    near[j] = (frac < kNearWholeFloat) | (frac > 1 - kNearWholeFloat);
  }
}

// The pixel exactly as the reals give it, for a blending position.
std::uint8_t ExactBlend(const Axis& cols, std::int32_t j, Real ty, std::int64_t fixedTy, const std::uint8_t* p0,
                        const std::uint8_t* p1) {
  const std::int32_t x = cols.index[j];
  const std::int64_t tx = cols.fixed[j];
  if (tx >= 0 && fixedTy >= 0) {
    const std::int64_t a = RoundTo40Bits(tx * (p0[x + 1] - p0[x]) + (std::int64_t{p0[x]} << kFix));
    const std::int64_t b = RoundTo40Bits(tx * (p1[x + 1] - p1[x]) + (std::int64_t{p1[x]} << kFix));
    const __int128 sum = static_cast<__int128>(a + kFixHalf) * (std::int64_t{1} << kFix) +
                         static_cast<__int128>(fixedTy) * (b - a);
    const auto frac = static_cast<unsigned __int128>(sum) & kSumFrac;
    if (frac == 0 || (frac >= kNearWhole && frac <= kSumFrac + 1 - kNearWhole)) {
      return static_cast<std::uint8_t>(std::min<__int128>(sum >> kSumBits, 255));
    }
  }
  return BlendByReals(cols.fraction[j], ty, p0[x], p0[x + 1], p1[x], p1[x + 1]);
}

// The horizontal blends of one source row in 2^-11 (see kSmall), for the
// destination columns first .. n - 1.
__attribute__((always_inline)) inline void SmallBlends(const std::uint8_t* p, const Axis& cols, std::int32_t first,
                                                       std::int32_t n, std::int32_t* blend) {
  const std::int32_t* index = cols.index.data();
  const std::int32_t* t = cols.small.data();
  for (std::int32_t j = first; j < n; ++j) {
    const std::int32_t p0 = p[index[j]], p1 = p[index[j] + 1];
    blend[j] = t[j] * (p1 - p0) + (p0 << kSmall);
  }
}

// One destination row from the blends a and b of its two source rows, ty in
// 2^-11 (a row with ty = 0 may pass a for b).
__attribute__((always_inline)) inline void SmallRow(const std::int32_t* a, const std::int32_t* b, std::int32_t ty,
                                                    std::int32_t n, std::uint8_t* out) {
  constexpr std::int32_t half = 1 << (2 * kSmall - 1);
  for (std::int32_t j = 0; j < n; ++j) {
    out[j] = static_cast<std::uint8_t>(((a[j] << kSmall) + half + ty * (b[j] - a[j])) >> (2 * kSmall));
  }
}

// The row loops of the zoom, each compiled once for every width of vector.
struct ZoomLoops {
  void (*floatBlends)(const std::uint8_t*, std::int32_t, const Axis&, std::int32_t, float*, std::int32_t*);
  void (*floatRow)(const float*, const float*, float, std::int32_t, std::uint8_t*, std::uint8_t*);
  void (*smallBlends)(const std::uint8_t*, std::int32_t, const Axis&, std::int32_t, std::int32_t*, std::int32_t*);
  void (*smallRow)(const std::int32_t*, const std::int32_t*, std::int32_t, std::int32_t, std::uint8_t*);
  void (*nearestRow)(const std::uint8_t*, const Axis&, const std::uint8_t*, std::int32_t, std::uint8_t*);
};

// Where sixteen destination columns j .. j + 15 (j a multiple of 16) read
// within sixteen source columns from the first one's, shuffle[j + k] is
// index[j + k] - index[j]; elsewhere 0x80.
std::vector<std::uint8_t> NearestShuffles(const Axis& cols) {
  const auto n = static_cast<std::int32_t>(cols.index.size());
  std::vector<std::uint8_t> shuffle(static_cast<std::size_t>(n), 0x80);
  for (std::int32_t j = 0; j + 16 <= n; j += 16) {
    if (cols.index[j + 15] - cols.index[j] >= 16) continue;
    for (std::int32_t k = 0; k < 16; ++k) shuffle[j + k] = static_cast<std::uint8_t>(cols.index[j + k] - cols.index[j]);
  }
  return shuffle;
}

// A row without blends: each pixel its source pixel.
void NearestRowPortable(const std::uint8_t* p, const Axis& cols, const std::uint8_t*, std::int32_t n,
                        std::uint8_t* out) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = p[cols.index[j]];
}

void FloatBlendsPortable(const std::uint8_t* p, std::int32_t, const Axis& cols, std::int32_t n, float* blend,
                         std::int32_t*) {
  FloatBlends(p, cols, 0, n, blend);
}
void FloatRowPortable(const float* a, const float* b, float ty, std::int32_t n, std::uint8_t* out,
                      std::uint8_t* near) {
  FloatRow(a, b, ty, n, out, near);
}
void SmallBlendsPortable(const std::uint8_t* p, std::int32_t, const Axis& cols, std::int32_t n, std::int32_t* blend,
                         std::int32_t*) {
  SmallBlends(p, cols, 0, n, blend);
}
void SmallRowPortable(const std::int32_t* a, const std::int32_t* b, std::int32_t ty, std::int32_t n,
                      std::uint8_t* out) {
  SmallRow(a, b, ty, n, out);
}

#ifdef GRAVENTA_SSE2
// The same loops compiled for AVX2,
__attribute__((target("avx2"))) void SmallRowAvx2(const std::int32_t* a, const std::int32_t* b, std::int32_t ty,
                                                  std::int32_t n, std::uint8_t* out) {
  SmallRow(a, b, ty, n, out);
}
// and for AVX-512.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void SmallRowAvx512(const std::int32_t* a,
                                                                                const std::int32_t* b,
                                                                                std::int32_t ty, std::int32_t n,
                                                                                std::uint8_t* out) {
  SmallRow(a, b, ty, n, out);
}

// The pixel pairs p[x], p[x + 1] of eight destination columns j .. j + 7, as
// p[x] and p[x + 1] - p[x] in 32-bit lanes. On an enlargement eight columns
// mostly lie within eight source columns: then those of the eight source
// columns, worked for the whole row first into steps (2 (span + 8) words, p
// readable to span), are moved into place by two permutes. Other columns
// gather each pixel pair as one 32-bit word, so p must be readable three
// bytes past the last pixel it names.
struct PixelPairs {
  __m256i low, diff;
};

__attribute__((target("avx2"), always_inline)) inline void FillSteps(const std::uint8_t* p, std::int32_t span,
                                                                     std::int32_t* steps) {
  for (std::int32_t x = 0; x < span; ++x) {
    steps[x] = p[x];
    steps[span + 8 + x] = p[x + 1] - p[x];
  }
}

__attribute__((target("avx2"), always_inline)) inline PixelPairs PairsAt(const std::uint8_t* p, std::int32_t span,
                                                                         const std::int32_t* steps, const Axis& cols,
                                                                         std::int32_t j) {
  const std::int32_t first = cols.index[j];
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.index.data() + j));
  const __m256i offset = _mm256_sub_epi32(x, _mm256_set1_epi32(first));
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(offset, _mm256_set1_epi32(7))) == 0) {
    const auto* low = reinterpret_cast<const __m256i*>(steps + first);
    const auto* diff = reinterpret_cast<const __m256i*>(steps + span + 8 + first);
    return {_mm256_permutevar8x32_epi32(_mm256_loadu_si256(low), offset),
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(diff), offset)};
  }
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p), x, 1);
  const __m256i p0 = _mm256_and_si256(pair, byte);
  return {p0, _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(pair, 8), byte), p0)};
}

// The blends in 2^-11, eight columns at a time.
__attribute__((target("avx2"))) void SmallBlendsAvx2(const std::uint8_t* p, std::int32_t span, const Axis& cols,
                                                     std::int32_t n, std::int32_t* blend, std::int32_t* steps) {
  FillSteps(p, span, steps);
  std::int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const PixelPairs q = PairsAt(p, span, steps, cols, j);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.small.data() + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(blend + j),
                        _mm256_add_epi32(_mm256_mullo_epi32(t, q.diff), _mm256_slli_epi32(q.low, kSmall)));
  }
  SmallBlends(p, cols, j, n, blend);
}

// The float rows, 32 pixels at a time: the whole parts (the sums lie below
// 256) and the near flags (all ones) are packed to bytes by saturating packs,
// which interleave the four groups of eight by 128-bit lanes; one permute of
// 32-bit words puts them back in order.
__attribute__((target("avx2"))) void FloatRowAvx2(const float* a, const float* b, float ty, std::int32_t n,
                                                  std::uint8_t* out, std::uint8_t* near) {
  const __m256 half = _mm256_set1_ps(0.5f), t = _mm256_set1_ps(ty);
  const __m256 low = _mm256_set1_ps(kNearWholeFloat), high = _mm256_set1_ps(1 - kNearWholeFloat);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::int32_t j = 0;
  for (; j + 32 <= n; j += 32) {
    __m256i whole[4], flags[4];
    for (int g = 0; g < 4; ++g) {
      const __m256 x = _mm256_loadu_ps(a + j + 8 * g), y = _mm256_loadu_ps(b + j + 8 * g);
      const __m256 sum = _mm256_add_ps(_mm256_add_ps(x, half), _mm256_mul_ps(t, _mm256_sub_ps(y, x)));
      whole[g] = _mm256_cvttps_epi32(sum);
      const __m256 frac = _mm256_sub_ps(sum, _mm256_cvtepi32_ps(whole[g]));
      flags[g] = _mm256_castps_si256(
          _mm256_or_ps(_mm256_cmp_ps(frac, low, _CMP_LT_OQ), _mm256_cmp_ps(frac, high, _CMP_GT_OQ)));
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(whole[0], whole[1]), _mm256_packs_epi32(whole[2], whole[3]));
    const __m256i marks = _mm256_packs_epi16(_mm256_packs_epi32(flags[0], flags[1]), _mm256_packs_epi32(flags[2], flags[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permutevar8x32_epi32(bytes, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(near + j), _mm256_permutevar8x32_epi32(marks, order));
  }
  FloatRow(a + j, b + j, ty, n - j, out + j, near + j);
}

// The same sixteen pixels at a time with AVX-512.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void FloatRowAvx512(const float* a, const float* b, float ty,
                                                                         std::int32_t n, std::uint8_t* out,
                                                                         std::uint8_t* near) {
  const __m512 half = _mm512_set1_ps(0.5f), t = _mm512_set1_ps(ty);
  const __m512 low = _mm512_set1_ps(kNearWholeFloat), high = _mm512_set1_ps(1 - kNearWholeFloat);
  for (std::int32_t j = 0; j < n; j += 16) {
    const __mmask16 lanes = n - j >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512 x = _mm512_maskz_loadu_ps(lanes, a + j), y = _mm512_maskz_loadu_ps(lanes, b + j);
    const __m512 sum = _mm512_add_ps(_mm512_add_ps(x, half), _mm512_mul_ps(t, _mm512_sub_ps(y, x)));
    const __m512i whole = _mm512_maskz_cvttps_epi32(0xFFFF, sum);
    const __m512 frac = _mm512_sub_ps(sum, _mm512_maskz_cvtepi32_ps(0xFFFF, whole));
    const __mmask16 flags = _mm512_cmp_ps_mask(frac, low, _CMP_LT_OQ) | _mm512_cmp_ps_mask(frac, high, _CMP_GT_OQ);
    _mm_mask_storeu_epi8(out + j, lanes, _mm512_maskz_cvtepi32_epi8(0xFFFF, whole));
    _mm_mask_storeu_epi8(near + j, lanes, _mm_movm_epi8(flags));
  }
}

// A row without blends, sixteen columns by one byte shuffle where they read
// within sixteen source columns (p then readable fifteen bytes past the last
// pixel it names).
__attribute__((target("avx2"))) void NearestRowAvx2(const std::uint8_t* p, const Axis& cols,
                                                    const std::uint8_t* shuffle, std::int32_t n, std::uint8_t* out) {
  for (std::int32_t j = 0; j < n; j += 16) {
    if (n - j < 16 || shuffle[j] != 0) {
      for (std::int32_t k = j; k < std::min(n, j + 16); ++k) out[k] = p[cols.index[k]];
      continue;
    }
    const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + cols.index[j]));
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_shuffle_epi8(line, order));
  }
}

// The float blends, eight columns at a time.
__attribute__((target("avx2"))) void FloatBlendsAvx2(const std::uint8_t* p, std::int32_t span, const Axis& cols,
                                                     std::int32_t n, float* blend, std::int32_t* steps) {
  FillSteps(p, span, steps);
  std::int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const PixelPairs q = PairsAt(p, span, steps, cols, j);
    const __m256 t = _mm256_loadu_ps(cols.floatFraction.data() + j);
    _mm256_storeu_ps(blend + j, _mm256_add_ps(_mm256_cvtepi32_ps(q.low), _mm256_mul_ps(t, _mm256_cvtepi32_ps(q.diff))));
  }
  FloatBlends(p, cols, j, n, blend);
}

// The same sixteen columns at a time with AVX-512, the steps then 2 (span +
// 16) words; lanes j .. n - 1 only.
struct PixelPairs16 {
  __m512i low, diff;
};

__attribute__((target("avx512f"), always_inline)) inline void FillSteps16(const std::uint8_t* p, std::int32_t span,
                                                                          std::int32_t* steps) {
  for (std::int32_t x = 0; x < span; ++x) {
    steps[x] = p[x];
    steps[span + 16 + x] = p[x + 1] - p[x];
  }
}

__attribute__((target("avx512f"), always_inline)) inline PixelPairs16 PairsAt16(const std::uint8_t* p,
                                                                                std::int32_t span,
                                                                                const std::int32_t* steps,
                                                                                const Axis& cols, std::int32_t j,
                                                                                __mmask16 lanes) {
  const std::int32_t first = cols.index[j];
  const __m512i x = _mm512_maskz_loadu_epi32(lanes, cols.index.data() + j);
  const __m512i offset = _mm512_maskz_sub_epi32(lanes, x, _mm512_set1_epi32(first));
  if (_mm512_cmpgt_epi32_mask(offset, _mm512_set1_epi32(15)) == 0) {
    return {_mm512_maskz_permutexvar_epi32(0xFFFF, offset, _mm512_loadu_si512(steps + first)),
            _mm512_maskz_permutexvar_epi32(0xFFFF, offset, _mm512_loadu_si512(steps + span + 16 + first))};
  }
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i pair = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, x, p, 1);
  const __m512i p0 = _mm512_and_si512(pair, byte);
  return {p0, _mm512_sub_epi32(_mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, pair, 8), byte), p0)};
}

__attribute__((target("avx512f"))) void SmallBlendsAvx512(const std::uint8_t* p, std::int32_t span, const Axis& cols,
                                                          std::int32_t n, std::int32_t* blend, std::int32_t* steps) {
  FillSteps16(p, span, steps);
  for (std::int32_t j = 0; j < n; j += 16) {
    const __mmask16 lanes = n - j >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - j)) - 1);
    const PixelPairs16 q = PairsAt16(p, span, steps, cols, j, lanes);
    const __m512i t = _mm512_maskz_loadu_epi32(lanes, cols.small.data() + j);
    _mm512_mask_storeu_epi32(blend + j, lanes,
                             _mm512_add_epi32(_mm512_mullo_epi32(t, q.diff), _mm512_maskz_slli_epi32(0xFFFF, q.low, kSmall)));
  }
}

__attribute__((target("avx512f"))) void FloatBlendsAvx512(const std::uint8_t* p, std::int32_t span, const Axis& cols,
                                                          std::int32_t n, float* blend, std::int32_t* steps) {
  FillSteps16(p, span, steps);
  for (std::int32_t j = 0; j < n; j += 16) {
    const __mmask16 lanes = n - j >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - j)) - 1);
    const PixelPairs16 q = PairsAt16(p, span, steps, cols, j, lanes);
    const __m512 t = _mm512_maskz_loadu_ps(lanes, cols.floatFraction.data() + j);
    _mm512_mask_storeu_ps(blend + j, lanes,
                          _mm512_add_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, q.low), _mm512_mul_ps(t, _mm512_maskz_cvtepi32_ps(0xFFFF, q.diff))));
  }
}
#endif

// The widest loops the switch allows (the rows without blends take sixteen
// bytes at a time on both).
ZoomLoops ChooseZoomLoops() {
#ifdef GRAVENTA_SSE2
  if (UseVectors(kAvx512F | kAvx512BW | kAvx512DQ | kAvx512VL)) {
    return {FloatBlendsAvx512, FloatRowAvx512, SmallBlendsAvx512, SmallRowAvx512, NearestRowAvx2};
  }
  if (UseVectors(kAvx2)) return {FloatBlendsAvx2, FloatRowAvx2, SmallBlendsAvx2, SmallRowAvx2, NearestRowAvx2};
#endif
  return {FloatBlendsPortable, FloatRowPortable, SmallBlendsPortable, SmallRowPortable, NearestRowPortable};
}

}  // namespace

GeometryResult Zoom(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Real HorzScale, Real VertScale,
                    bool Interpolate, LargeByteMatrix& NewBitmap, const RowProgress& Progress) {
  if (!(HorzScale > 0) || !(VertScale > 0)) return Fail(NewBitmap, GeometryResult::BadFactor);
  const std::int32_t selW = SpanOf(Rect.FirstCol, Rect.LastCol);
  const std::int32_t selH = SpanOf(Rect.FirstRow, Rect.LastRow);
  const long double wideW = std::trunc(HorzScale * selW + 0.5L);
  const long double wideH = std::trunc(VertScale * selH + 0.5L);
  if (!(wideW >= 1) || !(wideH >= 1)) return Fail(NewBitmap, GeometryResult::BadFactor);
  if (wideW > kMaxNewSide || wideH > kMaxNewSide) return Fail(NewBitmap, GeometryResult::NoNewMatrix);
  const auto newW = static_cast<std::int32_t>(wideW), newH = static_cast<std::int32_t>(wideH);
  const auto c = static_cast<std::int32_t>(DibRowBytes(newW, 8));
  if (!MakeMatrix(NewBitmap, c, newH)) return Fail(NewBitmap, GeometryResult::NoNewMatrix);
  MatrixLock imageLock(BitmapArray);
  MatrixLock newLock(NewBitmap);
  if (!imageLock || !newLock) return Fail(NewBitmap, GeometryResult::NotLocked);

  const Axis cols = MakeAxis(newW, HorzScale, Rect.FirstCol, selW);
  const Axis rows = MakeAxis(newH, VertScale, Rect.FirstRow, selH);
  const std::int32_t lastIndex = *std::max_element(cols.index.begin(), cols.index.end());
  // One source row over the columns the window reaches, its neighbour column
  // included, reading 0 outside the image.
  const std::size_t span = static_cast<std::size_t>(lastIndex) + 2;
  const ZoomLoops loops = ChooseZoomLoops();
  const std::vector<std::uint8_t> shuffles = NearestShuffles(cols);
  // Columns the row loops do not cover: those that stop at the window's last
  // column, which take their source pixel.
  std::vector<std::int32_t> otherCols;
  for (std::int32_t j = 0; j < newW; ++j) {
    if (!cols.blends[j]) otherCols.push_back(j);
  }

  // Destination rows begin .. end - 1. Each run keeps its own source rows, so
  // two threads can work on two runs.
  auto zoomRows = [&](std::int32_t begin, std::int32_t end) {
    // Source rows loaded, and their horizontal blends, by row number.
    struct Cached {
      std::int64_t row = -1;
      std::vector<std::uint8_t> pixels;
      std::vector<float> blend;         // in floats
      bool blended = false;
      std::vector<std::int32_t> small;  // in 2^-11, when every fraction is such
      bool smallBlended = false;
    };
    Cached cache[2];
    // Padded to whole words, which the scan below reads; the padding stays 0.
    std::vector<std::uint8_t> near(static_cast<std::size_t>(newW) + 32);
    std::vector<std::int32_t> steps(2 * (span + 16));  // for the horizontal blends
    // Rows are asked for going up, so the lower cached row goes first, unless
    // it is the one to keep.
    auto pixelsOf = [&](std::int64_t row, std::int64_t keep) -> Cached& {
      for (Cached& k : cache)
        if (k.row == row) return k;
      const bool firstGoes = cache[1].row == keep || (cache[0].row != keep && cache[0].row <= cache[1].row);
      Cached& k = firstGoes ? cache[0] : cache[1];
      k.row = row;
      k.pixels.resize(span + 16);  // the vector loops read up to fifteen bytes past a pixel
      k.blended = k.smallBlended = false;
      LoadRow(BitmapArray, row, Rect.FirstCol, k.pixels.data(), span);
      return k;
    };
    auto blendOf = [&](std::int64_t row, std::int64_t keep) -> const Cached& {
      Cached& k = pixelsOf(row, keep);
      if (!k.blended) {
        k.blend.resize(static_cast<std::size_t>(newW));
        loops.floatBlends(k.pixels.data(), static_cast<std::int32_t>(span), cols, newW, k.blend.data(),
                          steps.data());
        k.blended = true;
      }
      return k;
    };
    auto smallOf = [&](std::int64_t row, std::int64_t keep) -> const std::int32_t* {
      Cached& k = pixelsOf(row, keep);
      if (!k.smallBlended) {
        k.small.resize(static_cast<std::size_t>(newW));
        loops.smallBlends(k.pixels.data(), static_cast<std::int32_t>(span), cols, newW, k.small.data(), steps.data());
        k.smallBlended = true;
      }
      return k.small.data();
    };

    std::int64_t previousRow = -1;
    for (std::int32_t i = begin; i < end; ++i) {
      std::uint8_t* out = NewBitmap.RowPtr(i);
      std::memset(out + newW, 0, static_cast<std::size_t>(c - newW));
      const std::int64_t sy = std::int64_t{Rect.FirstRow} + rows.index[i];

      if (!Interpolate || !rows.blends[i]) {
        // Each pixel its source pixel: a blend stops at the window's last row
        // as soon as it starts.
        if (sy == previousRow && i > begin) {
          std::memcpy(out, NewBitmap.RowPtr(i - 1), static_cast<std::size_t>(newW));
          continue;
        }
        const std::uint8_t* p = pixelsOf(sy, -1).pixels.data();
        loops.nearestRow(p, cols, shuffles.data(), newW, out);
        previousRow = sy;
        continue;
      }
      previousRow = -1;

      const std::uint8_t* p0 = pixelsOf(sy, -1).pixels.data();
      const std::uint8_t* p1 = pixelsOf(sy + 1, sy).pixels.data();
      if (cols.allSmall && rows.allSmall) {
        const std::int32_t ty = rows.small[i];
        const std::int32_t* a = smallOf(sy, sy + 1);
        loops.smallRow(a, ty == 0 ? a : smallOf(sy + 1, sy), ty, newW, out);
        for (const std::int32_t j : otherCols) out[j] = p0[cols.index[j]];
        continue;
      }

      // Both blends stay cached while this row is worked: each is kept while
      // the other is asked for.
      const float* a = blendOf(sy, sy + 1).blend.data();
      const float* b = blendOf(sy + 1, sy).blend.data();
      loops.floatRow(a, b, rows.floatFraction[i], newW, out, near.data());
      // Few are set: 32 flags at a time, then eight a word.
      for (std::int32_t j = 0; j < newW; j += 32) {
        std::uint64_t words[4];
        std::memcpy(words, near.data() + j, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
        for (int w = 0; w < 4; ++w) {
          for (std::uint64_t flags = words[w]; flags != 0;) {
            const int bit = std::countr_zero(flags) & ~7;
            const std::int32_t k = j + 8 * w + bit / 8;
            out[k] = ExactBlend(cols, k, rows.fraction[i], rows.fixed[i], p0, p1);
            flags &= ~(std::uint64_t{0xFF} << bit);
          }
        }
      }
      for (const std::int32_t j : otherCols) out[j] = p0[cols.index[j]];
    }
  };
  if (!ForEachRunOfRows(newH, static_cast<std::int64_t>(c), Progress, zoomRows)) {
    return Fail(NewBitmap, GeometryResult::Cancelled);
  }
  return GeometryResult::Done;
}

// ---------------------------------------------------------------------------
// Quarter turn

namespace {

#ifdef GRAVENTA_SSE2
// Transposes a 16 x 16 block: column k of the 16 source rows (src, stride
// srcStride) becomes the row at dst + k * dstStride.
inline void Transpose16(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                        std::ptrdiff_t dstStride) {
  __m128i a[16], t[16], u[16], v[16];
  for (int i = 0; i < 16; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * srcStride));
  // Pairs of rows: 16-bit elements, columns 0..7 and 8..15.
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
    t[k + 8] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
  }
  // Groups of four rows: 32-bit elements, u[4q + g] holding columns 4q..4q+3
  // of rows 4g..4g+3.
  for (int g = 0; g < 4; ++g) {
    u[0 + g] = _mm_unpacklo_epi16(t[2 * g], t[2 * g + 1]);
    u[4 + g] = _mm_unpackhi_epi16(t[2 * g], t[2 * g + 1]);
    u[8 + g] = _mm_unpacklo_epi16(t[8 + 2 * g], t[8 + 2 * g + 1]);
    u[12 + g] = _mm_unpackhi_epi16(t[8 + 2 * g], t[8 + 2 * g + 1]);
  }
  // Eight rows: 64-bit elements, then whole columns.
  for (int q = 0; q < 4; ++q) {
    v[4 * q + 0] = _mm_unpacklo_epi32(u[4 * q + 0], u[4 * q + 1]);
    v[4 * q + 1] = _mm_unpackhi_epi32(u[4 * q + 0], u[4 * q + 1]);
    v[4 * q + 2] = _mm_unpacklo_epi32(u[4 * q + 2], u[4 * q + 3]);
    v[4 * q + 3] = _mm_unpackhi_epi32(u[4 * q + 2], u[4 * q + 3]);
    const __m128i c0 = _mm_unpacklo_epi64(v[4 * q + 0], v[4 * q + 2]);
    const __m128i c1 = _mm_unpackhi_epi64(v[4 * q + 0], v[4 * q + 2]);
    const __m128i c2 = _mm_unpacklo_epi64(v[4 * q + 1], v[4 * q + 3]);
    const __m128i c3 = _mm_unpackhi_epi64(v[4 * q + 1], v[4 * q + 3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (4 * q + 0) * dstStride), c0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (4 * q + 1) * dstStride), c1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (4 * q + 2) * dstStride), c2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (4 * q + 3) * dstStride), c3);
  }
}
#else
inline void Transpose16(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                        std::ptrdiff_t dstStride) {
  for (int k = 0; k < 16; ++k)
    for (int i = 0; i < 16; ++i) dst[k * dstStride + i] = src[i * srcStride + k];
}
#endif

// The quarter turn of source columns xBegin .. xEnd - 1 (xBegin a multiple of
// 64): blocks of 64 x 64 through two small buffers. Rows of images whose
// width is a power of two share a few cache sets, so a block is read into the
// buffer one line at a time, turned there in 16 x 16 pieces, and written out
// as whole 64-byte lines. Column x of the image becomes row W - 1 - x. The
// blocks go up a strip of 64 columns, so the strip's 64 new rows fill from
// left to right while the next block's lines are fetched ahead.
void RotateColumnsPortable(const std::uint8_t* src, std::int32_t W, std::int32_t H, std::uint8_t* dst,
                           std::ptrdiff_t dstStride, std::int32_t xBegin, std::int32_t xEnd) {
  const std::ptrdiff_t srcStride = W;
  constexpr std::int32_t kBlock = 64;
  alignas(64) std::uint8_t in[kBlock * kBlock] = {};
  alignas(64) std::uint8_t out[kBlock * kBlock];
  for (std::int32_t x0 = xBegin; x0 < xEnd; x0 += kBlock) {
    const std::int32_t cols = std::min(kBlock, xEnd - x0);
    for (std::int32_t y0 = 0; y0 < H; y0 += kBlock) {
      const std::int32_t rows = std::min(kBlock, H - y0);
      // An edge block leaves the rest of the buffer as it was; what is turned
      // from there is never written out.
      for (std::int32_t i = 0; i < rows; ++i) {
        const std::uint8_t* line = src + (y0 + i) * srcStride + x0;
        if (y0 + kBlock + i < H) __builtin_prefetch(line + kBlock * srcStride);
        std::memcpy(in + i * kBlock, line, static_cast<std::size_t>(cols));
      }
      for (std::int32_t ty = 0; ty < rows; ty += 16)
        for (std::int32_t tx = 0; tx < cols; tx += 16) Transpose16(in + ty * kBlock + tx, kBlock, out + tx * kBlock + ty, kBlock);
      for (std::int32_t k = 0; k < cols; ++k) {
        std::memcpy(dst + (W - 1 - x0 - k) * dstStride + y0, out + k * kBlock, static_cast<std::size_t>(rows));
      }
    }
  }
}

using RotateColumns = void (*)(const std::uint8_t*, std::int32_t, std::int32_t, std::uint8_t*, std::ptrdiff_t,
                               std::int32_t, std::int32_t);

#ifdef GRAVENTA_SSE2

// Within each 128-bit lane of the sixteen registers, the 16 x 16 bytes turned
// over: byte j of lane q of a[i] goes to byte i of lane q of a[j]. (The masked
// forms with every lane on: the plain ones start from an undefined vector
// that GCC 12 warns about.)
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void TransposeLanes16(__m512i (&a)[16]) {
  __m512i t[16], u[16];
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm512_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
    t[k + 8] = _mm512_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
  }
  for (int g = 0; g < 4; ++g) {
    u[0 + g] = _mm512_unpacklo_epi16(t[2 * g], t[2 * g + 1]);
    u[4 + g] = _mm512_unpackhi_epi16(t[2 * g], t[2 * g + 1]);
    u[8 + g] = _mm512_unpacklo_epi16(t[8 + 2 * g], t[8 + 2 * g + 1]);
    u[12 + g] = _mm512_unpackhi_epi16(t[8 + 2 * g], t[8 + 2 * g + 1]);
  }
  for (int q = 0; q < 4; ++q) {
    const __m512i v0 = _mm512_maskz_unpacklo_epi32(0xFFFF, u[4 * q + 0], u[4 * q + 1]);
    const __m512i v1 = _mm512_maskz_unpackhi_epi32(0xFFFF, u[4 * q + 0], u[4 * q + 1]);
    const __m512i v2 = _mm512_maskz_unpacklo_epi32(0xFFFF, u[4 * q + 2], u[4 * q + 3]);
    const __m512i v3 = _mm512_maskz_unpackhi_epi32(0xFFFF, u[4 * q + 2], u[4 * q + 3]);
    a[4 * q + 0] = _mm512_maskz_unpacklo_epi64(0xFF, v0, v2);
    a[4 * q + 1] = _mm512_maskz_unpackhi_epi64(0xFF, v0, v2);
    a[4 * q + 2] = _mm512_maskz_unpacklo_epi64(0xFF, v1, v3);
    a[4 * q + 3] = _mm512_maskz_unpackhi_epi64(0xFF, v1, v3);
  }
}

// A 64 x 64 block: column k of the 64 rows at src (stride srcStride) becomes
// the 64-byte line at dst + k * dstStep. Each source line is read once whole;
// rows i, i + 16, i + 32 and i + 48 are regrouped by 16-byte lanes so that one
// lane-wise 16 x 16 turn of sixteen registers gives sixteen whole new lines.
// Stream writes them past the caches (dst lines then 64-byte aligned).
template <bool Stream>
__attribute__((target("avx512f,avx512bw"))) void TurnBlock64(const std::uint8_t* src, std::ptrdiff_t srcStride,
                                                              std::uint8_t* dst, std::ptrdiff_t dstStep) {
  __m512i lanes[4][16];
  for (int i = 0; i < 16; ++i) {
    const __m512i r0 = _mm512_loadu_si512(src + i * srcStride);
    const __m512i r1 = _mm512_loadu_si512(src + (i + 16) * srcStride);
    const __m512i r2 = _mm512_loadu_si512(src + (i + 32) * srcStride);
    const __m512i r3 = _mm512_loadu_si512(src + (i + 48) * srcStride);
    const __m512i a0 = _mm512_maskz_shuffle_i64x2(0xFF, r0, r1, 0x44), a1 = _mm512_maskz_shuffle_i64x2(0xFF, r0, r1, 0xEE);
    const __m512i a2 = _mm512_maskz_shuffle_i64x2(0xFF, r2, r3, 0x44), a3 = _mm512_maskz_shuffle_i64x2(0xFF, r2, r3, 0xEE);
    // lanes[q][i]: columns 16q .. 16q + 15 of rows i, i + 16, i + 32, i + 48.
    lanes[0][i] = _mm512_maskz_shuffle_i64x2(0xFF, a0, a2, 0x88);
    lanes[1][i] = _mm512_maskz_shuffle_i64x2(0xFF, a0, a2, 0xDD);
    lanes[2][i] = _mm512_maskz_shuffle_i64x2(0xFF, a1, a3, 0x88);
    lanes[3][i] = _mm512_maskz_shuffle_i64x2(0xFF, a1, a3, 0xDD);
  }
  for (int q = 0; q < 4; ++q) {
    __m512i a[16];
    for (int i = 0; i < 16; ++i) a[i] = lanes[q][i];
    TransposeLanes16(a);
    for (int k = 0; k < 16; ++k) {
      std::uint8_t* line = dst + (16 * q + k) * dstStep;
      if constexpr (Stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(line), a[k]);
      } else {
        _mm512_storeu_si512(line, a[k]);
      }
    }
  }
}

// The same lane-wise turn of sixteen AVX2 registers.
__attribute__((target("avx2"), always_inline)) inline void TransposeLanes16(__m256i (&a)[16]) {
  __m256i t[16], u[16];
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm256_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
    t[k + 8] = _mm256_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
  }
  for (int g = 0; g < 4; ++g) {
    u[0 + g] = _mm256_unpacklo_epi16(t[2 * g], t[2 * g + 1]);
    u[4 + g] = _mm256_unpackhi_epi16(t[2 * g], t[2 * g + 1]);
    u[8 + g] = _mm256_unpacklo_epi16(t[8 + 2 * g], t[8 + 2 * g + 1]);
    u[12 + g] = _mm256_unpackhi_epi16(t[8 + 2 * g], t[8 + 2 * g + 1]);
  }
  for (int q = 0; q < 4; ++q) {
    const __m256i v0 = _mm256_unpacklo_epi32(u[4 * q + 0], u[4 * q + 1]);
    const __m256i v1 = _mm256_unpackhi_epi32(u[4 * q + 0], u[4 * q + 1]);
    const __m256i v2 = _mm256_unpacklo_epi32(u[4 * q + 2], u[4 * q + 3]);
    const __m256i v3 = _mm256_unpackhi_epi32(u[4 * q + 2], u[4 * q + 3]);
    a[4 * q + 0] = _mm256_unpacklo_epi64(v0, v2);
    a[4 * q + 1] = _mm256_unpackhi_epi64(v0, v2);
    a[4 * q + 2] = _mm256_unpacklo_epi64(v1, v3);
    a[4 * q + 3] = _mm256_unpackhi_epi64(v1, v3);
  }
}

// A 32 x 32 block with AVX2, as TurnBlock64: rows i and i + 16 are regrouped
// by 16-byte lanes, so that the lane-wise turn gives sixteen whole 32-byte
// new lines.
template <bool Stream>
__attribute__((target("avx2"))) void TurnBlock32(const std::uint8_t* src, std::ptrdiff_t srcStride,
                                                 std::uint8_t* dst, std::ptrdiff_t dstStep) {
  __m256i lanes[2][16];
  for (int i = 0; i < 16; ++i) {
    const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * srcStride));
    const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (i + 16) * srcStride));
    // lanes[q][i]: columns 16q .. 16q + 15 of rows i and i + 16.
    lanes[0][i] = _mm256_permute2x128_si256(r0, r1, 0x20);
    lanes[1][i] = _mm256_permute2x128_si256(r0, r1, 0x31);
  }
  for (int q = 0; q < 2; ++q) {
    TransposeLanes16(lanes[q]);
    for (int k = 0; k < 16; ++k) {
      auto* line = reinterpret_cast<__m256i*>(dst + (16 * q + k) * dstStep);
      if constexpr (Stream) {
        _mm256_stream_si256(line, lanes[q][k]);
      } else {
        _mm256_storeu_si256(line, lanes[q][k]);
      }
    }
  }
}

// The quarter turn with the vector block turns of Block x Block bytes. The
// new rows are written whole lines at a time and, when every new row starts
// on the same place in a line of Block bytes, past the caches: the image is
// read once and its turn is never read back here, so fetching the
// destination lines first would only double the traffic. The blocks are then
// placed so that their new lines start on line boundaries; blocks cut by the
// image's edges go through small buffers.
using TurnBlock = void (*)(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t);
template <std::int32_t Block, TurnBlock StreamTurn, TurnBlock Turn>
void RotateColumnsVector(const std::uint8_t* src, std::int32_t W, std::int32_t H, std::uint8_t* dst,
                         std::ptrdiff_t dstStride, std::int32_t xBegin, std::int32_t xEnd) {
  const std::ptrdiff_t srcStride = W;
  const bool stream = dstStride % Block == 0;
  const auto misalign = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(dst) % Block);
  const std::int32_t lead = stream ? (Block - misalign) % Block : 0;
  alignas(64) std::uint8_t in[Block * Block];
  alignas(64) std::uint8_t out[Block * Block];
  for (std::int32_t x0 = xBegin; x0 < xEnd; x0 += Block) {
    const std::int32_t cols = std::min(Block, xEnd - x0);
    std::uint8_t* top = dst + (W - 1 - x0) * dstStride;
    for (std::int32_t y0 = lead > 0 ? lead - Block : 0; y0 < H; y0 += Block) {
      for (std::int32_t i = 0; i < Block && y0 + Block + i < H; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(src + (y0 + Block + i) * srcStride + x0), _MM_HINT_T1);
      }
      if (y0 >= 0 && y0 + Block <= H && cols == Block) {
        (stream ? StreamTurn : Turn)(src + y0 * srcStride + x0, srcStride, top + y0, -dstStride);
        continue;
      }
      const std::int32_t low = std::max(y0, 0), high = std::min(y0 + Block, H);
      std::memset(in, 0, sizeof in);
      for (std::int32_t y = low; y < high; ++y) {
        std::memcpy(in + (y - y0) * Block, src + y * srcStride + x0, static_cast<std::size_t>(cols));
      }
      Turn(in, Block, out, Block);
      for (std::int32_t k = 0; k < cols; ++k) {
        std::memcpy(top - k * dstStride + low, out + k * Block + (low - y0), static_cast<std::size_t>(high - low));
      }
    }
  }
  _mm_sfence();
}

RotateColumns ChooseRotateColumns() {
  if (UseVectors(kAvx512F | kAvx512BW)) return RotateColumnsVector<64, TurnBlock64<true>, TurnBlock64<false>>;
  if (UseVectors(kAvx2)) return RotateColumnsVector<32, TurnBlock32<true>, TurnBlock32<false>>;
  return RotateColumnsPortable;
}

#else

RotateColumns ChooseRotateColumns() { return RotateColumnsPortable; }

#endif

// Images from this many bytes on are turned by two threads, each making the
// new rows of half the columns.
constexpr std::int64_t kTwoThreadBytes = std::int64_t{1} << 20;

}  // namespace

GeometryResult Rotate90(LargeByteMatrix& BitmapArray, LargeByteMatrix& NewBitmap) {
  const std::int32_t W = BitmapArray.MaxCols, H = BitmapArray.MaxRows;
  const auto c = static_cast<std::int64_t>(DibRowBytes(H, 8));
  if (!MakeMatrix(NewBitmap, c, W)) return Fail(NewBitmap, GeometryResult::NoNewMatrix);
  MatrixLock imageLock(BitmapArray);
  MatrixLock newLock(NewBitmap);
  if (!imageLock || !newLock) return Fail(NewBitmap, GeometryResult::NotLocked);

  const std::ptrdiff_t dstStride = static_cast<std::ptrdiff_t>(c);
  const std::uint8_t* src = BitmapArray.ArrayAddr;
  std::uint8_t* dst = NewBitmap.ArrayAddr;
  const RotateColumns rotateColumns = ChooseRotateColumns();
  const std::int64_t minimum = std::int64_t{W} * H >= kTwoThreadBytes ? 0 : std::int64_t{W} + 1;
  SplitInTwo(W, minimum, 64, [&](std::int64_t begin, std::int64_t end) {
    const auto xBegin = static_cast<std::int32_t>(begin), xEnd = static_cast<std::int32_t>(end);
    rotateColumns(src, W, H, dst, dstStride, xBegin, xEnd);
    for (std::int32_t x = xBegin; x < xEnd; ++x) {
      std::memset(dst + (W - 1 - x) * dstStride + H, 0, static_cast<std::size_t>(c - H));
    }
  });
  return GeometryResult::Done;
}

// ---------------------------------------------------------------------------
// Translate

GeometryResult Translate(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint16_t PixelWidth,
                         std::uint16_t PixelHeight, std::uint8_t s) {
  MatrixLock lock(BitmapArray);
  if (!lock) return GeometryResult::NotLocked;
  const TClippedRect inner = Rect.InteriorIn(std::min<std::int32_t>(PixelWidth, BitmapArray.MaxCols),
                                             std::min<std::int32_t>(PixelHeight, BitmapArray.MaxRows));
  if (inner.Empty()) return GeometryResult::Done;
  std::vector<std::uint8_t> line(inner.Width());
  for (std::int32_t y = inner.FirstRow; y <= inner.LastRow; ++y) {
    std::uint8_t* row = BitmapArray.RowPtr(y);
    for (std::int32_t x = inner.FirstCol; x <= inner.LastCol; ++x) {
      const std::int32_t src = x >= s ? x - s : Rect.LastCol + x - s;
      line[x - inner.FirstCol] = src >= 0 && src < BitmapArray.MaxCols ? row[src] : 0;
    }
    std::memcpy(row + inner.FirstCol, line.data(), line.size());
  }
  return GeometryResult::Done;
}

// ---------------------------------------------------------------------------
// Shear

namespace {

struct ShearTangent {
  long double sine, cosine;
};

ShearTangent TangentOf(Real Angle) {
  const Real r = RoundToReal(Angle * 6.283185307179L);
  const long double theta = r / 360;
  return {std::sin(theta), std::cos(theta)};
}

// Floor(f d) for the d = l1 - l0 of a row, where f d is exact in long double,
// taken as (d m) >> 22 with m = Floor(f 2^22): |d m| < 2^30 stays in 32 bits,
// and the shift is a floor. It differs from Floor(f d) only where f d lies
// within 2^-14 of a whole number, so a row uses it after checking it against
// all 511 steps of its table.
constexpr int kStepShift = 22;

__attribute__((always_inline)) inline void ShearRowByProduct(const std::uint8_t* line, std::int32_t m,
                                                             std::int32_t last, std::uint8_t* out) {
  for (std::int32_t x = 1; x <= last; ++x) {
    const std::int32_t l0 = line[x - 1], l1 = line[x];
    out[x] = static_cast<std::uint8_t>(std::clamp(l0 + (((l1 - l0) * m) >> kStepShift), 0, 255));
  }
}

using ShearRow = void (*)(const std::uint8_t*, std::int32_t, std::int32_t, std::uint8_t*);
void ShearRowPortable(const std::uint8_t* line, std::int32_t m, std::int32_t last, std::uint8_t* out) {
  ShearRowByProduct(line, m, last, out);
}
#ifdef GRAVENTA_SSE2
// The same loop compiled for AVX2 and for AVX-512.
__attribute__((target("avx2"))) void ShearRowAvx2(const std::uint8_t* line, std::int32_t m, std::int32_t last,
                                                  std::uint8_t* out) {
  ShearRowByProduct(line, m, last, out);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) void ShearRowAvx512(const std::uint8_t* line, std::int32_t m,
                                                                         std::int32_t last, std::uint8_t* out) {
  ShearRowByProduct(line, m, last, out);
}
#endif

ShearRow ChooseShearRow() {
#ifdef GRAVENTA_SSE2
  if (UseVectors(kAvx512F | kAvx512BW | kAvx512VL)) return ShearRowAvx512;
  if (UseVectors(kAvx2)) return ShearRowAvx2;
#endif
  return ShearRowPortable;
}

}  // namespace

ShearShape ShearWidth(std::int32_t W, std::int32_t H, Real Angle) {
  const ShearTangent t = TangentOf(Angle);
  if (t.cosine == 0) return {true, 0};
  const Real shift = RoundToReal(H * t.sine / t.cosine);
  const long double newW = W + std::trunc(shift + 0.5L);
  if (!std::isfinite(newW) || newW < 1 || DibRowBytes(static_cast<std::uint64_t>(std::min(newW, 1e9L)), 8) > kMaxNewSide) {
    return {true, 0};
  }
  return {false, static_cast<std::int32_t>(newW)};
}

GeometryResult Shear(LargeByteMatrix& BitmapArray, Real Angle, LargeByteMatrix& NewBitmap,
                     const RowProgress& Progress) {
  const std::int32_t W = BitmapArray.MaxCols, H = BitmapArray.MaxRows;
  const ShearShape shape = ShearWidth(W, H, Angle);
  if (shape.Refused) return Fail(NewBitmap, GeometryResult::AngleRefused);
  const std::int32_t newW = shape.NewWidth;
  const auto c = static_cast<std::int32_t>(DibRowBytes(newW, 8));
  if (!MakeMatrix(NewBitmap, c, H)) return Fail(NewBitmap, GeometryResult::NoNewMatrix);
  MatrixLock imageLock(BitmapArray);
  MatrixLock newLock(NewBitmap);
  if (!imageLock || !newLock) return Fail(NewBitmap, GeometryResult::NotLocked);

  const ShearTangent t = TangentOf(Angle);
  const std::int32_t last = std::min(newW, c - 1);  // the last column stored
  const ShearRow shearRow = ChooseShearRow();
  auto shearRows = [&](std::int32_t begin, std::int32_t end) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(newW) + 1);
    std::int16_t steps[511];  // Floor(f d) for d = -255 .. 255
    for (std::int32_t y = begin; y < end; ++y) {
      const Real off = RoundToReal(y * t.sine / t.cosine);
      const long double k = std::trunc(off);
      const Real f = RoundToReal(off - k);
      // The row moved right by k: line[x] = P(x - k, y), 0 left of column k.
      LoadRow(BitmapArray, y, -static_cast<std::int64_t>(k), line.data(), line.size());

      std::uint8_t* out = NewBitmap.RowPtr(y);
      out[0] = 0;
      std::memset(out + last + 1, 0, static_cast<std::size_t>(c - 1 - last));
      // When f is a whole multiple of 2^-48 every product and sum of
      // L0 (1 - f) + L1 f is exact in long double, so the value is L0 + f (L1 -
      // L0) exactly, and its Trunc cut to 0..255 is L0 + Floor(f (L1 - L0)) cut
      // the same way: one small table a row.
      const long double scaled = std::ldexp(f, 48);
      if (scaled == std::trunc(scaled)) {
        for (int d = -255; d <= 255; ++d) steps[d + 255] = static_cast<std::int16_t>(std::floor(f * d));
        const auto m = static_cast<std::int32_t>(std::floor(std::ldexp(f, kStepShift)));
        bool byProduct = true;
        for (int d = -255; d <= 255; ++d) byProduct &= ((d * m) >> kStepShift) == steps[d + 255];
        if (byProduct) {
          shearRow(line.data(), m, last, out);
          continue;
        }
        for (std::int32_t x = 1; x <= last; ++x) {
          const int l0 = line[x - 1], l1 = line[x];
          out[x] = static_cast<std::uint8_t>(std::clamp(l0 + steps[l1 - l0 + 255], 0, 255));
        }
      } else {
        const long double g = 1 - f;
        for (std::int32_t x = 1; x <= last; ++x) {
          out[x] = static_cast<std::uint8_t>(std::clamp(std::trunc(line[x - 1] * g + line[x] * f), 0.0L, 255.0L));
        }
      }
    }
  };
  if (!ForEachRunOfRows(H, c, Progress, shearRows)) return Fail(NewBitmap, GeometryResult::Cancelled);
  if (Progress && !Progress(H)) return Fail(NewBitmap, GeometryResult::Cancelled);
  return GeometryResult::Done;
}

// ---------------------------------------------------------------------------
// Cut-out

GeometryResult CutOut(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, LargeByteMatrix& NewBitmap) {
  const std::int32_t selW = SpanOf(Rect.FirstCol, Rect.LastCol);
  const std::int32_t selH = SpanOf(Rect.FirstRow, Rect.LastRow);
  const auto c = static_cast<std::int64_t>(DibRowBytes(selW, 8));
  if (!MakeMatrix(NewBitmap, c, selH)) return Fail(NewBitmap, GeometryResult::NoNewMatrix);
  MatrixLock imageLock(BitmapArray);
  MatrixLock newLock(NewBitmap);
  if (!imageLock || !newLock) return Fail(NewBitmap, GeometryResult::NotLocked);
  // A window given last bound first copies nothing.
  const bool copies = Rect.FirstCol <= Rect.LastCol && Rect.FirstRow <= Rect.LastRow;
  for (std::int32_t y = 0; y < selH; ++y) {
    std::uint8_t* out = NewBitmap.RowPtr(y);
    if (copies) {
      LoadRow(BitmapArray, std::int64_t{Rect.FirstRow} + y, Rect.FirstCol, out, static_cast<std::size_t>(selW));
      std::memset(out + selW, 0, static_cast<std::size_t>(c - selW));
    } else {
      std::memset(out, 0, static_cast<std::size_t>(c));
    }
  }
  return GeometryResult::Done;
}

}  // namespace kernels
