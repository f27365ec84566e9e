#include "matrix/rowkernels.h"

#include <algorithm>
#include <cstring>

#include "matrix/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_X86_64 1
#endif

void MapBytesPortable(std::uint8_t* p, std::size_t n, const std::uint8_t* table) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t in;
    std::memcpy(&in, p + i, 8);
    const std::uint64_t out =
        std::uint64_t{table[in & 0xFF]} | std::uint64_t{table[(in >> 8) & 0xFF]} << 8 |
        std::uint64_t{table[(in >> 16) & 0xFF]} << 16 |
        std::uint64_t{table[(in >> 24) & 0xFF]} << 24 |
        std::uint64_t{table[(in >> 32) & 0xFF]} << 32 |
        std::uint64_t{table[(in >> 40) & 0xFF]} << 40 |
        std::uint64_t{table[(in >> 48) & 0xFF]} << 48 | std::uint64_t{table[in >> 56]} << 56;
    std::memcpy(p + i, &out, 8);
  }
  for (; i < n; ++i) p[i] = table[p[i]];
}

#ifdef GRAVENTA_X86_64

namespace {

// The table sits in four registers; a two-source byte permute looks up the low
// seven bits in each half of the table, and the top bit picks the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Lookup(
    __m512i x, __m512i t0, __m512i t1, __m512i t2, __m512i t3) {
  const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
  const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// Up to 64 bytes, through a mask.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void LookupStep(
    std::uint8_t* p, std::size_t count, __m512i t0, __m512i t1, __m512i t2, __m512i t3) {
  const __mmask64 mask = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  _mm512_mask_storeu_epi8(p, mask, Lookup(_mm512_maskz_loadu_epi8(mask, p), t0, t1, t2, t3));
}

}  // namespace

// Aligned to 64 bytes after a masked head, as the point operations below are.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapBytesVbmi(
    std::uint8_t* p, std::size_t n, const std::uint8_t* table) {
  const __m512i t0 = _mm512_loadu_si512(table);
  const __m512i t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128);
  const __m512i t3 = _mm512_loadu_si512(table + 192);
  const std::size_t head = std::min<std::size_t>(n, -reinterpret_cast<std::uintptr_t>(p) & 63);
  if (head > 0) LookupStep(p, head, t0, t1, t2, t3);
  std::size_t i = head;
  for (; i + 128 <= n; i += 128) {
    const __m512i a = _mm512_load_si512(p + i);
    const __m512i b = _mm512_load_si512(p + i + 64);
    _mm512_store_si512(p + i, Lookup(a, t0, t1, t2, t3));
    _mm512_store_si512(p + i + 64, Lookup(b, t0, t1, t2, t3));
  }
  for (; i < n; i += 64) LookupStep(p + i, n - i, t0, t1, t2, t3);
}

#define GRAVENTA_AVX2 __attribute__((target("avx2")))

namespace {

// Op(x) over p[0] .. p[n - 1], 32 bytes a step, for any Op that gives each
// byte from that byte alone. AVX2 has no masked loads or stores: both ends
// are loaded and worked out first and stored last, over what the body (32-byte
// aligned) wrote there from the same bytes, so no byte is worked on twice and
// none outside the run is touched. Runs shorter than a vector go through a
// buffer.
template <class Op>
GRAVENTA_AVX2 inline void PointRows256(std::uint8_t* p, std::size_t n, Op op) {
  if (n < 32) {
    alignas(32) std::uint8_t bytes[32] = {};
    std::memcpy(bytes, p, n);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), op(_mm256_load_si256(reinterpret_cast<__m256i*>(bytes))));
    std::memcpy(p, bytes, n);
    return;
  }
  std::uint8_t* const end = p + n;
  const __m256i head = op(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const __m256i tail = op(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32)));
  auto* q = reinterpret_cast<__m256i*>(p + (-reinterpret_cast<std::uintptr_t>(p) & 31));
  for (; reinterpret_cast<std::uint8_t*>(q + 4) <= end; q += 4) {
    const __m256i a = _mm256_load_si256(q), b = _mm256_load_si256(q + 1);
    const __m256i c = _mm256_load_si256(q + 2), d = _mm256_load_si256(q + 3);
    _mm256_store_si256(q, op(a));
    _mm256_store_si256(q + 1, op(b));
    _mm256_store_si256(q + 2, op(c));
    _mm256_store_si256(q + 3, op(d));
  }
  for (; reinterpret_cast<std::uint8_t*>(q + 1) <= end; ++q) _mm256_store_si256(q, op(_mm256_load_si256(q)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), head);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 32), tail);
}

// The table as sixteen runs of sixteen entries, each in both lanes of a
// register. A byte shuffle looks the low four bits of every byte up in each
// run; bits 7, 6, 5 and 4 then halve the sixteen answers in turn, a blend
// choosing by the top bit of each byte, which doubling the byte brings the
// next bit to.
struct Lookup256 {
  __m256i runs[16];

  GRAVENTA_AVX2 explicit Lookup256(const std::uint8_t* table) {
    for (int r = 0; r < 16; ++r) {
      runs[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * r)));
    }
  }

  GRAVENTA_AVX2 __m256i operator()(__m256i x) const {
    const __m256i low = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
    __m256i found[16];
    for (int r = 0; r < 16; ++r) found[r] = _mm256_shuffle_epi8(runs[r], low);
    __m256i select = x;
    for (int half = 8; half >= 1; half /= 2) {
      for (int r = 0; r < half; ++r) found[r] = _mm256_blendv_epi8(found[r], found[r + half], select);
      select = _mm256_add_epi8(select, select);
    }
    return found[0];
  }
};

}  // namespace

GRAVENTA_AVX2 void MapBytesAvx2(std::uint8_t* p, std::size_t n, const std::uint8_t* table) {
  PointRows256(p, n, Lookup256(table));
}

#else

void MapBytesVbmi(std::uint8_t* p, std::size_t n, const std::uint8_t* table) {
  MapBytesPortable(p, n, table);
}
void MapBytesAvx2(std::uint8_t* p, std::size_t n, const std::uint8_t* table) {
  MapBytesPortable(p, n, table);
}

#endif

void MapBytes(std::uint8_t* p, std::size_t n, const std::uint8_t* table) {
  if (UseVectors(kAvx512F | kAvx512BW | kAvx512Vbmi)) {
    MapBytesVbmi(p, n, table);
  } else if (UseVectors(kAvx2)) {
    MapBytesAvx2(p, n, table);
  } else {
    MapBytesPortable(p, n, table);
  }
}

// ---------------------------------------------------------------------------
// The simple point operations

std::uint8_t ApplyPointTo(std::uint8_t v, PointOperation op) {
  const std::uint8_t level = op.Level;
  switch (op.Kind) {
    case PointKind::Fill: return level;
    case PointKind::AddClamped: return static_cast<std::uint8_t>(std::min(v + level, 255));
    case PointKind::SubClamped: return static_cast<std::uint8_t>(std::max(v - level, 0));
    case PointKind::AtLeast: return std::max(v, level);
    case PointKind::AtMost: return std::min(v, level);
    case PointKind::Kodalith: return v > level ? 255 : v < level ? 0 : v;
    case PointKind::Threshold: return v < level ? 0 : v;
    case PointKind::Invert: return v >= level ? static_cast<std::uint8_t>(255 - v) : v;
    case PointKind::KeepBits: return static_cast<std::uint8_t>(v & level);
    case PointKind::HasBits: return (v & level) == level ? 255 : 0;
  }
  return v;
}

namespace {

// One loop per operation, each simple enough for the compiler to vectorise.
template <class Op>
void PointLoop(std::uint8_t* p, std::size_t n, Op op) {
  for (std::size_t i = 0; i < n; ++i) p[i] = op(p[i]);
}

}  // namespace

void ApplyPointPortable(std::uint8_t* p, std::size_t n, PointOperation op) {
  const std::uint8_t level = op.Level;
  switch (op.Kind) {
    case PointKind::Fill:
      std::memset(p, level, n);
      return;
    case PointKind::AddClamped:
      return PointLoop(p, n, [=](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(v + level, 255)); });
    case PointKind::SubClamped:
      return PointLoop(p, n, [=](std::uint8_t v) { return static_cast<std::uint8_t>(std::max(v - level, 0)); });
    case PointKind::AtLeast:
      return PointLoop(p, n, [=](std::uint8_t v) { return std::max(v, level); });
    case PointKind::AtMost:
      return PointLoop(p, n, [=](std::uint8_t v) { return std::min(v, level); });
    case PointKind::Kodalith:
      return PointLoop(p, n, [=](std::uint8_t v) -> std::uint8_t { return v > level ? 255 : v < level ? 0 : v; });
    case PointKind::Threshold:
      return PointLoop(p, n, [=](std::uint8_t v) -> std::uint8_t { return v < level ? 0 : v; });
    case PointKind::Invert:
      return PointLoop(p, n, [=](std::uint8_t v) -> std::uint8_t { return v >= level ? 255 - v : v; });
    case PointKind::KeepBits:
      return PointLoop(p, n, [=](std::uint8_t v) -> std::uint8_t { return v & level; });
    case PointKind::HasBits:
      return PointLoop(p, n, [=](std::uint8_t v) -> std::uint8_t { return (v & level) == level ? 255 : 0; });
  }
}

#ifdef GRAVENTA_X86_64

#define GRAVENTA_AVX512BW __attribute__((target("avx512f,avx512bw")))

namespace {

struct Fill512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i) const { return k; }
};
struct AddClamped512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const { return _mm512_adds_epu8(x, k); }
};
struct SubClamped512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const { return _mm512_subs_epu8(x, k); }
};
struct AtLeast512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const { return _mm512_max_epu8(x, k); }
};
struct AtMost512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const { return _mm512_min_epu8(x, k); }
};
struct Kodalith512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const {
    const __mmask64 below = _mm512_cmplt_epu8_mask(x, k);
    const __mmask64 above = _mm512_cmpgt_epu8_mask(x, k);
    return _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(~below, x), above, _mm512_set1_epi8(-1));
  }
};
struct Threshold512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const {
    return _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(x, k), x);
  }
};
struct Invert512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const {
    return _mm512_mask_sub_epi8(x, _mm512_cmpge_epu8_mask(x, k), _mm512_set1_epi8(-1), x);
  }
};
struct KeepBits512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const { return _mm512_and_si512(x, k); }
};
struct HasBits512 {
  __m512i k;
  GRAVENTA_AVX512BW __m512i operator()(__m512i x) const {
    return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(_mm512_and_si512(x, k), k));
  }
};

// One masked step up to the next 64-byte boundary, so that no load or store
// of the body splits a cache line (large blocks come from the allocator 16
// bytes past a page boundary), then four registers a step while whole ones
// remain and masked steps for the rest: no byte outside p[0] .. p[n - 1] is
// read or written.
template <class Op>
GRAVENTA_AVX512BW inline void PointStep512(std::uint8_t* p, std::size_t count, Op op) {
  const __mmask64 mask = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  _mm512_mask_storeu_epi8(p, mask, op(_mm512_maskz_loadu_epi8(mask, p)));
}

template <class Op>
GRAVENTA_AVX512BW void PointRows512(std::uint8_t* p, std::size_t n, Op op) {
  const std::size_t head = std::min<std::size_t>(n, -reinterpret_cast<std::uintptr_t>(p) & 63);
  if (head > 0) PointStep512(p, head, op);
  std::size_t i = head;
  for (; i + 256 <= n; i += 256) {
    const __m512i a = _mm512_load_si512(p + i);
    const __m512i b = _mm512_load_si512(p + i + 64);
    const __m512i c = _mm512_load_si512(p + i + 128);
    const __m512i d = _mm512_load_si512(p + i + 192);
    _mm512_store_si512(p + i, op(a));
    _mm512_store_si512(p + i + 64, op(b));
    _mm512_store_si512(p + i + 128, op(c));
    _mm512_store_si512(p + i + 192, op(d));
  }
  for (; i < n; i += 64) PointStep512(p + i, n - i, op);
}

}  // namespace

GRAVENTA_AVX512BW void ApplyPointAvx512(std::uint8_t* p, std::size_t n, PointOperation op) {
  const __m512i k = _mm512_set1_epi8(static_cast<char>(op.Level));
  switch (op.Kind) {
    case PointKind::Fill: return PointRows512(p, n, Fill512{k});
    case PointKind::AddClamped: return PointRows512(p, n, AddClamped512{k});
    case PointKind::SubClamped: return PointRows512(p, n, SubClamped512{k});
    case PointKind::AtLeast: return PointRows512(p, n, AtLeast512{k});
    case PointKind::AtMost: return PointRows512(p, n, AtMost512{k});
    case PointKind::Kodalith: return PointRows512(p, n, Kodalith512{k});
    case PointKind::Threshold: return PointRows512(p, n, Threshold512{k});
    case PointKind::Invert: return PointRows512(p, n, Invert512{k});
    case PointKind::KeepBits: return PointRows512(p, n, KeepBits512{k});
    case PointKind::HasBits: return PointRows512(p, n, HasBits512{k});
  }
}

namespace {

// AVX2 has no unsigned byte compares: x >= k where max(x, k) is x, and
// x <= k where min(x, k) is x.
GRAVENTA_AVX2 inline __m256i AtLeastMask(__m256i x, __m256i k) { return _mm256_cmpeq_epi8(_mm256_max_epu8(x, k), x); }
GRAVENTA_AVX2 inline __m256i AtMostMask(__m256i x, __m256i k) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, k), x); }

struct Fill256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i) const { return k; }
};
struct AddClamped256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_adds_epu8(x, k); }
};
struct SubClamped256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_subs_epu8(x, k); }
};
struct AtLeast256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_max_epu8(x, k); }
};
struct AtMost256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_min_epu8(x, k); }
};
// 255 where x is not at most k; else x where it is at least k; else 0.
struct Kodalith256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const {
    const __m256i notAbove = AtMostMask(x, k);
    return _mm256_or_si256(_mm256_and_si256(x, AtLeastMask(x, k)), _mm256_xor_si256(notAbove, _mm256_set1_epi8(-1)));
  }
};
struct Threshold256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_and_si256(x, AtLeastMask(x, k)); }
};
// 255 - x is x with every bit flipped.
struct Invert256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_xor_si256(x, AtLeastMask(x, k)); }
};
struct KeepBits256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_and_si256(x, k); }
};
struct HasBits256 {
  __m256i k;
  GRAVENTA_AVX2 __m256i operator()(__m256i x) const { return _mm256_cmpeq_epi8(_mm256_and_si256(x, k), k); }
};

}  // namespace

GRAVENTA_AVX2 void ApplyPointAvx2(std::uint8_t* p, std::size_t n, PointOperation op) {
  const __m256i k = _mm256_set1_epi8(static_cast<char>(op.Level));
  switch (op.Kind) {
    case PointKind::Fill: return PointRows256(p, n, Fill256{k});
    case PointKind::AddClamped: return PointRows256(p, n, AddClamped256{k});
    case PointKind::SubClamped: return PointRows256(p, n, SubClamped256{k});
    case PointKind::AtLeast: return PointRows256(p, n, AtLeast256{k});
    case PointKind::AtMost: return PointRows256(p, n, AtMost256{k});
    case PointKind::Kodalith: return PointRows256(p, n, Kodalith256{k});
    case PointKind::Threshold: return PointRows256(p, n, Threshold256{k});
    case PointKind::Invert: return PointRows256(p, n, Invert256{k});
    case PointKind::KeepBits: return PointRows256(p, n, KeepBits256{k});
    case PointKind::HasBits: return PointRows256(p, n, HasBits256{k});
  }
}

#else

void ApplyPointAvx512(std::uint8_t* p, std::size_t n, PointOperation op) { ApplyPointPortable(p, n, op); }
void ApplyPointAvx2(std::uint8_t* p, std::size_t n, PointOperation op) { ApplyPointPortable(p, n, op); }

#endif

void ApplyPoint(std::uint8_t* p, std::size_t n, PointOperation op) {
  if (UseVectors(kAvx512F | kAvx512BW)) {
    ApplyPointAvx512(p, n, op);
  } else if (UseVectors(kAvx2)) {
    ApplyPointAvx2(p, n, op);
  } else {
    ApplyPointPortable(p, n, op);
  }
}

void SummarizeBytes(const std::uint8_t* p, std::size_t n, std::uint8_t& low, std::uint8_t& high,
                    std::uint64_t& sum) {
  std::size_t i = 0;
#ifdef GRAVENTA_X86_64
  // SSE2 is part of every x86-64: sixteen bytes a step, the sum of absolute
  // differences against zero adding them up eight at a time.
  if (n >= 16) {
    __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    __m128i highs = _mm_set1_epi8(static_cast<char>(high));
    __m128i sums = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lows = _mm_min_epu8(lows, x);
      highs = _mm_max_epu8(highs, x);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(x, zero));
    }
    alignas(16) std::uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lows);
    low = *std::min_element(lanes, lanes + 16);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), highs);
    high = *std::max_element(lanes, lanes + 16);
    sum += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) {
    low = std::min(low, p[i]);
    high = std::max(high, p[i]);
    sum += p[i];
  }
}

// Eight bytes from each end at a time, each word reversed by a byte swap.
void ReverseBytesPortable(std::uint8_t* p, std::size_t n) {
  std::uint8_t* low = p;
  std::uint8_t* high = p + n;
  while (high - low >= 16) {
    high -= 8;
    std::uint64_t a, b;
    std::memcpy(&a, low, 8);
    std::memcpy(&b, high, 8);
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
    std::memcpy(low, &b, 8);
    std::memcpy(high, &a, 8);
    low += 8;
  }
  std::reverse(low, high);
}

#ifdef GRAVENTA_X86_64

// Thirty-two bytes from each end at a time: a byte shuffle reverses each
// 16-byte lane and a lane permute exchanges the two lanes.
__attribute__((target("avx2"))) void ReverseBytesAvx2(std::uint8_t* p, std::size_t n) {
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::uint8_t* low = p;
  std::uint8_t* high = p + n;
  while (high - low >= 64) {
    high -= 32;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(low),
                        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(b, reverse), 0x4E));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(high),
                        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, reverse), 0x4E));
    low += 32;
  }
  ReverseBytesPortable(low, static_cast<std::size_t>(high - low));
}

#else

void ReverseBytesAvx2(std::uint8_t* p, std::size_t n) { ReverseBytesPortable(p, n); }

#endif

void ReverseBytes(std::uint8_t* p, std::size_t n) {
  if (UseVectors(kAvx2)) {
    ReverseBytesAvx2(p, n);
  } else {
    ReverseBytesPortable(p, n);
  }
}

// Eight bytes of each run at a time.
void SwapBytesPortable(std::uint8_t* a, std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::memcpy(a + i, &y, 8);
    std::memcpy(b + i, &x, 8);
  }
  for (; i < n; ++i) std::swap(a[i], b[i]);
}

#ifdef GRAVENTA_X86_64

// 128 bytes of each run a step, every byte loaded and stored once: what
// copying both runs costs, and no more.
__attribute__((target("avx2"))) void SwapBytesAvx2(std::uint8_t* a, std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    __m256i x[4], y[4];
    for (int k = 0; k < 4; ++k) {
      x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32 * k));
      y[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32 * k));
    }
    for (int k = 0; k < 4; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i + 32 * k), y[k]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i + 32 * k), x[k]);
    }
  }
  SwapBytesPortable(a + i, b + i, n - i);
}

#else

void SwapBytesAvx2(std::uint8_t* a, std::uint8_t* b, std::size_t n) { SwapBytesPortable(a, b, n); }

#endif

void SwapBytes(std::uint8_t* a, std::uint8_t* b, std::size_t n) {
  if (UseVectors(kAvx2)) {
    SwapBytesAvx2(a, b, n);
  } else {
    SwapBytesPortable(a, b, n);
  }
}
