#include "kernels/fft.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "kernels/two_threads.h"
#include "matrix/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_X86_64 1
#endif

// Every result here must come out the same whichever path computes it, so no
// product may be fused into an add: the library is built with
// -ffp-contract=off, and the vector paths use separate multiplies and adds
// (a fused step by 1 or -1, whose product is exact, is an add). The
// logarithms alone fuse freely: they are worked to a few units of a double
// and checked against the single they round to.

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

// Row r0 + k of Re and Im takes lane k of the lines, in natural order.
void StoreRowsPortable(const Lines& L, const std::uint8_t* rev, float* re[kLanes], float* im[kLanes]) {
  for (int k = 0; k < kLanes; ++k) {
    for (int x = 0; x < kSide; ++x) {
      re[k][x] = L.re[rev[x]][k];
      im[k][x] = L.im[rev[x]][k];
    }
  }
}

// Lane k of the lines takes row r0 + k of the block: the level of each
// pixel of bytes[k] (256 of them) through value, the table of the signed
// levels less the mean, whose upper half serves the pixels of odd x + r.
void LoadRowsPortable(Lines& L, const std::uint8_t* const bytes[kLanes], int r0, const float* value) {
  for (int k = 0; k < kLanes; ++k) {
    for (int x = 0; x < kSide; ++x) L.re[x][k] = value[((x + r0 + k) & 1) * 256 + bytes[k][x]];
  }
  std::fill_n(&L.im[0][0], kSide * kLanes, 0.0f);
}

// ln(|F| + 1) of every element of the lines, in natural order, into out[r]
// (eight neighbouring columns of row r); answers the largest of them and max.
float LogMagnitudesPortable(const Lines& L, const std::uint8_t* rev, float* out[kSide], float max) {
  for (int r = 0; r < kSide; ++r) {
    for (int k = 0; k < kLanes; ++k) {
      const double a = L.re[rev[r]][k], b = L.im[rev[r]][k];
      const float p = static_cast<float>(std::log(std::sqrt(a * a + b * b) + 1.0));
      max = std::max(max, p);
      out[r][k] = p;
    }
  }
  return max;
}

// The levels p[c] scale, truncated, of n values.
void ScaleToBytesPortable(const float* p, double scale, std::uint8_t* out, int n) {
  for (int c = 0; c < n; ++c) out[c] = static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(p[c]) * scale));
}

#ifdef GRAVENTA_X86_64

// The masked forms: the plain ones start from an undefined vector that GCC 12
// warns about.
__attribute__((target("avx512f"))) inline __m512d Widen(__m256 x) { return _mm512_maskz_cvtps_pd(0xFF, x); }
__attribute__((target("avx512f"))) inline __m256 Narrow(__m512d x) { return _mm512_maskz_cvtpd_ps(0xFF, x); }

// The first group of every stage has the twiddle cos 0 = 1, sin 0 = 0: its
// butterflies are a plain sum and difference. Worked in double and rounded to
// a single, a sum or difference of two singles is the single sum or
// difference (a double carries more than twice a single's precision, so the
// second rounding never moves the first), and a product by 1 or 0 is exact:
// that group is worked in singles, with no widening. (Only the sign of a zero
// may differ, and no magnitude depends on it.)
__attribute__((target("avx2"))) inline void FirstGroup(Lines& L, int l) {
  for (int i = 0; i < l; ++i) {
    const __m256 xr = _mm256_load_ps(L.re[i + l]), xi = _mm256_load_ps(L.im[i + l]);
    const __m256 ar = _mm256_load_ps(L.re[i]), ai = _mm256_load_ps(L.im[i]);
    _mm256_store_ps(L.re[i + l], _mm256_sub_ps(ar, xr));
    _mm256_store_ps(L.im[i + l], _mm256_sub_ps(ai, xi));
    _mm256_store_ps(L.re[i], _mm256_add_ps(ar, xr));
    _mm256_store_ps(L.im[i], _mm256_add_ps(ai, xi));
  }
}

__attribute__((target("avx512f"))) void TransformLinesAvx512(Lines& L, const Twiddles& tw) {
  for (int l = kSide / 2; l >= 1; l /= 2) {
    FirstGroup(L, l);
    for (int g = 2 * l, m = 1; g < kSide; g += 2 * l, ++m) {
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

// a + b and a - b as fused multiply-adds of b by 1 and -1: the product is
// exact, so each is rounded once, to the bits of the plain sum and
// difference (zeros' signs too). Issued as multiply-adds they spread over
// more of the processor's units: the AVX2 butterflies ran about a tenth
// faster so on Zen 4 (the AVX-512 ones gained nothing).
__attribute__((target("avx2,fma"))) inline __m256d Sum(__m256d a, __m256d b) {
  return _mm256_fmadd_pd(b, _mm256_set1_pd(1.0), a);
}
__attribute__((target("avx2,fma"))) inline __m256d Difference(__m256d a, __m256d b) {
  return _mm256_fmadd_pd(b, _mm256_set1_pd(-1.0), a);
}

// The same butterflies four lanes at a time, each line's eight lanes in two
// halves.
__attribute__((target("avx2,fma"))) void TransformLinesAvx2(Lines& L, const Twiddles& tw) {
  for (int l = kSide / 2; l >= 1; l /= 2) {
    FirstGroup(L, l);
    for (int g = 2 * l, m = 1; g < kSide; g += 2 * l, ++m) {
      const __m256d c = _mm256_set1_pd(tw.c[m]);
      const __m256d sn = _mm256_set1_pd(tw.s[m]);
      for (int i = g; i < g + l; ++i) {
        for (int h = 0; h < kLanes; h += 4) {
          const __m256d xr = _mm256_cvtps_pd(_mm_load_ps(L.re[i + l] + h));
          const __m256d xi = _mm256_cvtps_pd(_mm_load_ps(L.im[i + l] + h));
          const __m256d ar = _mm256_cvtps_pd(_mm_load_ps(L.re[i] + h));
          const __m256d ai = _mm256_cvtps_pd(_mm_load_ps(L.im[i] + h));
          const __m256d tr = _mm256_add_pd(_mm256_mul_pd(xr, c), _mm256_mul_pd(xi, sn));
          const __m256d ti = _mm256_sub_pd(_mm256_mul_pd(xi, c), _mm256_mul_pd(xr, sn));
          _mm_store_ps(L.re[i + l] + h, _mm256_cvtpd_ps(Difference(ar, tr)));
          _mm_store_ps(L.im[i + l] + h, _mm256_cvtpd_ps(Difference(ai, ti)));
          _mm_store_ps(L.re[i] + h, _mm256_cvtpd_ps(Sum(ar, tr)));
          _mm_store_ps(L.im[i] + h, _mm256_cvtpd_ps(Sum(ai, ti)));
        }
      }
    }
  }
}

__attribute__((target("avx2"))) void Transpose8(__m256 (&v)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
  const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
  const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
  const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight by eight blocks turned over: pure moves, the same bits.
__attribute__((target("avx2"))) void StoreRowsAvx2(const Lines& L, const std::uint8_t* rev, float* re[kLanes],
                                                   float* im[kLanes]) {
  for (int x = 0; x < kSide; x += kLanes) {
    __m256 a[8], b[8];
    for (int j = 0; j < kLanes; ++j) {
      a[j] = _mm256_load_ps(L.re[rev[x + j]]);
      b[j] = _mm256_load_ps(L.im[rev[x + j]]);
    }
    Transpose8(a);
    Transpose8(b);
    for (int k = 0; k < kLanes; ++k) {
      _mm256_storeu_ps(re[k] + x, a[k]);
      _mm256_storeu_ps(im[k] + x, b[k]);
    }
  }
}

// Eight pixels of each row gathered from the table, then turned over so that
// each pixel lands in its row's lane.
__attribute__((target("avx2"))) void LoadRowsAvx2(Lines& L, const std::uint8_t* const bytes[kLanes], int r0,
                                                  const float* value) {
  const __m256i evenRow = _mm256_setr_epi32(0, 256, 0, 256, 0, 256, 0, 256);
  const __m256i oddRow = _mm256_setr_epi32(256, 0, 256, 0, 256, 0, 256, 0);
  for (int x = 0; x < kSide; x += kLanes) {
    __m256 v[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      const __m256i levels = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes[k] + x)));
      v[k] = _mm256_i32gather_ps(value, _mm256_add_epi32(levels, ((r0 + k) & 1) ? oddRow : evenRow), 4);
    }
    Transpose8(v);
    for (int j = 0; j < kLanes; ++j) _mm256_store_ps(L.re[x + j], v[j]);
  }
  std::fill_n(&L.im[0][0], kSide * kLanes, 0.0f);
}

// ln x for x >= 1, within a few units in the last place of a double: x =
// 2^k m with m in [0.75, 1.5], ln m = 2 atanh s with s = (m - 1) / (m + 1),
// |s| <= 0.2, the series taken to s^23. Of two rows at once, each step taken
// for both before the next, so that their chains of dependent steps overlap.
__attribute__((target("avx512f"))) inline void LnAtLeastOne(const __m512d (&x)[2], __m512d (&ln)[2]) {
  const __m512d one = _mm512_set1_pd(1.0);
  __m512d k[2], s[2], z[2], z2[2], z4[2], z8[2];
  for (int h = 0; h < 2; ++h) {
    k[h] = _mm512_maskz_getexp_pd(0xFF, _mm512_mul_pd(x[h], _mm512_set1_pd(4.0 / 3.0)));
    const __m512d m = _mm512_maskz_scalef_pd(0xFF, x[h], _mm512_sub_pd(_mm512_setzero_pd(), k[h]));
    // 1 / (m + 1) from the 14-bit estimate by two Newton steps, within an
    // ulp or two: cheaper than a division.
    const __m512d d = _mm512_add_pd(m, one);
    __m512d inv = _mm512_maskz_rcp14_pd(0xFF, d);
    for (int step = 0; step < 2; ++step) inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
    s[h] = _mm512_mul_pd(_mm512_sub_pd(m, one), inv);
  }
  // The series 1 + z / 3 + ... + z^11 / 23 in Estrin's order: a chain of
  // four dependent steps rather than eleven. Its terms are all positive, so
  // no order loses accuracy to cancellation.
  for (int h = 0; h < 2; ++h) z[h] = _mm512_mul_pd(s[h], s[h]);
  for (int h = 0; h < 2; ++h) z2[h] = _mm512_mul_pd(z[h], z[h]);
  for (int h = 0; h < 2; ++h) z4[h] = _mm512_mul_pd(z2[h], z2[h]);
  for (int h = 0; h < 2; ++h) z8[h] = _mm512_mul_pd(z4[h], z4[h]);
  __m512d pair[6][2];
  for (int j = 0; j < 6; ++j) {
    for (int h = 0; h < 2; ++h) {
      pair[j][h] = _mm512_fmadd_pd(_mm512_set1_pd(1.0 / (4 * j + 3)), z[h], _mm512_set1_pd(1.0 / (4 * j + 1)));
    }
  }
  const __m512d ln2Hi = _mm512_set1_pd(6.93147180369123816490e-01);  // k ln2Hi is exact
  const __m512d ln2Lo = _mm512_set1_pd(1.90821492927058770002e-10);
  for (int h = 0; h < 2; ++h) {
    const __m512d quad0 = _mm512_fmadd_pd(pair[1][h], z2[h], pair[0][h]);
    const __m512d quad1 = _mm512_fmadd_pd(pair[3][h], z2[h], pair[2][h]);
    const __m512d quad2 = _mm512_fmadd_pd(pair[5][h], z2[h], pair[4][h]);
    const __m512d poly = _mm512_fmadd_pd(quad2, z8[h], _mm512_fmadd_pd(quad1, z4[h], quad0));
    const __m512d lnm = _mm512_mul_pd(_mm512_add_pd(s[h], s[h]), poly);
    ln[h] = _mm512_fmadd_pd(k[h], ln2Hi, _mm512_fmadd_pd(k[h], ln2Lo, lnm));
  }
}

// The single that std::log(x) rounds to is the single LnAtLeastOne(x) rounds
// to unless the latter lies near a point halfway between two singles: both
// are within a few units of a double of the true logarithm, and a double has
// 2^29 units between two singles. Lanes within 4096 units of halfway, about
// one in 65000, are worked again with std::log.
__attribute__((target("avx512f"))) float LogMagnitudesAvx512(const Lines& L, const std::uint8_t* rev,
                                                             float* out[kSide], float max) {
  const __m512i lowBits = _mm512_set1_epi64((std::int64_t{1} << 29) - 1);
  const __m512i halfway = _mm512_set1_epi64(std::int64_t{1} << 28);
  const __m512i near = _mm512_set1_epi64(4096);
  __m256 top = _mm256_set1_ps(max);
  for (int r = 0; r < kSide; r += 2) {
    __m512d x[2], ln[2];
    for (int h = 0; h < 2; ++h) {
      const __m512d a = Widen(_mm256_load_ps(L.re[rev[r + h]]));
      const __m512d b = Widen(_mm256_load_ps(L.im[rev[r + h]]));
      x[h] = _mm512_add_pd(_mm512_maskz_sqrt_pd(0xFF, _mm512_add_pd(_mm512_mul_pd(a, a), _mm512_mul_pd(b, b))),
                           _mm512_set1_pd(1.0));
    }
    LnAtLeastOne(x, ln);
    for (int h = 0; h < 2; ++h) {
      __m256 p = Narrow(ln[h]);
      const __m512i low = _mm512_and_si512(_mm512_castpd_si512(ln[h]), lowBits);
      const __mmask8 doubtful =
          _mm512_cmple_epi64_mask(_mm512_maskz_abs_epi64(0xFF, _mm512_sub_epi64(low, halfway)), near);
      if (doubtful != 0) {
        alignas(64) double xs[kLanes];
        alignas(32) float ps[kLanes];
        _mm512_store_pd(xs, x[h]);
        _mm256_store_ps(ps, p);
        for (int k = 0; k < kLanes; ++k) {
          if (doubtful & (1u << k)) ps[k] = static_cast<float>(std::log(xs[k]));
        }
        p = _mm256_load_ps(ps);
      }
      top = _mm256_max_ps(top, p);
      _mm256_storeu_ps(out[r + h], p);
    }
  }
  alignas(32) float lanes[kLanes];
  _mm256_store_ps(lanes, top);
  return *std::max_element(lanes, lanes + kLanes);
}

// The same logarithm in AVX2, of the two halves of a row, each step taken
// for both before the next so that their chains overlap. AVX2 has no
// getexp, scalef or rcp14: k and 2^-k come from the exponent bits of x 4/3
// (x >= 1 is normal and positive), and 1 / (m + 1) is a division.
__attribute__((target("avx2,fma"))) inline void LnAtLeastOneAvx2(const __m256d (&x)[2], __m256d (&ln)[2]) {
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d k[2], s[2], z[2], z2[2], z4[2], z8[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i exponent = _mm256_srli_epi64(_mm256_castpd_si256(_mm256_mul_pd(x[h], _mm256_set1_pd(4.0 / 3.0))), 52);
    // 2^52 + e, less 2^52 + 1023: the unbiased exponent as a double.
    k[h] = _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(exponent), _mm256_set1_pd(0x1p52)),
                         _mm256_set1_pd(0x1p52 + 1023));
    const __m256i twoToMinusK = _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(2 * 1023), exponent), 52);
    const __m256d m = _mm256_mul_pd(x[h], _mm256_castsi256_pd(twoToMinusK));
    s[h] = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
  }
  for (int h = 0; h < 2; ++h) z[h] = _mm256_mul_pd(s[h], s[h]);
  for (int h = 0; h < 2; ++h) z2[h] = _mm256_mul_pd(z[h], z[h]);
  for (int h = 0; h < 2; ++h) z4[h] = _mm256_mul_pd(z2[h], z2[h]);
  for (int h = 0; h < 2; ++h) z8[h] = _mm256_mul_pd(z4[h], z4[h]);
  __m256d pair[6][2];
  for (int j = 0; j < 6; ++j) {
    for (int h = 0; h < 2; ++h) {
      pair[j][h] = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / (4 * j + 3)), z[h], _mm256_set1_pd(1.0 / (4 * j + 1)));
    }
  }
  const __m256d ln2Hi = _mm256_set1_pd(6.93147180369123816490e-01);  // k ln2Hi is exact
  const __m256d ln2Lo = _mm256_set1_pd(1.90821492927058770002e-10);
  for (int h = 0; h < 2; ++h) {
    const __m256d quad0 = _mm256_fmadd_pd(pair[1][h], z2[h], pair[0][h]);
    const __m256d quad1 = _mm256_fmadd_pd(pair[3][h], z2[h], pair[2][h]);
    const __m256d quad2 = _mm256_fmadd_pd(pair[5][h], z2[h], pair[4][h]);
    const __m256d poly = _mm256_fmadd_pd(quad2, z8[h], _mm256_fmadd_pd(quad1, z4[h], quad0));
    const __m256d lnm = _mm256_mul_pd(_mm256_add_pd(s[h], s[h]), poly);
    ln[h] = _mm256_fmadd_pd(k[h], ln2Hi, _mm256_fmadd_pd(k[h], ln2Lo, lnm));
  }
}

// LogMagnitudesAvx512 in two halves of four lanes, doubting the same lanes.
__attribute__((target("avx2,fma"))) float LogMagnitudesAvx2(const Lines& L, const std::uint8_t* rev, float* out[kSide],
                                                        float max) {
  const __m256i lowBits = _mm256_set1_epi64x((std::int64_t{1} << 29) - 1);
  const __m256i belowHalfway = _mm256_set1_epi64x((std::int64_t{1} << 28) - 4096);
  const __m256i span = _mm256_set1_epi64x(2 * 4096);
  __m128 top = _mm_set1_ps(max);
  for (int r = 0; r < kSide; ++r) {
    __m256d x[2], ln[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d a = _mm256_cvtps_pd(_mm_load_ps(L.re[rev[r]] + 4 * h));
      const __m256d b = _mm256_cvtps_pd(_mm_load_ps(L.im[rev[r]] + 4 * h));
      x[h] = _mm256_add_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b))), _mm256_set1_pd(1.0));
    }
    LnAtLeastOneAvx2(x, ln);
    for (int h = 0; h < 2; ++h) {
      __m128 p = _mm256_cvtpd_ps(ln[h]);
      // Doubtful where 0 <= low - (halfway - 4096) <= 8192.
      const __m256i fromBelow = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(ln[h]), lowBits), belowHalfway);
      const __m256i outside =
          _mm256_or_si256(_mm256_cmpgt_epi64(fromBelow, span), _mm256_cmpgt_epi64(_mm256_setzero_si256(), fromBelow));
      const int doubtful = ~_mm256_movemask_pd(_mm256_castsi256_pd(outside)) & 0xF;
      if (doubtful != 0) {
        alignas(32) double xs[4];
        alignas(16) float ps[4];
        _mm256_store_pd(xs, x[h]);
        _mm_store_ps(ps, p);
        for (int k = 0; k < 4; ++k) {
          if (doubtful & (1 << k)) ps[k] = static_cast<float>(std::log(xs[k]));
        }
        p = _mm_load_ps(ps);
      }
      top = _mm_max_ps(top, p);
      _mm_storeu_ps(out[r] + 4 * h, p);
    }
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, top);
  return *std::max_element(lanes, lanes + 4);
}

// Sixteen values at a time: a product of two singles is exact in a double,
// so each truncates to the portable loop's level (0..255, as no value
// exceeds the largest).
__attribute__((target("avx2"))) void ScaleToBytesAvx2(const float* p, double scale, std::uint8_t* out, int n) {
  const __m256d s = _mm256_set1_pd(scale);
  int c = 0;
  for (; c + 16 <= n; c += 16) {
    __m128i q[4];
    for (int j = 0; j < 4; ++j) q[j] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + c + 4 * j)), s));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), bytes);
  }
  ScaleToBytesPortable(p + c, scale, out + c, n - c);
}

#else

void TransformLinesAvx512(Lines& L, const Twiddles& tw) { TransformLinesPortable(L, tw); }
void StoreRowsAvx2(const Lines& L, const std::uint8_t* rev, float* re[kLanes], float* im[kLanes]) {
  StoreRowsPortable(L, rev, re, im);
}
void LoadRowsAvx2(Lines& L, const std::uint8_t* const bytes[kLanes], int r0, const float* value) {
  LoadRowsPortable(L, bytes, r0, value);
}
void TransformLinesAvx2(Lines& L, const Twiddles& tw) { TransformLinesPortable(L, tw); }
float LogMagnitudesAvx512(const Lines& L, const std::uint8_t* rev, float* out[kSide], float max) {
  return LogMagnitudesPortable(L, rev, out, max);
}
float LogMagnitudesAvx2(const Lines& L, const std::uint8_t* rev, float* out[kSide], float max) {
  return LogMagnitudesPortable(L, rev, out, max);
}
void ScaleToBytesAvx2(const float* p, double scale, std::uint8_t* out, int n) { ScaleToBytesPortable(p, scale, out, n); }

#endif

// The planes of row transforms a spectrum works in, kept by each thread for
// its next spectrum: fresh ones came as new pages, each mapped and cleared on
// first touch, which cost a sixth of the spectrum's time. Every element is
// written before it is read. Null when they cannot be had.
struct ScratchPlanes {
  LargeSingleMatrix Re, Im;
};

ScratchPlanes* ThisThreadsPlanes() {
  thread_local ScratchPlanes planes;
  for (LargeSingleMatrix* plane : {&planes.Re, &planes.Im}) {
    if (!plane->HasBlock() && !plane->Init(kSide, kSide)) return nullptr;
  }
  return &planes;
}

// The transforms and logarithms in AVX-512 or AVX2 with FMA, the loads,
// stores and scaling around them in AVX2.
void TransformLines(Lines& L, const Twiddles& tw) {
  if (UseVectors(kAvx512F)) {
    TransformLinesAvx512(L, tw);
  } else if (UseVectors(kAvx2 | kFma)) {
    TransformLinesAvx2(L, tw);
  } else {
    TransformLinesPortable(L, tw);
  }
}

float LogMagnitudes(const Lines& L, const std::uint8_t* rev, float* out[kSide], float max) {
  if (UseVectors(kAvx512F)) return LogMagnitudesAvx512(L, rev, out, max);
  if (UseVectors(kAvx2 | kFma)) return LogMagnitudesAvx2(L, rev, out, max);
  return LogMagnitudesPortable(L, rev, out, max);
}

void StoreRows(const Lines& L, const std::uint8_t* rev, float* re[kLanes], float* im[kLanes]) {
  if (UseVectors(kAvx2)) {
    StoreRowsAvx2(L, rev, re, im);
  } else {
    StoreRowsPortable(L, rev, re, im);
  }
}

void LoadRows(Lines& L, const std::uint8_t* const bytes[kLanes], int r0, const float* value) {
  if (UseVectors(kAvx2)) {
    LoadRowsAvx2(L, bytes, r0, value);
  } else {
    LoadRowsPortable(L, bytes, r0, value);
  }
}

void ScaleToBytes(const float* p, double scale, std::uint8_t* out, int n) {
  if (UseVectors(kAvx2)) {
    ScaleToBytesAvx2(p, scale, out, n);
  } else {
    ScaleToBytesPortable(p, scale, out, n);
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
  ScratchPlanes* planes = ThisThreadsPlanes();
  if (planes == nullptr) return SpectrumResult::NoScratch;
  LargeSingleMatrix& Re = planes->Re;
  LargeSingleMatrix& Im = planes->Im;
  MatrixLock imageLock(BitmapArray);
  MatrixLock reLock(Re);
  MatrixLock imLock(Im);
  if (!imageLock) return SpectrumResult::NotLocked;
  if (!reLock || !imLock) return SpectrumResult::NoScratch;

  // sign x (P - Average) rounded to a single, for every level and both signs:
  // + where x + y is even, - where it is odd.
  float value[2 * 256];
  for (int g = 0; g < 256; ++g) {
    value[g] = static_cast<float>(g - average);
    value[256 + g] = static_cast<float>(-(g - average));
  }
  const Twiddles& tw = SpectrumTwiddles();
  const std::uint8_t* rev = Reversal().of;

  // Both passes go eight lines at a time, and the lines of a pass do not
  // depend on each other: a second thread takes the upper half of them. The
  // progress is told on the calling thread only, in order: its own lines as
  // it reaches them, the other thread's after them. Once it asks to stop,
  // the calling thread's lines end and the image is left as it was.
  const std::thread::id caller = std::this_thread::get_id();
  std::int32_t told = 0;
  bool stopped = false;
  auto tell = [&](const RowProgress& progress, std::int32_t base, std::int32_t upTo) {
    for (; told < upTo && !stopped; ++told) {
      if (progress && !progress(base + told)) stopped = true;
    }
    return !stopped;
  };

  // Row pass: eight rows at a time.
  const std::int32_t firstCol = Rect.FirstCol, firstRow = Rect.FirstRow;
  const std::int32_t inCols = std::clamp<std::int32_t>(BitmapArray.MaxCols - firstCol, 0, kSide);
  SplitInTwo(kSide, 0, kLanes, [&](std::int64_t begin, std::int64_t end) {
    const bool here = std::this_thread::get_id() == caller;
    Lines L;
    std::uint8_t edge[kLanes][kSide];
    for (auto r0 = static_cast<int>(begin); r0 < end; r0 += kLanes) {
      if (here && !tell(Progress.Row, firstRow, r0 + kLanes)) break;
      // Rows wholly inside the matrix are read where they are; the others
      // through a copy whose pixels outside it read 0.
      const std::uint8_t* bytes[kLanes];
      for (int k = 0; k < kLanes; ++k) {
        const std::int32_t y = firstRow + r0 + k;
        const std::int32_t inside = y < BitmapArray.MaxRows ? inCols : 0;
        if (inside == kSide) {
          bytes[k] = BitmapArray.RowPtr(y) + firstCol;
        } else {
          std::fill(edge[k] + inside, edge[k] + kSide, std::uint8_t{0});
          if (inside > 0) std::copy_n(BitmapArray.RowPtr(y) + firstCol, inside, edge[k]);
          bytes[k] = edge[k];
        }
      }
      LoadRows(L, bytes, r0, value);
      TransformLines(L, tw);
      float* re[kLanes];
      float* im[kLanes];
      for (int k = 0; k < kLanes; ++k) {
        re[k] = Re.RowPtr(r0 + k);
        im[k] = Im.RowPtr(r0 + k);
      }
      StoreRows(L, rev, re, im);
    }
  });
  if (!tell(Progress.Row, firstRow, kSide)) return SpectrumResult::Stopped;

  // Column pass: eight neighbouring columns at a time, read along the rows.
  // The largest value is the larger of the two halves' largest.
  told = 0;
  float maxOf[2] = {-100.0f, -100.0f};
  SplitInTwo(kSide, 0, kLanes, [&](std::int64_t begin, std::int64_t end) {
    const bool here = std::this_thread::get_id() == caller;
    Lines L;
    float max = -100.0f;
    for (auto c0 = static_cast<int>(begin); c0 < end; c0 += kLanes) {
      if (here && !tell(Progress.Column, 0, c0 + kLanes)) break;
      for (int r = 0; r < kSide; ++r) {
        std::copy_n(Re.RowPtr(r) + c0, kLanes, L.re[r]);
        std::copy_n(Im.RowPtr(r) + c0, kLanes, L.im[r]);
      }
      TransformLines(L, tw);
      float* out[kSide];
      for (int r = 0; r < kSide; ++r) out[r] = Re.RowPtr(r) + c0;
      max = LogMagnitudes(L, rev, out, max);
    }
    maxOf[begin == 0 ? 0 : 1] = max;
  });
  if (!tell(Progress.Column, 0, kSide)) return SpectrumResult::Stopped;
  const float max = std::max(maxOf[0], maxOf[1]);

  // ln(|F| + 1) is 0 only where |F| is: when the largest is 0, all are, and
  // the corner becomes 0 without a scale to divide by.
  const float scale = max > 0 ? static_cast<float>(255.0 / max) : 0.0f;
  const std::int32_t outRows = std::min<std::int32_t>(BitmapArray.MaxRows, kSide);
  const std::int32_t outCols = std::min<std::int32_t>(BitmapArray.MaxCols, kSide);
  for (std::int32_t r = 0; r < outRows; ++r) ScaleToBytes(Re.RowPtr(r), scale, BitmapArray.RowPtr(r), outCols);
  return SpectrumResult::Done;
}

}  // namespace kernels
