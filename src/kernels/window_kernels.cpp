#include "kernels/window_kernels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "kernels/two_threads.h"
#include "matrix/bands.h"
#include "matrix/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_X86_64 1
#endif

namespace kernels {

namespace {

using Byte = std::uint8_t;

// ---------------------------------------------------------------------------
// Element arithmetic

template <BmpOp Op>
inline Byte Combine(int a, int b) {
  int v = 0;
  if constexpr (Op == BmpOp::Add) v = a + b;
  else if constexpr (Op == BmpOp::Sub) v = a - b;
  else if constexpr (Op == BmpOp::Mul) v = a * b;
  else if constexpr (Op == BmpOp::Div) v = b > 0 ? a / b : 255;
  else if constexpr (Op == BmpOp::And) v = a & b;
  else if constexpr (Op == BmpOp::Or) v = a | b;
  else if constexpr (Op == BmpOp::Xor) v = a ^ b;
  else if constexpr (Op == BmpOp::Min) v = std::min(a, b);
  else if constexpr (Op == BmpOp::Max) v = std::max(a, b);
  else if constexpr (Op == BmpOp::Ave) v = (a + b) / 2;
  else if constexpr (Op == BmpOp::Compare) v = a > b ? a - b : b - a;
  else if constexpr (Op == BmpOp::Mask) v = b > 0 ? a : 0;
  else if constexpr (Op == BmpOp::Overlay) v = b > 0 ? b : a;
  return static_cast<Byte>(std::clamp(v, 0, 255));
}

// out[k] <- a[k] op b[k] for k < n. out may be a or b itself (never a part
// shifted against them): each element is read before it is written.
using CombineRow = void (*)(const Byte* a, const Byte* b, Byte* out, std::size_t n);

// Division by a byte b >= 1 is a multiplication: with m = ceil(65536 / b),
// (a m) >> 16 = a div b for every byte a, since a (m b - 65536) < 65536.
// The vector rows use the 16-bit m' = ceil(32768 / b) of the divisors below
// 128, with (2a m') >> 16 = a div b since a (m' b - 32768) <= 255 * 126 <
// 32768; from 128 on, a div b is 1 where a >= b, else 0.
struct Reciprocals {
  std::uint32_t m[256];
  alignas(64) Byte low[128];  // the low and high bytes of m'
  alignas(64) Byte high[128];
};

const Reciprocals& DivisionTables() {
  static const Reciprocals tables = [] {
    Reciprocals t{};
    for (unsigned b = 1; b < 256; ++b) t.m[b] = (65536 + b - 1) / b;
    for (unsigned b = 1; b < 128; ++b) {
      const unsigned m = (32768 + b - 1) / b;
      t.low[b] = static_cast<Byte>(m & 0xFF);
      t.high[b] = static_cast<Byte>(m >> 8);
    }
    return t;
  }();
  return tables;
}

template <BmpOp Op>
void CombineRowPortable(const Byte* a, const Byte* b, Byte* out, std::size_t n) {
  if constexpr (Op == BmpOp::Div) {
    const std::uint32_t* m = DivisionTables().m;
    for (std::size_t k = 0; k < n; ++k) {
      const Byte d = b[k];
      out[k] = d == 0 ? Byte{255} : static_cast<Byte>((a[k] * m[d]) >> 16);
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) out[k] = Combine<Op>(a[k], b[k]);
  }
}

#ifdef GRAVENTA_X86_64

#define GRAVENTA_AVX512BW __attribute__((target("avx512f,avx512bw")))
#define GRAVENTA_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The first n lanes of 64 (n <= 64).
inline __mmask64 FirstLanes(std::size_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// A store of a whole 64-byte line, past the caches when Streaming (the
// caller fences when its rows are done; p then lies on a line boundary).
template <bool Streaming>
GRAVENTA_AVX512BW inline void Store64(Byte* p, __m512i v) {
  if constexpr (Streaming) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
  } else {
    _mm512_storeu_si512(p, v);
  }
}

template <BmpOp Op>
GRAVENTA_AVX512BW inline __m512i CombineVec(__m512i a, __m512i b) {
  if constexpr (Op == BmpOp::Add) {
    return _mm512_adds_epu8(a, b);
  } else if constexpr (Op == BmpOp::Sub) {
    return _mm512_subs_epu8(a, b);
  } else if constexpr (Op == BmpOp::Mul) {
    // Products of bytes fit 16 bits unsigned; the unsigned minimum clamps
    // them, and the in-lane unpacks and pack keep the order.
    const __m512i zero = _mm512_setzero_si512();
    const __m512i top = _mm512_set1_epi16(255);
    const __m512i lo = _mm512_min_epu16(
        _mm512_mullo_epi16(_mm512_unpacklo_epi8(a, zero), _mm512_unpacklo_epi8(b, zero)), top);
    const __m512i hi = _mm512_min_epu16(
        _mm512_mullo_epi16(_mm512_unpackhi_epi8(a, zero), _mm512_unpackhi_epi8(b, zero)), top);
    return _mm512_packus_epi16(lo, hi);
  } else if constexpr (Op == BmpOp::And) {
    return _mm512_and_si512(a, b);
  } else if constexpr (Op == BmpOp::Or) {
    return _mm512_or_si512(a, b);
  } else if constexpr (Op == BmpOp::Xor) {
    return _mm512_xor_si512(a, b);
  } else if constexpr (Op == BmpOp::Min) {
    return _mm512_min_epu8(a, b);
  } else if constexpr (Op == BmpOp::Max) {
    return _mm512_max_epu8(a, b);
  } else if constexpr (Op == BmpOp::Ave) {
    // The byte average rounds up; an odd sum gives back the half.
    const __m512i odd = _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1));
    return _mm512_sub_epi8(_mm512_avg_epu8(a, b), odd);
  } else if constexpr (Op == BmpOp::Compare) {
    return _mm512_or_si512(_mm512_subs_epu8(a, b), _mm512_subs_epu8(b, a));
  } else if constexpr (Op == BmpOp::Mask) {
    return _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(b, b), a);
  } else if constexpr (Op == BmpOp::Overlay) {
    return _mm512_mask_mov_epi8(a, _mm512_test_epi8_mask(b, b), b);
  } else {
    static_assert(Op != BmpOp::Div, "division has its own row");
    return a;
  }
}

// Streaming, the output's lines are not read in before they are written,
// which spares a quarter of the memory traffic of a large output: up to its
// first 64-byte boundary, then whole aligned lines. The hardware's
// prefetching keeps up with the two inputs; asking for them ahead only
// slowed the rows.
template <BmpOp Op>
GRAVENTA_AVX512BW inline void CombineFew(const Byte* a, const Byte* b, Byte* out, std::size_t n) {
  const __mmask64 m = FirstLanes(n);
  _mm512_mask_storeu_epi8(out, m, CombineVec<Op>(_mm512_maskz_loadu_epi8(m, a), _mm512_maskz_loadu_epi8(m, b)));
}

template <BmpOp Op, bool Streaming>
GRAVENTA_AVX512BW void CombineRowAvx512(const Byte* a, const Byte* b, Byte* out, std::size_t n) {
  std::size_t k = 0;
  if constexpr (Streaming) {
    k = std::min<std::size_t>(n, (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63);
    if (k > 0) CombineFew<Op>(a, b, out, k);
  }
  for (; k + 64 <= n; k += 64) {
    Store64<Streaming>(out + k, CombineVec<Op>(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k)));
  }
  if (k < n) CombineFew<Op>(a + k, b + k, out + k, n - k);
}

// The vector division looks m' up 64 lanes at a time, its low and its high
// bytes each by one two-register byte permute.
struct HalfTables {
  __m512i low0, low1, high0, high1;
};

GRAVENTA_AVX512VBMI inline __m512i DivideVec(__m512i a, __m512i b, const HalfTables& t) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i mLow = _mm512_permutex2var_epi8(t.low0, b, t.low1);
  const __m512i mHigh = _mm512_permutex2var_epi8(t.high0, b, t.high1);
  const __m512i aLo = _mm512_unpacklo_epi8(a, zero), aHi = _mm512_unpackhi_epi8(a, zero);
  const __m512i qLo = _mm512_mulhi_epu16(_mm512_add_epi16(aLo, aLo), _mm512_unpacklo_epi8(mLow, mHigh));
  const __m512i qHi = _mm512_mulhi_epu16(_mm512_add_epi16(aHi, aHi), _mm512_unpackhi_epi8(mLow, mHigh));
  __m512i q = _mm512_packus_epi16(qLo, qHi);
  const __m512i oneWhereNotBelow = _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(a, b), _mm512_set1_epi8(1));
  q = _mm512_mask_mov_epi8(q, _mm512_movepi8_mask(b), oneWhereNotBelow);
  return _mm512_mask_mov_epi8(q, _mm512_testn_epi8_mask(b, b), _mm512_set1_epi8(-1));
}

template <bool Streaming>
GRAVENTA_AVX512VBMI void DivideRowVbmi(const Byte* a, const Byte* b, Byte* out, std::size_t n) {
  const Reciprocals& r = DivisionTables();
  const HalfTables t = {_mm512_load_si512(r.low), _mm512_load_si512(r.low + 64), _mm512_load_si512(r.high),
                        _mm512_load_si512(r.high + 64)};
  std::size_t k = 0;
  if constexpr (Streaming) {
    k = std::min<std::size_t>(n, (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63);
    if (k > 0) {
      const __mmask64 m = FirstLanes(k);
      _mm512_mask_storeu_epi8(
          out, m, DivideVec(_mm512_maskz_loadu_epi8(m, a), _mm512_maskz_loadu_epi8(m, b), t));
    }
  }
  for (; k + 64 <= n; k += 64) {
    Store64<Streaming>(out + k, DivideVec(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k), t));
  }
  if (k < n) {
    const __mmask64 m = FirstLanes(n - k);
    _mm512_mask_storeu_epi8(
        out + k, m, DivideVec(_mm512_maskz_loadu_epi8(m, a + k), _mm512_maskz_loadu_epi8(m, b + k), t));
  }
}

// The AVX2 rows: 32 bytes a vector, and the portable loop for the tails,
// which have no byte masks to fall back on.
#define GRAVENTA_AVX2 __attribute__((target("avx2")))

template <bool Streaming>
GRAVENTA_AVX2 inline void Store32(Byte* p, __m256i v) {
  if constexpr (Streaming) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
}

// a div b of 32 bytes, 255 where b = 0, in single precision: a quotient of
// bytes lies at least 1 / 255 from the next integer, far more than the
// rounding of one division, so truncation gives the exact integer part.
GRAVENTA_AVX2 inline __m256i DivideVec(__m256i a, __m256i b) {
  __m256i eighths[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i a8 = k < 2 ? _mm256_castsi256_si128(a) : _mm256_extracti128_si256(a, 1);
    const __m128i b8 = k < 2 ? _mm256_castsi256_si128(b) : _mm256_extracti128_si256(b, 1);
    const __m128i aPart = k % 2 ? _mm_srli_si128(a8, 8) : a8, bPart = k % 2 ? _mm_srli_si128(b8, 8) : b8;
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(aPart)),
                                   _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bPart)));
    // A zero divisor gives infinity or NaN, which truncate to INT_MIN and pack to 0.
    eighths[k] = _mm256_cvttps_epi32(q);
  }
  // The packs work within 128-bit lanes: the 64-bit quarters come back in
  // the order 0, 2, 1, 3.
  const __m256i words0 = _mm256_permute4x64_epi64(_mm256_packus_epi32(eighths[0], eighths[1]), 0xD8);
  const __m256i words1 = _mm256_permute4x64_epi64(_mm256_packus_epi32(eighths[2], eighths[3]), 0xD8);
  const __m256i q = _mm256_permute4x64_epi64(_mm256_packus_epi16(words0, words1), 0xD8);
  return _mm256_or_si256(q, _mm256_cmpeq_epi8(b, _mm256_setzero_si256()));
}

template <BmpOp Op>
GRAVENTA_AVX2 inline __m256i CombineVec(__m256i a, __m256i b) {
  if constexpr (Op == BmpOp::Add) {
    return _mm256_adds_epu8(a, b);
  } else if constexpr (Op == BmpOp::Sub) {
    return _mm256_subs_epu8(a, b);
  } else if constexpr (Op == BmpOp::Mul) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(255);
    const __m256i lo = _mm256_min_epu16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)), top);
    const __m256i hi = _mm256_min_epu16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)), top);
    return _mm256_packus_epi16(lo, hi);
  } else if constexpr (Op == BmpOp::And) {
    return _mm256_and_si256(a, b);
  } else if constexpr (Op == BmpOp::Or) {
    return _mm256_or_si256(a, b);
  } else if constexpr (Op == BmpOp::Xor) {
    return _mm256_xor_si256(a, b);
  } else if constexpr (Op == BmpOp::Min) {
    return _mm256_min_epu8(a, b);
  } else if constexpr (Op == BmpOp::Max) {
    return _mm256_max_epu8(a, b);
  } else if constexpr (Op == BmpOp::Ave) {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
  } else if constexpr (Op == BmpOp::Compare) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
  } else if constexpr (Op == BmpOp::Mask) {
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(b, _mm256_setzero_si256()), a);
  } else if constexpr (Op == BmpOp::Overlay) {
    return _mm256_blendv_epi8(b, a, _mm256_cmpeq_epi8(b, _mm256_setzero_si256()));
  } else {
    return DivideVec(a, b);
  }
}

// As CombineRowAvx512, with 32-byte lines.
template <BmpOp Op, bool Streaming>
GRAVENTA_AVX2 void CombineRowAvx2(const Byte* a, const Byte* b, Byte* out, std::size_t n) {
  std::size_t k = 0;
  if constexpr (Streaming) {
    k = std::min<std::size_t>(n, (32 - (reinterpret_cast<std::uintptr_t>(out) & 31)) & 31);
    CombineRowPortable<Op>(a, b, out, k);
  }
  for (; k + 32 <= n; k += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
    Store32<Streaming>(out + k, CombineVec<Op>(x, y));
  }
  CombineRowPortable<Op>(a + k, b + k, out + k, n - k);
}

#endif

template <BmpOp Op>
CombineRow ChooseRow(bool streaming) {
#ifdef GRAVENTA_X86_64
  if constexpr (Op == BmpOp::Div) {
    if (UseVectors(kAvx512F | kAvx512BW | kAvx512Vbmi)) return streaming ? DivideRowVbmi<true> : DivideRowVbmi<false>;
  } else {
    if (UseVectors(kAvx512F | kAvx512BW)) return streaming ? CombineRowAvx512<Op, true> : CombineRowAvx512<Op, false>;
  }
  if (UseVectors(kAvx2)) return streaming ? CombineRowAvx2<Op, true> : CombineRowAvx2<Op, false>;
#else
  (void)streaming;
#endif
  return CombineRowPortable<Op>;
}

CombineRow RowFor(BmpOp op, bool streaming, Byte& zeroResult) {
  switch (op) {
#define GRAVENTA_OP(name)                            \
  case BmpOp::name:                                  \
    zeroResult = Combine<BmpOp::name>(0, 0);         \
    return ChooseRow<BmpOp::name>(streaming);
    GRAVENTA_OP(Add)
    GRAVENTA_OP(Sub)
    GRAVENTA_OP(Mul)
    GRAVENTA_OP(Div)
    GRAVENTA_OP(And)
    GRAVENTA_OP(Or)
    GRAVENTA_OP(Xor)
    GRAVENTA_OP(Min)
    GRAVENTA_OP(Max)
    GRAVENTA_OP(Ave)
    GRAVENTA_OP(Compare)
    GRAVENTA_OP(Mask)
    GRAVENTA_OP(Overlay)
#undef GRAVENTA_OP
  }
  return nullptr;
}

// From this many output bytes on, the vector rows store past the caches.
constexpr std::uint64_t kStreamingBytes = std::uint64_t{8} << 20;

// Orders a thread's streaming stores before what follows, the end of its
// share of the work among them.
inline void EndStreaming(bool streaming) {
#ifdef GRAVENTA_X86_64
  if (streaming) _mm_sfence();
#else
  (void)streaming;
#endif
}

// The columns of a row that a matrix has: all of them when the row exists,
// none when it does not.
std::int32_t ColumnsIn(const LargeByteMatrix& m, std::int32_t row) {
  return row >= 0 && row < m.MaxRows ? std::max(m.MaxCols, 0) : 0;
}

// How many rows go between two calls of SplitInTwo when progress is shown:
// the progress of a step's rows is told on the calling thread before the
// two threads work them.
constexpr std::int32_t kProgressRows = 64;

// work(first, end) over the rows [0, rows), rows that do not depend on one
// another, shared between two threads when the band settings give `bytes`
// bytes of work more than one. progress(r), when given, is called before each
// row, on the calling thread.
void ForRows(std::int32_t rows, std::uint64_t bytes, const RowProgress& progress,
             const std::function<void(std::int32_t, std::int32_t)>& work) {
  const bool two = WorkerCount(rows, bytes) > 1;
  const std::int32_t step = progress ? kProgressRows : std::max(rows, 1);
  for (std::int32_t first = 0, end = 0; first < rows; first = end) {
    end = rows - first > step ? first + step : rows;
    if (progress) {
      for (std::int32_t r = first; r < end; ++r) progress(r);
    }
    const std::int64_t n = end - first;
    SplitInTwo(n, two ? 0 : n + 1, 1, [&](std::int64_t begin, std::int64_t stop) {
      work(first + static_cast<std::int32_t>(begin), first + static_cast<std::int32_t>(stop));
    });
  }
}

// ---------------------------------------------------------------------------
// Colour planes

// The byte at (col, row), 0 outside the matrix.
inline Byte Read(const LargeByteMatrix& m, std::int64_t col, std::int32_t row) {
  if (col < 0 || col >= m.MaxCols || row < 0 || row >= m.MaxRows) return 0;
  return m.RowPtr(row)[col];
}

// Stores at (col, row) unless that lies outside the matrix.
inline void Write(LargeByteMatrix& m, std::int64_t col, std::int32_t row, Byte v) {
  if (col < 0 || col >= m.MaxCols || row < 0 || row >= m.MaxRows) return;
  m.RowPtr(row)[col] = v;
}

void SplitPortable(const Byte* s, Byte* red, Byte* green, Byte* blue, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c) {
    const Byte b = s[3 * c], g = s[3 * c + 1], r = s[3 * c + 2];
    red[c] = r;
    green[c] = g;
    blue[c] = b;
  }
}

void JoinPortable(const Byte* red, const Byte* green, const Byte* blue, Byte* out, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c) {
    out[3 * c] = blue[c];
    out[3 * c + 1] = green[c];
    out[3 * c + 2] = red[c];
  }
}

#ifdef GRAVENTA_X86_64

// Where each byte of 64 pixels lies in their 192 bytes of blue, green, red.
struct PlaneIndices {
  alignas(64) Byte split[3][64];  // split[k][j] = 3 j + k: channel k of pixel j
  alignas(64) Byte join[3][64];   // join[k][j]: the pixel of output byte 64 k + j, + 64 for green
  __mmask64 splitHigh[3];         // pixels whose channel k lies in the third register
  __mmask64 joinRed[3];           // output bytes of register k that are red
};

const PlaneIndices& Indices() {
  static const PlaneIndices indices = [] {
    PlaneIndices t{};
    for (int k = 0; k < 3; ++k) {
      t.splitHigh[k] = t.joinRed[k] = 0;
      for (int j = 0; j < 64; ++j) {
        t.split[k][j] = static_cast<Byte>(3 * j + k);
        if (3 * j + k >= 128) t.splitHigh[k] |= __mmask64{1} << j;
        const int p = 64 * k + j, pixel = p / 3, channel = p % 3;
        t.join[k][j] = static_cast<Byte>(pixel + (channel == 1 ? 64 : 0));
        if (channel == 2) t.joinRed[k] |= __mmask64{1} << j;
      }
    }
    return t;
  }();
  return indices;
}

// Channel k of 64 pixels held in s0, s1, s2: bytes below 128 come from s0:s1,
// the others from s2, whose permute reads the index's low six bits only.
GRAVENTA_AVX512VBMI inline __m512i Channel(__m512i s0, __m512i s1, __m512i s2, __m512i index, __mmask64 high) {
  return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(s0, index, s1), high, index, s2);
}

// Output register k of 64 pixels: blue and green by one two-register
// permute, red over them.
GRAVENTA_AVX512VBMI inline __m512i Interleaved(__m512i r, __m512i g, __m512i b, __m512i index, __mmask64 red) {
  return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, index, g), red, index, r);
}

// Fewer than 64 pixels, through masked loads and stores: slow on some
// processors, so only at the ends of a row.
GRAVENTA_AVX512VBMI void SplitFewVbmi(const Byte* s, Byte* red, Byte* green, Byte* blue, std::size_t n) {
  const PlaneIndices& t = Indices();
  const std::size_t bytes = 3 * n;
  const __m512i s0 = _mm512_maskz_loadu_epi8(FirstLanes(bytes), s);
  const __m512i s1 = _mm512_maskz_loadu_epi8(FirstLanes(bytes > 64 ? bytes - 64 : 0), s + 64);
  const __m512i s2 = _mm512_maskz_loadu_epi8(FirstLanes(bytes > 128 ? bytes - 128 : 0), s + 128);
  const __mmask64 m = FirstLanes(n);
  _mm512_mask_storeu_epi8(red, m, Channel(s0, s1, s2, _mm512_load_si512(t.split[2]), t.splitHigh[2]));
  _mm512_mask_storeu_epi8(green, m, Channel(s0, s1, s2, _mm512_load_si512(t.split[1]), t.splitHigh[1]));
  _mm512_mask_storeu_epi8(blue, m, Channel(s0, s1, s2, _mm512_load_si512(t.split[0]), t.splitHigh[0]));
}

GRAVENTA_AVX512VBMI void JoinFewVbmi(const Byte* red, const Byte* green, const Byte* blue, Byte* out, std::size_t n) {
  const PlaneIndices& t = Indices();
  const __mmask64 m = FirstLanes(n);
  const __m512i r = _mm512_maskz_loadu_epi8(m, red), g = _mm512_maskz_loadu_epi8(m, green),
                b = _mm512_maskz_loadu_epi8(m, blue);
  for (std::size_t k = 0; 64 * k < 3 * n; ++k) {
    _mm512_mask_storeu_epi8(out + 64 * k, FirstLanes(3 * n - 64 * k),
                            Interleaved(r, g, b, _mm512_load_si512(t.join[k]), t.joinRed[k]));
  }
}

// Streaming, the planes are written past the caches from the first pixel at
// which red starts a 64-byte line; the caller sees that green and blue do too.
template <bool Streaming>
GRAVENTA_AVX512VBMI void SplitVbmi(const Byte* s, Byte* red, Byte* green, Byte* blue, std::size_t n) {
  const PlaneIndices& t = Indices();
  const __m512i ib = _mm512_load_si512(t.split[0]), ig = _mm512_load_si512(t.split[1]),
                ir = _mm512_load_si512(t.split[2]);
  std::size_t c = 0;
  if constexpr (Streaming) {
    c = std::min<std::size_t>(n, (64 - (reinterpret_cast<std::uintptr_t>(red) & 63)) & 63);
    if (c > 0) SplitFewVbmi(s, red, green, blue, c);
  }
  for (; c + 64 <= n; c += 64) {
    const Byte* p = s + 3 * c;
    const __m512i s0 = _mm512_loadu_si512(p), s1 = _mm512_loadu_si512(p + 64), s2 = _mm512_loadu_si512(p + 128);
    // Red, green, blue: the order of the plain loop, for planes that are one matrix.
    Store64<Streaming>(red + c, Channel(s0, s1, s2, ir, t.splitHigh[2]));
    Store64<Streaming>(green + c, Channel(s0, s1, s2, ig, t.splitHigh[1]));
    Store64<Streaming>(blue + c, Channel(s0, s1, s2, ib, t.splitHigh[0]));
  }
  if (c < n) SplitFewVbmi(s + 3 * c, red + c, green + c, blue + c, n - c);
}

// Streaming, from the first pixel whose bytes start a 64-byte line of the
// output: 3 c = -out modulo 64, and 43 is 1 / 3 modulo 64.
template <bool Streaming>
GRAVENTA_AVX512VBMI void JoinVbmi(const Byte* red, const Byte* green, const Byte* blue, Byte* out, std::size_t n) {
  const PlaneIndices& t = Indices();
  const __m512i index[3] = {_mm512_load_si512(t.join[0]), _mm512_load_si512(t.join[1]),
                            _mm512_load_si512(t.join[2])};
  std::size_t c = 0;
  if constexpr (Streaming) {
    c = std::min<std::size_t>(n, (0 - reinterpret_cast<std::uintptr_t>(out)) * 43 & 63);
    if (c > 0) JoinFewVbmi(red, green, blue, out, c);
  }
  for (; c + 64 <= n; c += 64) {
    const __m512i r = _mm512_loadu_si512(red + c), g = _mm512_loadu_si512(green + c),
                  b = _mm512_loadu_si512(blue + c);
    Byte* p = out + 3 * c;
    for (int k = 0; k < 3; ++k) Store64<Streaming>(p + 64 * k, Interleaved(r, g, b, index[k], t.joinRed[k]));
  }
  if (c < n) JoinFewVbmi(red + c, green + c, blue + c, out + 3 * c, n - c);
}

// The AVX2 split and join shuffle within 128-bit lanes: each lane holds 16
// pixels, 48 bytes of blue, green, red in three registers, and the portable
// loops take the pixels after the last whole 32.
struct LaneShuffles {
  // split[k][i]: the bytes of channel k that register i holds, in place;
  // join[i][k]: the bytes of output register i that channel k gives.
  // 0x80 clears a byte.
  alignas(32) Byte split[3][3][32];
  alignas(32) Byte join[3][3][32];
};

const LaneShuffles& Shuffles() {
  static const LaneShuffles shuffles = [] {
    LaneShuffles t{};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 32; ++j) {
          const int from = 3 * (j % 16) + k - 16 * i;  // channel k of pixel j
          t.split[k][i][j] = static_cast<Byte>(from >= 0 && from < 16 ? from : 0x80);
          const int p = 16 * i + j % 16;  // output byte of the 48
          t.join[i][k][j] = static_cast<Byte>(p % 3 == k ? p / 3 : 0x80);
        }
      }
    }
    return t;
  }();
  return shuffles;
}

GRAVENTA_AVX2 inline __m256i Load32(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

GRAVENTA_AVX2 inline __m256i Gather(const __m256i (&v)[3], const Byte (&shuffle)[3][32]) {
  const __m256i x = _mm256_shuffle_epi8(v[0], Load32(shuffle[0]));
  const __m256i y = _mm256_shuffle_epi8(v[1], Load32(shuffle[1]));
  const __m256i z = _mm256_shuffle_epi8(v[2], Load32(shuffle[2]));
  return _mm256_or_si256(_mm256_or_si256(x, y), z);
}

// As SplitVbmi, with 32-byte lines.
template <bool Streaming>
GRAVENTA_AVX2 void SplitAvx2(const Byte* s, Byte* red, Byte* green, Byte* blue, std::size_t n) {
  const LaneShuffles& t = Shuffles();
  std::size_t c = 0;
  if constexpr (Streaming) {
    c = std::min<std::size_t>(n, (32 - (reinterpret_cast<std::uintptr_t>(red) & 31)) & 31);
    SplitPortable(s, red, green, blue, c);
  }
  for (; c + 32 <= n; c += 32) {
    const Byte* p = s + 3 * c;
    const __m256i l0 = Load32(p), l1 = Load32(p + 32), l2 = Load32(p + 64);
    // Bytes 0-15 | 48-63, 16-31 | 64-79, 32-47 | 80-95.
    const __m256i v[3] = {_mm256_permute2x128_si256(l0, l1, 0x30), _mm256_permute2x128_si256(l0, l2, 0x21),
                          _mm256_permute2x128_si256(l1, l2, 0x30)};
    // Red, green, blue: the order of the plain loop, for planes that are one matrix.
    Store32<Streaming>(red + c, Gather(v, t.split[2]));
    Store32<Streaming>(green + c, Gather(v, t.split[1]));
    Store32<Streaming>(blue + c, Gather(v, t.split[0]));
  }
  SplitPortable(s + 3 * c, red + c, green + c, blue + c, n - c);
}

// As JoinVbmi, with 32-byte lines: 11 is 1 / 3 modulo 32.
template <bool Streaming>
GRAVENTA_AVX2 void JoinAvx2(const Byte* red, const Byte* green, const Byte* blue, Byte* out, std::size_t n) {
  const LaneShuffles& t = Shuffles();
  std::size_t c = 0;
  if constexpr (Streaming) {
    c = std::min<std::size_t>(n, (0 - reinterpret_cast<std::uintptr_t>(out)) * 11 & 31);
    JoinPortable(red, green, blue, out, c);
  }
  for (; c + 32 <= n; c += 32) {
    const __m256i v[3] = {Load32(blue + c), Load32(green + c), Load32(red + c)};
    // Output bytes 0-15 | 48-63, 16-31 | 64-79, 32-47 | 80-95.
    const __m256i o0 = Gather(v, t.join[0]), o1 = Gather(v, t.join[1]), o2 = Gather(v, t.join[2]);
    Byte* p = out + 3 * c;
    Store32<Streaming>(p, _mm256_permute2x128_si256(o0, o1, 0x20));
    Store32<Streaming>(p + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
    Store32<Streaming>(p + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
  }
  JoinPortable(red + c, green + c, blue + c, out + 3 * c, n - c);
}

#endif

// Streaming stores go past the caches (the caller fences): the three planes
// only when they start their 64-byte lines at the same pixels.
void SplitRow(const Byte* s, Byte* red, Byte* green, Byte* blue, std::size_t n, bool streaming) {
#ifdef GRAVENTA_X86_64
  const auto line = [](const Byte* p) { return reinterpret_cast<std::uintptr_t>(p) & 63; };
  streaming = streaming && line(red) == line(green) && line(red) == line(blue);
  if (UseVectors(kAvx512F | kAvx512BW | kAvx512Vbmi)) {
    return streaming ? SplitVbmi<true>(s, red, green, blue, n) : SplitVbmi<false>(s, red, green, blue, n);
  }
  if (UseVectors(kAvx2)) {
    return streaming ? SplitAvx2<true>(s, red, green, blue, n) : SplitAvx2<false>(s, red, green, blue, n);
  }
#endif
  (void)streaming;
  SplitPortable(s, red, green, blue, n);
}

void JoinRow(const Byte* red, const Byte* green, const Byte* blue, Byte* out, std::size_t n, bool streaming) {
#ifdef GRAVENTA_X86_64
  if (UseVectors(kAvx512F | kAvx512BW | kAvx512Vbmi)) {
    return streaming ? JoinVbmi<true>(red, green, blue, out, n) : JoinVbmi<false>(red, green, blue, out, n);
  }
  if (UseVectors(kAvx2)) {
    return streaming ? JoinAvx2<true>(red, green, blue, out, n) : JoinAvx2<false>(red, green, blue, out, n);
  }
#endif
  (void)streaming;
  JoinPortable(red, green, blue, out, n);
}

// ---------------------------------------------------------------------------
// Nearest colour-table entries

inline int SquaredDistance(const RGBQUAD& e, int r, int g, int b) {
  const int dr = e.rgbRed - r, dg = e.rgbGreen - g, db = e.rgbBlue - b;
  return dr * dr + dg * dg + db * db;
}

// The nearest entry of a table for any colour, without a search of the whole
// table: a colour looks only at the candidates of its 8 x 8 x 8 cube of
// colours, the entries whose least distance to the cube is within the
// smallest greatest distance of any entry to it. The nearest entry of every
// colour of the cube, and every entry that ties with it, is among them; kept
// in table order, the first of equals still wins. A cube's candidates are
// found the first time one of its colours is asked for.
class NearestEntries {
 public:
  NearestEntries(const std::vector<RGBQUAD>& table, int count)
      : entries_(table.begin(), table.begin() + count), cellStart_(kCells, -1), cellCount_(kCells, 0) {}

  Byte Find(int r, int g, int b) {
    if (entries_.empty()) return 0;
    const int cell = ((r >> kShift) * kSide + (g >> kShift)) * kSide + (b >> kShift);
    if (cellStart_[cell] < 0) FindCandidates(cell, r >> kShift << kShift, g >> kShift << kShift,
                                             b >> kShift << kShift);
    const Byte* first = candidates_.data() + cellStart_[cell];
    int best = first[0];
    int bestDistance = SquaredDistance(entries_[best], r, g, b);
    for (int k = 1; k < cellCount_[cell]; ++k) {
      const int d = SquaredDistance(entries_[first[k]], r, g, b);
      if (d < bestDistance) {
        bestDistance = d;
        best = first[k];
      }
    }
    return static_cast<Byte>(best);
  }

 private:
  static constexpr int kShift = 3, kSide = 256 >> kShift, kCells = kSide * kSide * kSide;

  void FindCandidates(int cell, int r0, int g0, int b0) {
    constexpr int kLast = (1 << kShift) - 1;
    auto axis = [](int e, int low, int& least, int& most) {
      const int high = low + kLast;
      const int below = e < low ? low - e : e > high ? e - high : 0;
      const int far = std::max(e - low, high - e);
      least += below * below;
      most += far * far;
    };
    std::array<int, 256> least{};
    int bound = 1 << 30;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      int most = 0;
      least[k] = 0;
      axis(entries_[k].rgbRed, r0, least[k], most);
      axis(entries_[k].rgbGreen, g0, least[k], most);
      axis(entries_[k].rgbBlue, b0, least[k], most);
      bound = std::min(bound, most);
    }
    cellStart_[cell] = static_cast<std::int32_t>(candidates_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      if (least[k] <= bound) candidates_.push_back(static_cast<Byte>(k));
    }
    cellCount_[cell] = static_cast<std::int16_t>(candidates_.size() - cellStart_[cell]);
  }

  std::vector<RGBQUAD> entries_;
  std::vector<std::int32_t> cellStart_;
  std::vector<std::int16_t> cellCount_;
  std::vector<Byte> candidates_;
};

inline int ClampByte(int v) { return std::clamp(v, 0, 255); }

// The colour that Y, I and Q bytes stand for.
inline void YiqColour(int y, int i, int q, int& r, int& g, int& b) {
  const int iw = 12 * i - 1530, qw = 12 * q - 1530;
  r = ClampByte((10000 * y + 956 * iw + 620 * qw) / 10000);
  g = ClampByte((10000 * y - 272 * iw - 647 * qw) / 10000);
  b = ClampByte((10000 * y - 1108 * iw + 1705 * qw) / 10000);
}

// The nearest entry for each (y, i, q) that occurs, worked out once: the
// answers of all 2^24 triples sit in a table allocated zeroed, so only the
// pages of the triples met are ever touched. Y varies fastest in the table:
// smooth chrominance planes keep neighbouring pixels within a few cache lines.
class YiqEntries {
 public:
  YiqEntries(const std::vector<RGBQUAD>& table, int count)
      : nearest_(table, count),
        memo_(static_cast<std::uint16_t*>(std::calloc(std::size_t{1} << 24, sizeof(std::uint16_t)))) {}

  Byte Index(int y, int i, int q) {
    if (!memo_) return Work(y, i, q);  // memory is short: work each pixel out
    std::uint16_t& known = memo_.get()[static_cast<std::uint32_t>(i) << 16 | static_cast<std::uint32_t>(q) << 8 |
                                       static_cast<std::uint32_t>(y)];
    if (known == 0) known = static_cast<std::uint16_t>(Work(y, i, q) + 1);
    return static_cast<Byte>(known - 1);
  }

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };

  Byte Work(int y, int i, int q) {
    int r, g, b;
    YiqColour(y, i, q, r, g, b);
    return nearest_.Find(r, g, b);
  }

  NearestEntries nearest_;
  std::unique_ptr<std::uint16_t, Free> memo_;  // index + 1, 0 while unknown
};

}  // namespace

// ---------------------------------------------------------------------------

bool BmpOpBmp(const LargeByteMatrix& first, const LargeByteMatrix& second, LargeByteMatrix& output, BmpOp op) {
  MatrixLock lockFirst(first), lockSecond(second), lockOutput(output);
  if (!lockFirst || !lockSecond || !lockOutput) return false;
  const std::int32_t rows = std::min(std::max(first.MaxRows, second.MaxRows), output.MaxRows);
  const std::int32_t cols = std::min(std::max(first.MaxCols, second.MaxCols), output.MaxCols);
  if (rows <= 0 || cols <= 0) return true;
  const std::uint64_t bytes = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
  // An output that is also an input has its lines read into the caches
  // anyway, and written there they stay for what comes next.
  const bool streaming = bytes >= kStreamingBytes && &output != &first && &output != &second;
  Byte zeroResult = 0;
  const CombineRow row = RowFor(op, streaming, zeroResult);
  if (row == nullptr) return true;
  // Stands in for the elements that an input does not have.
  std::vector<Byte> zeros;
  if (first.MaxCols != second.MaxCols || first.MaxRows != second.MaxRows) {
    zeros.assign(static_cast<std::size_t>(cols), 0);
  }

  ForRows(rows, bytes, {}, [&](std::int32_t begin, std::int32_t end) {
    for (std::int32_t r = begin; r < end; ++r) {
      Byte* out = output.RowPtr(r);
      const std::int32_t aCols = std::min(ColumnsIn(first, r), cols);
      const std::int32_t bCols = std::min(ColumnsIn(second, r), cols);
      const std::int32_t both = std::min(aCols, bCols), either = std::max(aCols, bCols);
      if (both > 0) row(first.RowPtr(r), second.RowPtr(r), out, static_cast<std::size_t>(both));
      if (either > both) {
        const std::size_t n = static_cast<std::size_t>(either - both);
        if (aCols > bCols) {
          row(first.RowPtr(r) + both, zeros.data(), out + both, n);
        } else {
          row(zeros.data(), second.RowPtr(r) + both, out + both, n);
        }
      }
      if (cols > either) std::memset(out + either, zeroResult, static_cast<std::size_t>(cols - either));
    }
    EndStreaming(streaming);
  });
  return true;
}

void CopyColourTable(const std::vector<RGBQUAD>& source, std::vector<RGBQUAD>& destination, int destinationSize) {
  const std::size_t n =
      std::min({static_cast<std::size_t>(std::max(destinationSize, 0)), source.size(), destination.size()});
  for (std::size_t k = 0; k < n; ++k) {
    destination[k].rgbRed = source[k].rgbRed;
    destination[k].rgbGreen = source[k].rgbGreen;
    destination[k].rgbBlue = source[k].rgbBlue;
  }
}

bool Decomp24(const LargeByteMatrix& source, LargeByteMatrix& red, LargeByteMatrix& green, LargeByteMatrix& blue,
              const RowProgress& progress) {
  MatrixLock lockSource(source), lockRed(red), lockGreen(green), lockBlue(blue);
  if (!lockSource || !lockRed || !lockGreen || !lockBlue) return false;
  // A plane that is the source itself is written while the source is still
  // being read: such rows go element by element, as the plain loop does.
  const bool shared = &source == &red || &source == &green || &source == &blue;
  // Row r of every plane is made from row r of the source alone, so the rows
  // may go to two threads either way.
  const std::int32_t cols = std::max(red.MaxCols, 0);
  const std::uint64_t bytes = 3 * static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(std::max(red.MaxRows, 0));
  const bool streaming = bytes >= kStreamingBytes;
  ForRows(red.MaxRows, bytes, progress, [&](std::int32_t begin, std::int32_t end) {
    for (std::int32_t r = begin; r < end; ++r) {
      std::int32_t fast = 0;
      if (!shared) {
        fast = std::min({cols, ColumnsIn(source, r) / 3, ColumnsIn(green, r), ColumnsIn(blue, r)});
        if (fast > 0) {
          SplitRow(source.RowPtr(r), red.RowPtr(r), green.RowPtr(r), blue.RowPtr(r),
                   static_cast<std::size_t>(fast), streaming);
        }
      }
      for (std::int32_t c = fast; c < cols; ++c) {
        const std::int64_t at = 3 * static_cast<std::int64_t>(c);
        const Byte b = Read(source, at, r), g = Read(source, at + 1, r), rr = Read(source, at + 2, r);
        Write(red, c, r, rr);
        Write(green, c, r, g);
        Write(blue, c, r, b);
      }
    }
    EndStreaming(streaming);
  });
  return true;
}

bool Comb24(const LargeByteMatrix& red, const LargeByteMatrix& green, const LargeByteMatrix& blue, LargeByteMatrix& output,
            const RowProgress& progress) {
  MatrixLock lockRed(red), lockGreen(green), lockBlue(blue), lockOutput(output);
  if (!lockRed || !lockGreen || !lockBlue || !lockOutput) return false;
  // An output that is also an input overwrites planes still to be read.
  const bool shared = &output == &red || &output == &green || &output == &blue;
  // Row r of the output is made from row r of the planes alone.
  const std::int32_t cols = std::max(red.MaxCols, 0);
  const std::uint64_t bytes = 3 * static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(std::max(red.MaxRows, 0));
  const bool streaming = bytes >= kStreamingBytes;
  ForRows(red.MaxRows, bytes, progress, [&](std::int32_t begin, std::int32_t end) {
    for (std::int32_t r = begin; r < end; ++r) {
      std::int32_t fast = 0;
      if (!shared) {
        fast = std::min({cols, ColumnsIn(green, r), ColumnsIn(blue, r), ColumnsIn(output, r) / 3});
        if (fast > 0) {
          JoinRow(red.RowPtr(r), green.RowPtr(r), blue.RowPtr(r), output.RowPtr(r),
                  static_cast<std::size_t>(fast), streaming);
        }
      }
      for (std::int32_t c = fast; c < cols; ++c) {
        const Byte rr = Read(red, c, r), g = Read(green, c, r), b = Read(blue, c, r);
        const std::int64_t at = 3 * static_cast<std::int64_t>(c);
        Write(output, at, r, b);
        Write(output, at + 1, r, g);
        Write(output, at + 2, r, rr);
      }
    }
    EndStreaming(streaming);
  });
  return true;
}

int NearestPaletteIndex(const std::vector<RGBQUAD>& table, int r, int g, int b) {
  int best = 0, bestDistance = -1;
  for (std::size_t k = 0; k < table.size(); ++k) {
    const int d = SquaredDistance(table[k], r, g, b);
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(k);
    }
  }
  return best;
}

bool YIQToRGB(const LargeByteMatrix& y, const LargeByteMatrix& i, const LargeByteMatrix& q, LargeByteMatrix& output,
              const std::vector<RGBQUAD>& table, int tableSize, const RowProgress& progress) {
  MatrixLock lockY(y), lockI(i), lockQ(q), lockOutput(output);
  if (!lockY || !lockI || !lockQ || !lockOutput) return false;
  const int count = std::min({std::max(tableSize, 0), static_cast<int>(table.size()), 256});
  YiqEntries nearest(table, count);
  const std::int32_t cols = std::max(y.MaxCols, 0);
  for (std::int32_t r = 0; r < y.MaxRows; ++r) {
    if (progress) progress(r);
    // Each element is read before it is written, so the output may be one of
    // the inputs.
    const std::int32_t fast = std::min({cols, ColumnsIn(i, r), ColumnsIn(q, r), ColumnsIn(output, r)});
    if (fast > 0) {
      const Byte* yRow = y.RowPtr(r);
      const Byte* iRow = i.RowPtr(r);
      const Byte* qRow = q.RowPtr(r);
      Byte* out = output.RowPtr(r);
      for (std::int32_t c = 0; c < fast; ++c) out[c] = nearest.Index(yRow[c], iRow[c], qRow[c]);
    }
    for (std::int32_t c = std::max(fast, 0); c < cols; ++c) {
      if (c >= ColumnsIn(output, r)) break;
      Write(output, c, r, nearest.Index(Read(y, c, r), Read(i, c, r), Read(q, c, r)));
    }
  }
  return true;
}

}  // namespace kernels
