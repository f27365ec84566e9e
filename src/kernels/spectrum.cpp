#include "kernels/spectrum.h"

#include <algorithm>
#include <cmath>

#include "kernels/vector_paths.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_X86_64 1
#endif

// Every result here must come out the same whichever path computes it, so no
// product may be fused into an add: the library is built with
// -ffp-contract=off, and the vector paths use separate multiplies and adds.

namespace kernels {

namespace {

constexpr double kTwoPi = 6.283185307179;
constexpr int kSide = 256;
constexpr int kLog2Side = 8;
constexpr int kLanes = 8;  // lines transformed side by side

std::uint32_t BitRev(std::uint32_t a, int M) {
  std::uint32_t r = 0;
  for (int k = 0; k < M; ++k) {
    r = r * 2 + (a & 1);
    a /= 2;
  }
  return r;
}

// The butterflies of the group starting at g = 2 l m use the twiddle of
// w = BitRev(i div l) = BitRev(2 m) for every i of the group: one cos and sin
// per group, the same in every stage.
struct Twiddles {
  double c[kSide / 2];
  double s[kSide / 2];

  Twiddles(std::uint16_t N, std::uint16_t M, bool Forward) {
    const double theta = (Forward ? 1.0 : -1.0) * kTwoPi / N;
    for (std::uint32_t m = 0; m < N / 2u; ++m) {
      const double phi = theta * BitRev(2 * m, M);
      c[m] = std::cos(phi);
      s[m] = std::sin(phi);
    }
  }
};

const Twiddles& SpectrumTwiddles() {
  static const Twiddles t(kSide, kLog2Side, true);
  return t;
}

struct BitReversal {
  std::uint8_t of[kSide];
  BitReversal() {
    for (int i = 0; i < kSide; ++i) of[i] = static_cast<std::uint8_t>(BitRev(i, kLog2Side));
  }
};

const BitReversal& Reversal() {
  static const BitReversal r;
  return r;
}

// ---------------------------------------------------------------------------
// Eight 256-point lines at once, element n of line k at [n][k]. Every lane
// goes through exactly the operations FFT applies to one line; the result is
// left in bit-reversed order.

struct alignas(64) Lines {
  float re[kSide][kLanes];
  float im[kSide][kLanes];
};

void TransformLinesPortable(Lines& L, const Twiddles& tw) {
  for (int l = kSide / 2; l >= 1; l /= 2) {
    for (int g = 0, m = 0; g < kSide; g += 2 * l, ++m) {
      const double c = tw.c[m], sn = tw.s[m];
      for (int i = g; i < g + l; ++i) {
        for (int k = 0; k < kLanes; ++k) {
          const double xr = L.re[i + l][k], xi = L.im[i + l][k];
          const double tr = xr * c + xi * sn;
          const double ti = xi * c - xr * sn;
          const double ar = L.re[i][k], ai = L.im[i][k];
          L.re[i + l][k] = static_cast<float>(ar - tr);
          L.im[i + l][k] = static_cast<float>(ai - ti);
          L.re[i][k] = static_cast<float>(ar + tr);
          L.im[i][k] = static_cast<float>(ai + ti);
        }
      }
    }
  }
}

#ifdef GRAVENTA_X86_64

// The masked forms: the plain ones start from an undefined vector that GCC 12
// warns about.
__attribute__((target("avx512f"))) inline __m512d Widen(__m256 x) { return _mm512_maskz_cvtps_pd(0xFF, x); }
__attribute__((target("avx512f"))) inline __m256 Narrow(__m512d x) { return _mm512_maskz_cvtpd_ps(0xFF, x); }

__attribute__((target("avx512f"))) void TransformLinesAvx512(Lines& L, const Twiddles& tw) {
  for (int l = kSide / 2; l >= 1; l /= 2) {
    for (int g = 0, m = 0; g < kSide; g += 2 * l, ++m) {
      const __m512d c = _mm512_set1_pd(tw.c[m]);
      const __m512d sn = _mm512_set1_pd(tw.s[m]);
      for (int i = g; i < g + l; ++i) {
        const __m512d xr = Widen(_mm256_load_ps(L.re[i + l]));
        const __m512d xi = Widen(_mm256_load_ps(L.im[i + l]));
        const __m512d ar = Widen(_mm256_load_ps(L.re[i]));
        const __m512d ai = Widen(_mm256_load_ps(L.im[i]));
        const __m512d tr = _mm512_add_pd(_mm512_mul_pd(xr, c), _mm512_mul_pd(xi, sn));
        const __m512d ti = _mm512_sub_pd(_mm512_mul_pd(xi, c), _mm512_mul_pd(xr, sn));
        _mm256_store_ps(L.re[i + l], Narrow(_mm512_sub_pd(ar, tr)));
        _mm256_store_ps(L.im[i + l], Narrow(_mm512_sub_pd(ai, ti)));
        _mm256_store_ps(L.re[i], Narrow(_mm512_add_pd(ar, tr)));
        _mm256_store_ps(L.im[i], Narrow(_mm512_add_pd(ai, ti)));
      }
    }
  }
}

bool ProcessorHasAvx512f() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

#else

void TransformLinesAvx512(Lines& L, const Twiddles& tw) { TransformLinesPortable(L, tw); }
bool ProcessorHasAvx512f() { return false; }

#endif

void TransformLines(Lines& L, const Twiddles& tw) {
  if (VectorPathsEnabled() && ProcessorHasAvx512f()) {
    TransformLinesAvx512(L, tw);
  } else {
    TransformLinesPortable(L, tw);
  }
}

}  // namespace

bool FFT(SingleArray& Re, SingleArray& Im, std::uint16_t N, std::uint16_t M, bool Forward) {
  if (M > kLog2Side || N != (1u << M)) return false;
  const Twiddles tw(N, M, Forward);
  for (std::uint32_t l = N / 2u; l >= 1; l /= 2) {
    for (std::uint32_t g = 0, m = 0; g < N; g += 2 * l, ++m) {
      const double c = tw.c[m], sn = tw.s[m];
      for (std::uint32_t i = g; i < g + l; ++i) {
        const double tr = static_cast<double>(Re[i + l]) * c + static_cast<double>(Im[i + l]) * sn;
        const double ti = static_cast<double>(Im[i + l]) * c - static_cast<double>(Re[i + l]) * sn;
        const double ar = Re[i], ai = Im[i];
        Re[i + l] = static_cast<float>(ar - tr);
        Im[i + l] = static_cast<float>(ai - ti);
        Re[i] = static_cast<float>(ar + tr);
        Im[i] = static_cast<float>(ai + ti);
      }
    }
  }
  for (std::uint32_t i = 0; i < N; ++i) {
    const std::uint32_t j = BitRev(i, M);
    if (j > i) {
      std::swap(Re[i], Re[j]);
      std::swap(Im[i], Im[j]);
    }
  }
  return true;
}

SpectrumResult PowerSpectrum(LargeByteMatrix& BitmapArray, const TPixelRect& Rect,
                             const SpectrumProgress& Progress) {
  std::uint8_t low, high;
  long double average;
  BitmapArray.Stats(Rect, low, high, average);

  // Re and Im hold the row transforms at (k, r); the column pass leaves
  // ln(|F| + 1) in Re in place of each column it has read.
  LargeSingleMatrix Re, Im;
  if (!Re.Init(kSide, kSide) || !Im.Init(kSide, kSide)) return SpectrumResult::NoScratch;
  MatrixLock imageLock(BitmapArray);
  MatrixLock reLock(Re);
  MatrixLock imLock(Im);
  if (!imageLock) return SpectrumResult::NotLocked;
  if (!reLock || !imLock) return SpectrumResult::NoScratch;

  // sign x (P - Average) rounded to a single, for both signs and every level.
  float value[2][256];
  for (int g = 0; g < 256; ++g) {
    value[0][g] = static_cast<float>(g - average);
    value[1][g] = static_cast<float>(-(g - average));
  }
  const Twiddles& tw = SpectrumTwiddles();
  const std::uint8_t* rev = Reversal().of;
  Lines L;

  // Row pass: eight rows at a time.
  const std::int32_t firstCol = Rect.FirstCol, firstRow = Rect.FirstRow;
  const std::int32_t inCols = std::clamp<std::int32_t>(BitmapArray.MaxCols - firstCol, 0, kSide);
  for (int r0 = 0; r0 < kSide; r0 += kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      const int r = r0 + k;
      if (Progress.Row) Progress.Row(firstRow + r);
      const std::int32_t y = firstRow + r;
      const std::uint8_t* row = y < BitmapArray.MaxRows ? BitmapArray.RowPtr(y) + firstCol : nullptr;
      const std::int32_t inside = row ? inCols : 0;
      for (int x = 0; x < kSide; ++x) {
        L.re[x][k] = value[(x + r) & 1][x < inside ? row[x] : 0];
        L.im[x][k] = 0.0f;
      }
    }
    TransformLines(L, tw);
    for (int k = 0; k < kLanes; ++k) {
      float* re = Re.RowPtr(r0 + k);
      float* im = Im.RowPtr(r0 + k);
      for (int x = 0; x < kSide; ++x) {
        re[x] = L.re[rev[x]][k];
        im[x] = L.im[rev[x]][k];
      }
    }
  }

  // Column pass: eight neighbouring columns at a time, read along the rows.
  float max = -100.0f;
  for (int c0 = 0; c0 < kSide; c0 += kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      if (Progress.Column) Progress.Column(c0 + k);
    }
    for (int r = 0; r < kSide; ++r) {
      std::copy_n(Re.RowPtr(r) + c0, kLanes, L.re[r]);
      std::copy_n(Im.RowPtr(r) + c0, kLanes, L.im[r]);
    }
    TransformLines(L, tw);
    for (int r = 0; r < kSide; ++r) {
      float* out = Re.RowPtr(r) + c0;
      for (int k = 0; k < kLanes; ++k) {
        const double a = L.re[rev[r]][k], b = L.im[rev[r]][k];
        const float p = static_cast<float>(std::log(std::sqrt(a * a + b * b) + 1.0));
        max = std::max(max, p);
        out[k] = p;
      }
    }
  }

  // ln(|F| + 1) is 0 only where |F| is: when the largest is 0, all are, and
  // the corner becomes 0 without a scale to divide by.
  const float scale = max > 0 ? static_cast<float>(255.0 / max) : 0.0f;
  const std::int32_t outRows = std::min<std::int32_t>(BitmapArray.MaxRows, kSide);
  const std::int32_t outCols = std::min<std::int32_t>(BitmapArray.MaxCols, kSide);
  for (std::int32_t r = 0; r < outRows; ++r) {
    const float* p = Re.RowPtr(r);
    std::uint8_t* out = BitmapArray.RowPtr(r);
    for (std::int32_t c = 0; c < outCols; ++c) {
      out[c] = static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(p[c]) * static_cast<double>(scale)));
    }
  }
  return SpectrumResult::Done;
}

}  // namespace kernels
