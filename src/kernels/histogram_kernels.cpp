// GCC 12 warns inside its own AVX-512 extract intrinsics, whose undefined
// first operand is left so on purpose; nothing of ours is uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "kernels/histogram_kernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "matrix/bands.h"
#include "matrix/cpu_features.h"

namespace kernels {

LUTType HistEqualTable(const Histogram& RealHisto) {
  LUTType t;
  Real rt = 0;  // RT: the running sum, held as a real
  for (int g = 0; g < 256; ++g) {
    rt = g == 0 ? RealHisto[0] : RoundToReal(rt + RealHisto[g]);
    t[g] = static_cast<std::uint8_t>(static_cast<int>(std::trunc(rt * 255)));
  }
  return t;
}

bool HistEqual(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto) {
  return CalcHist(BitmapArray, Rect, RealHisto) &&
         LookupTable(BitmapArray, Rect, HistEqualTable(RealHisto));
}

LUTType StretchHistTable(const Histogram& H, std::uint8_t t) {
  const long double total = std::accumulate(H.begin(), H.end(), 0.0L);
  const long double threshold = total * t / 1000;
  auto counts = [&](int g) { return H[g] > threshold; };

  // One scan: step from g until a level counts or the stop is reached.
  auto scan = [&](int g, int step, int stop) {
    do g += step;
    while (!counts(g) && g != stop);
    return g;
  };
  // Each limit is found by two scans, the second going on from where the
  // first stopped: the second counting level from its end.
  const int lo = scan(scan(-1, +1, 254), +1, 255);
  const int hi = scan(scan(256, -1, 1), -1, 0);

  LUTType table;
  for (int g = 0; g < lo; ++g) table[g] = 0;
  for (int g = hi + 1; g <= 255; ++g) table[g] = 255;
  // Fewer than three counting levels give Lo > Hi: no ramp, and so no step
  // to compute, where 255 / (Hi - Lo + 1) would divide by zero or less.
  if (lo <= hi) {
    const Real step = RoundToReal(255.0L / (hi - lo + 1));
    Real acc = 0;
    for (int g = lo; g <= hi; ++g) {
      table[g] = static_cast<std::uint8_t>(std::trunc(acc));
      acc = std::min(RoundToReal(acc + step), Real{255});
    }
  }
  return table;
}

bool StretchHist(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto,
                 std::uint8_t t) {
  if (std::accumulate(RealHisto.begin(), RealHisto.end(), 0.0L) == 0 &&
      !CalcHist(BitmapArray, Rect, RealHisto)) {
    return false;
  }
  return LookupTable(BitmapArray, Rect,
                     StretchHistTable(RealHisto, t));
}

// ---------------------------------------------------------------------------
// Local histogram equalization

namespace {

// The running sum of the rank, RT[k] = RT[k - 1] + Inc * H[k] held as a real,
// computed exactly in whole numbers of 2^-47. Every value the sum takes is a
// real of at least Inc >= 255 / 255^2 > 2^-8, whose 40-bit significand ends at
// or above 2^-47; and below 2^10 (255 * (N + 1)^2 / N^2 at most), so the sum
// and each product Inc * H[k] are whole numbers below 2^58. Adding them in
// long double is therefore exact, and only the store into a real rounds.
constexpr int kFixedBits = 47;
constexpr std::int64_t kFixed255 = std::int64_t{255} << kFixedBits;

// Rounds a non-negative fixed-point value to 40 significant bits, ties away
// from zero, as storing it into a real does.
std::int64_t RoundToRealFixed(std::int64_t v) {
  const int excess = std::bit_width(static_cast<std::uint64_t>(v)) - 40;
  if (excess <= 0) return v;
  return ((v >> (excess - 1)) + 1) >> 1 << excess;
}

// The counts of one block, and how many of its pixels lie at or below the
// level of its centre pixel. A block holds at most 255 x 255 pixels, so every
// count fits 16 bits.
struct BlockHistogram {
  std::uint16_t level[256];
  std::uint8_t centre;
  std::int32_t atOrBelow;

  void Clear() {
    std::memset(level, 0, sizeof level);
    centre = 0;
    atOrBelow = 0;
  }
  void Add(std::uint8_t v) {
    ++level[v];
    atOrBelow += v <= centre;
  }
  void Remove(std::uint8_t v) {
    --level[v];
    atOrBelow -= v <= centre;
  }
  // Neighbouring pixels differ little, so the count moves by a short sum.
  void MoveCentre(std::uint8_t v) {
    for (int k = centre + 1; k <= v; ++k) atOrBelow += level[k];
    for (int k = v + 1; k <= centre; ++k) atOrBelow -= level[k];
    centre = v;
  }
};

// How a sum in units of 2^-47 is rounded to a real's 40 bits where it lies.
struct Rounding {
  std::int64_t half = 0;
  std::int64_t keep = ~std::int64_t{0};
};

class LocalEqualizer {
 public:
  LocalEqualizer(std::uint8_t N, std::int32_t blockPixels)
      : incFixed_(static_cast<std::int64_t>(
            std::ldexp(RoundToReal(255.0L / (static_cast<long double>(N) * N)), kFixedBits))),
        rankOfCount_(static_cast<std::size_t>(blockPixels) + 1) {
    // Apart from rounding, RT[v] is 255 * C / N^2 with C the pixels at or
    // below v. The rounding moves it by less than 2e-7, while a quotient that
    // is not whole lies at least 1 / N^2 >= 1.5e-5 from the next whole number:
    // only a whole quotient up to 255 needs the sum built as the reals build it.
    const std::int64_t n2 = static_cast<std::int64_t>(N) * N;
    for (std::size_t c = 0; c < rankOfCount_.size(); ++c) {
      const std::int64_t scaled = 255 * static_cast<std::int64_t>(c);
      rankOfCount_[c] = scaled % n2 == 0 && scaled / n2 <= 255
                            ? kBuildSum
                            : static_cast<std::uint16_t>(std::min<std::int64_t>(scaled / n2, 255));
    }
    // The same as bytes for blocks whose every count fits a byte.
    if (rankOfCount_.size() <= 256) {
      for (std::size_t c = 0; c < rankOfCount_.size(); ++c) {
        rankByte_[c] = static_cast<std::uint8_t>(rankOfCount_[c]);
        buildByte_[c] = rankOfCount_[c] == kBuildSum ? 0xFF : 0;
      }
    }
    // Below a block of 255 the sum after C pixels, 255 * C / N^2 apart from
    // rounding, is never a power of two, and lies at least 1 / N^2 from one:
    // C alone tells which power of two the sum has passed, and so which bits
    // a real keeps of it. (At 255, C = 255 gives exactly 1.)
    if (N < 255) {
      roundingAt_.resize(rankOfCount_.size());
      int width = 0;  // the bits of the sum in units of 2^-47, which only grows with C
      for (std::size_t c = 1; c < roundingAt_.size(); ++c) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(255 * static_cast<std::uint64_t>(c)) << kFixedBits;
        while (scaled >= static_cast<unsigned __int128>(n2) << width) ++width;
        const int excess = width - 40;
        if (excess > 0) {
          roundingAt_[c].half = std::int64_t{1} << (excess - 1);
          roundingAt_[c].keep = ~((std::int64_t{1} << excess) - 1);
        }
      }
    }
  }

  // Trunc(RT[v]) cut to 0..255 for the centre level v of the block.
  std::uint8_t Rank(const BlockHistogram& h) const {
    const std::uint16_t rank = rankOfCount_[static_cast<std::size_t>(h.atOrBelow)];
    return rank != kBuildSum ? static_cast<std::uint8_t>(rank) : RankBySum(h.level, h.centre);
  }

  // The same from the count C alone, where C decides it: false when the sum
  // must be built from the block's counts (RankBySum).
  bool RankOfCount(std::int32_t count, std::uint8_t& rank) const {
    const std::uint16_t r = rankOfCount_[static_cast<std::size_t>(count)];
    rank = static_cast<std::uint8_t>(r);
    return r != kBuildSum;
  }

  // For a block of fewer than 256 pixels, by count C: the rank as a byte
  // (0 where the count does not decide it), and 0xFF where it does not.
  const std::uint8_t* RankBytes() const { return rankByte_; }
  const std::uint8_t* BuildBytes() const { return buildByte_; }

  // The running sum RT := min(RT + Inc * count, 255), each sum rounded as a
  // real, in units of 2^-47, for counts that come level by level, in a block
  // below 255: each step rounds where the pixels counted so far say
  // (roundingAt_), and the cut at 255 is made once at the end, as the sum
  // only grows and, once at or above 255, stays there however it is rounded.
  // Adding a count of 0 leaves it as it is.
  class CountedSum {
   public:
    explicit CountedSum(const LocalEqualizer& e) : inc_(e.incFixed_), at_(e.roundingAt_.data()) {}
    void Add(std::int32_t count) {
      pixels_ += count;
      const Rounding& r = at_[pixels_];
      const std::int64_t step = inc_ * count + r.half;  // away from the chain through rt_
      rt_ = (rt_ + step) & r.keep;
    }
    std::uint8_t Truncated() const { return static_cast<std::uint8_t>(std::min(rt_, kFixed255) >> kFixedBits); }

   private:
    std::int64_t inc_;
    const Rounding* at_;
    std::int32_t pixels_ = 0;
    std::int64_t rt_ = 0;
  };

  std::uint8_t RankBySum(const std::uint16_t (&level)[256], std::uint8_t v) const {
    std::int64_t rt = 0;
    // Adding 0 leaves a real unchanged, so only the levels the block holds
    // are visited: runs of 16 empty levels (32 bytes) are skipped whole, and
    // within a run a mask of the others is walked.
    for (int first = 0; first <= v; first += 16) {
      std::uint64_t words[4];
      std::memcpy(words, &level[first], sizeof words);
      if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
      std::uint32_t held = 0;
      for (int i = 0; i < 16; ++i) held |= static_cast<std::uint32_t>(level[first + i] != 0) << i;
      if (v - first < 15) held &= (2u << (v - first)) - 1;
      for (; held != 0; held &= held - 1) {
        const int k = first + std::countr_zero(held);
        rt = std::min(RoundToRealFixed(rt + incFixed_ * level[k]), kFixed255);
      }
    }
    return static_cast<std::uint8_t>(rt >> kFixedBits);
  }

 private:
  static constexpr std::uint16_t kBuildSum = 256;

  std::int64_t incFixed_;                   // Inc = 255 / (N x N) held as a real, in units of 2^-47
  std::vector<std::uint16_t> rankOfCount_;  // the rank for each count C, or kBuildSum
  // For each count C (below a block of 255): adding half and clearing the
  // bits outside keep rounds the sum there as a real.
  std::vector<Rounding> roundingAt_;
  alignas(64) std::uint8_t rankByte_[256] = {};
  alignas(64) std::uint8_t buildByte_[256] = {};
};

// The geometry of one local equalization: the rows and columns whose pixels
// are ranked, and where their ranks go.
struct LocalPlan {
  const LargeByteMatrix* image;
  std::int32_t h;                  // half the block side
  std::int32_t firstX, lastX;      // the columns ranked
  std::int32_t lastStored;         // the last of them that the scratch matrix holds
  std::int32_t storedRows;         // rows below this one are stored
  const LocalEqualizer* equalizer;
};

// The block reaches beyond the rectangle, and the matrix, only at the start
// of a row when no pixel of the row is ranked: those reads give 0, as Get does.
std::uint8_t PixelOrZero(const LargeByteMatrix& image, std::int32_t col, std::int32_t row) {
  return col < image.MaxCols ? image.RowPtr(row)[col] : 0;
}

// Rows first..last the portable way: the block's histogram slid down from the
// first row's start and along each row, the centre's count moved by the few
// levels between neighbouring centres.
void RankRowsBySliding(const LocalPlan& plan, LargeByteMatrix& temp, std::int32_t first, std::int32_t last) {
  const LargeByteMatrix& image = *plan.image;
  const std::int32_t h = plan.h, firstX = plan.firstX;
  BlockHistogram rowStart;  // the block around (firstX, y), slid down row by row
  BlockHistogram block;     // the block around (x, y), slid along the row
  std::vector<const std::uint8_t*> blockRows(static_cast<std::size_t>(2 * h + 1));
  for (std::int32_t y = first; y <= last; ++y) {
    if (y == first) {
      rowStart.Clear();
      for (std::int32_t j = -h; j <= h; ++j)
        for (std::int32_t i = -h; i <= h; ++i) rowStart.Add(PixelOrZero(image, firstX + i, y + j));
    } else {
      for (std::int32_t i = -h; i <= h; ++i) {
        rowStart.Remove(PixelOrZero(image, firstX + i, y - 1 - h));
        rowStart.Add(PixelOrZero(image, firstX + i, y + h));
      }
    }
    if (y >= plan.storedRows || firstX > plan.lastStored) continue;  // nothing of this row is kept
    block = rowStart;
    for (std::int32_t j = 0; j <= 2 * h; ++j) blockRows[static_cast<std::size_t>(j)] = image.RowPtr(y - h + j);
    const std::uint8_t* centres = image.RowPtr(y);
    std::uint8_t* out = temp.RowPtr(y);
    for (std::int32_t x = firstX; x <= plan.lastStored; ++x) {
      if (x > firstX) {
        for (const std::uint8_t* row : blockRows) {
          block.Remove(row[x - 1 - h]);
          block.Add(row[x + h]);
        }
      }
      block.MoveCentre(centres[x]);
      out[x] = plan.equalizer->Rank(block);
    }
  }
}

// The rank of a centre the count alone does not decide: the block's counts
// built afresh.
std::uint8_t RankByCounting(const LocalPlan& plan, std::int32_t x, std::int32_t y, std::uint8_t centre) {
  std::uint16_t level[256] = {};
  for (std::int32_t j = -plan.h; j <= plan.h; ++j) {
    const std::uint8_t* row = plan.image->RowPtr(y + j) + x - plan.h;
    for (std::int32_t i = 0; i <= 2 * plan.h; ++i) ++level[row[i]];
  }
  return plan.equalizer->RankBySum(level, centre);
}

#if defined(__x86_64__) && defined(__GNUC__)

// The rank of a centre the count alone does not decide, for a block of at
// most 15 x 15 pixels, without a histogram: the block's rows sit four to a
// register, one row in each 16-byte lane, and each level from the block's
// lowest up to the centre is counted by one compare per register.
// The side is fixed at compile time, so that the block stays in registers.
template <int Side>
__attribute__((target("avx512f,avx512bw,avx512vl"))) std::uint8_t RankBySmallBlock(const LocalPlan& plan, std::int32_t x,
                                                                          std::int32_t y, std::uint8_t centre) {
  constexpr int Registers = (Side + 3) / 4, h = Side / 2, side = Side;
  const __mmask64 row = (__mmask64{1} << side) - 1;
  __m512i block[Registers];
  __mmask64 valid[Registers];
  for (int k = 0; k < Registers; ++k) {
    block[k] = _mm512_setzero_si512();
    valid[k] = 0;
  }
#pragma GCC unroll 16
  for (int j = 0; j < side; ++j) {
    // Row j goes to lane j % 4: loaded from 16 bytes per lane before its
    // start, the bytes outside the lane masked off (and so never read).
    const int k = j / 4, lane = j % 4;
    const __mmask64 m = row << (16 * lane);
    const std::uint8_t* first = plan.image->RowPtr(y - h + j) + x - h;
    if constexpr (Side == 15) {
      // The 16th byte is still in the row (a centre lies at least N columns
      // before the rectangle's last), and is left out by the valid bytes.
      block[k] = _mm512_or_si512(block[k], _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(0xF << (4 * lane)),
                                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(first))));
    } else {
      const auto start = reinterpret_cast<std::uintptr_t>(first) - 16u * lane;
      block[k] = _mm512_or_si512(block[k], _mm512_maskz_loadu_epi8(m, reinterpret_cast<const void*>(start)));
    }
    valid[k] |= m;
  }
  // The lowest level among the valid bytes (the others read as 255 here).
  __m512i low = _mm512_mask_blend_epi8(valid[0], _mm512_set1_epi8(-1), block[0]);
  for (int k = 1; k < Registers; ++k) {
    low = _mm512_min_epu8(low, _mm512_mask_blend_epi8(valid[k], _mm512_set1_epi8(-1), block[k]));
  }
  const __m256i low32 = _mm256_min_epu8(_mm512_castsi512_si256(low), _mm512_extracti64x4_epi64(low, 1));
  __m128i low16 = _mm_min_epu8(_mm256_castsi256_si128(low32), _mm256_extracti128_si256(low32, 1));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 8));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 4));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 2));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 1));
  const auto first = static_cast<std::uint8_t>(_mm_cvtsi128_si32(low16));
  LocalEqualizer::CountedSum rt(*plan.equalizer);
  // The level climbs in a register by adds, which leave the port the compares use free.
  __m512i l = _mm512_set1_epi8(static_cast<char>(first));
  const __m512i one = _mm512_set1_epi8(1);
  for (int level = first; level <= centre; ++level) {
    std::int32_t n = 0;
    for (int k = 0; k < Registers; ++k) {
      n += static_cast<std::int32_t>(std::popcount(_mm512_mask_cmpeq_epi8_mask(valid[k], block[k], l)));
    }
    rt.Add(n);
    l = _mm512_add_epi8(l, one);
  }
  return rt.Truncated();
}

// RankBySmallBlock for an odd side of at most 15.
using SmallBlockRank = std::uint8_t (*)(const LocalPlan&, std::int32_t, std::int32_t, std::uint8_t);
SmallBlockRank SmallBlockRankFor(std::int32_t side) {
  switch (side) {
    case 1: return RankBySmallBlock<1>;
    case 3: return RankBySmallBlock<3>;
    case 5: return RankBySmallBlock<5>;
    case 7: return RankBySmallBlock<7>;
    case 9: return RankBySmallBlock<9>;
    case 11: return RankBySmallBlock<11>;
    case 13: return RankBySmallBlock<13>;
    default: return RankBySmallBlock<15>;
  }
}

// A byte table of 256 entries looked up for 64 indices.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) __m512i LookUp256(const std::uint8_t* table,
                                                                                 __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), index, _mm512_load_si512(table + 192));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// RankRowAvx512 for a fixed odd side of at most 15: the block's pixels, at
// most 225, are counted in bytes, and the ranks looked up 64 at a time.
template <int Side>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void RankRowSmallBlock(const LocalPlan& plan,
                                                                                     LargeByteMatrix& temp,
                                                                                     std::int32_t y) {
  constexpr int h = Side / 2;
  const LargeByteMatrix& image = *plan.image;
  const std::uint8_t* centres = image.RowPtr(y);
  std::uint8_t* out = temp.RowPtr(y);
  const std::uint8_t* rows[Side];
  for (int r = 0; r < Side; ++r) rows[r] = image.RowPtr(y - h + r);
  const __m512i one = _mm512_set1_epi8(1);
  for (std::int32_t x = plan.firstX; x <= plan.lastStored; x += 64) {
    const std::int32_t n = std::min<std::int32_t>(64, plan.lastStored - x + 1);
    const __mmask64 mask = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __m512i c = _mm512_maskz_loadu_epi8(mask, centres + x);
    __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
#pragma GCC unroll 16
    for (int r = 0; r < Side; ++r) {
      const std::uint8_t* p = rows[r] + x - h;
#pragma GCC unroll 16
      for (int i = 0; i < Side; ++i) {
        const __mmask64 le = _mm512_cmple_epu8_mask(_mm512_maskz_loadu_epi8(mask, p + i), c);
        if ((r * Side + i) % 2 == 0) {
          a = _mm512_mask_add_epi8(a, le, a, one);
        } else {
          b = _mm512_mask_add_epi8(b, le, b, one);
        }
      }
    }
    const __m512i counts = _mm512_add_epi8(a, b);
    _mm512_mask_storeu_epi8(out + x, mask, LookUp256(plan.equalizer->RankBytes(), counts));
    std::uint64_t others = _mm512_test_epi8_mask(LookUp256(plan.equalizer->BuildBytes(), counts),
                                                 LookUp256(plan.equalizer->BuildBytes(), counts)) &
                           mask;
    for (; others != 0; others &= others - 1) {
      const int i = std::countr_zero(others);
      out[x + i] = RankBySmallBlock<Side>(plan, x + i, y, centres[x + i]);
    }
  }
}

using RowRank = void (*)(const LocalPlan&, LargeByteMatrix&, std::int32_t);
// RankRowSmallBlock for an odd side of at most 15.
RowRank SmallBlockRowFor(std::int32_t side) {
  switch (side) {
    case 1: return RankRowSmallBlock<1>;
    case 3: return RankRowSmallBlock<3>;
    case 5: return RankRowSmallBlock<5>;
    case 7: return RankRowSmallBlock<7>;
    case 9: return RankRowSmallBlock<9>;
    case 11: return RankRowSmallBlock<11>;
    case 13: return RankRowSmallBlock<13>;
    default: return RankRowSmallBlock<15>;
  }
}

// Row y with AVX-512: the count of block pixels at or below the centre, for
// 64 centres at a time, one compare per block pixel. The counts climb in
// bytes for as many block rows as a byte can hold and are then widened.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void RankRowAvx512(const LocalPlan& plan, LargeByteMatrix& temp,
                                                               std::int32_t y) {
  const LargeByteMatrix& image = *plan.image;
  const std::int32_t h = plan.h, side = 2 * h + 1;
  if (side <= 15 && UseVectors(kAvx512F | kAvx512BW | kAvx512VL | kAvx512Vbmi)) {
    SmallBlockRowFor(side)(plan, temp, y);
    return;
  }
  const std::int32_t rowsPerRun = 255 / side;
  const std::uint8_t* centres = image.RowPtr(y);
  std::uint8_t* out = temp.RowPtr(y);
  const __m512i one = _mm512_set1_epi8(1);
  alignas(64) std::uint16_t counts[64];
  const SmallBlockRank smallBlock = side <= 15 ? SmallBlockRankFor(side) : nullptr;
  for (std::int32_t x = plan.firstX; x <= plan.lastStored; x += 64) {
    const std::int32_t n = std::min<std::int32_t>(64, plan.lastStored - x + 1);
    const __mmask64 mask = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __m512i c = _mm512_maskz_loadu_epi8(mask, centres + x);
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    for (std::int32_t r0 = 0; r0 < side; r0 += rowsPerRun) {
      __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
      const std::int32_t r1 = std::min(side, r0 + rowsPerRun);
      for (std::int32_t r = r0; r < r1; ++r) {
        const std::uint8_t* p = image.RowPtr(y - h + r) + x - h;
        std::int32_t i = 0;
        for (; i + 1 < side; i += 2) {
          a = _mm512_mask_add_epi8(a, _mm512_cmple_epu8_mask(_mm512_maskz_loadu_epi8(mask, p + i), c), a, one);
          b = _mm512_mask_add_epi8(b, _mm512_cmple_epu8_mask(_mm512_maskz_loadu_epi8(mask, p + i + 1), c), b, one);
        }
        if (i < side) {
          a = _mm512_mask_add_epi8(a, _mm512_cmple_epu8_mask(_mm512_maskz_loadu_epi8(mask, p + i), c), a, one);
        }
      }
      const __m512i sum8a = a, sum8b = b;
      low = _mm512_add_epi16(low, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(sum8a)),
                                                   _mm512_cvtepu8_epi16(_mm512_castsi512_si256(sum8b))));
      high = _mm512_add_epi16(high, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(sum8a, 1)),
                                                     _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(sum8b, 1))));
    }
    _mm512_store_si512(counts, low);
    _mm512_store_si512(counts + 32, high);
    // The ranks the counts decide first, then the others one by one.
    std::uint64_t others = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      std::uint8_t rank;
      others |= static_cast<std::uint64_t>(!plan.equalizer->RankOfCount(counts[i], rank)) << i;
      out[x + i] = rank;
    }
    for (; others != 0; others &= others - 1) {
      const int i = std::countr_zero(others);
      out[x + i] = smallBlock != nullptr ? smallBlock(plan, x + i, y, centres[x + i])
                                         : RankByCounting(plan, x + i, y, centres[x + i]);
    }
  }
}

// The rank of a centre the count alone does not decide, for a block of at
// most 15 x 15 pixels, with AVX2: the block's rows two to a register, one in
// each 16-byte lane, the bytes beyond a row's side 255. Each level from the
// block's lowest up to the one below the centre is counted by one compare
// per register (none of them is 255), and the centre's level holds the rest
// of the `count` pixels at or below it.
template <int Side>
__attribute__((target("avx2,popcnt"))) std::uint8_t RankBySmallBlockAvx2(const LocalPlan& plan, std::int32_t x,
                                                                        std::int32_t y, std::uint8_t centre,
                                                                        std::int32_t count) {
  constexpr int Registers = (Side + 1) / 2, h = Side / 2;
  __m256i block[Registers];
  if constexpr (Side >= 11) {
    // The 16 bytes from a block row's start lie in the image row: a centre
    // lies at least N columns before the rectangle's last, and 3 h + 1 >= 15.
    // They are loaded as they stand; a buffer written byte-wise and read
    // whole would wait on its stores.
    const __m256i column = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                            7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i beyond = _mm256_cmpgt_epi8(column, _mm256_set1_epi8(Side - 1));
    const auto rowAt = [&](int j) {
      return j < Side ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.image->RowPtr(y - h + j) + x - h))
                      : _mm_set1_epi8(-1);
    };
    for (int k = 0; k < Registers; ++k) {
      block[k] = _mm256_or_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(rowAt(2 * k)), rowAt(2 * k + 1), 1),
                                 beyond);
    }
  } else {
    alignas(32) std::uint8_t rows[32 * Registers];
    std::memset(rows, 0xFF, sizeof rows);
    for (int j = 0; j < Side; ++j) std::memcpy(rows + 16 * j, plan.image->RowPtr(y - h + j) + x - h, Side);
    for (int k = 0; k < Registers; ++k) block[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + 32 * k));
  }
  __m256i low = block[0];
  for (int k = 1; k < Registers; ++k) low = _mm256_min_epu8(low, block[k]);
  __m128i low16 = _mm_min_epu8(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 8));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 4));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 2));
  low16 = _mm_min_epu8(low16, _mm_srli_si128(low16, 1));
  const int first = _mm_cvtsi128_si32(low16) & 0xFF;
  LocalEqualizer::CountedSum rt(*plan.equalizer);
  std::int32_t counted = 0;
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  __m256i l = _mm256_set1_epi8(static_cast<char>(first));
  for (int level = first; level < centre; ++level) {
    // Minus the number of equal bytes in each column of the registers,
    // summed by eights.
    __m256i equal = _mm256_cmpeq_epi8(block[0], l);
    for (int k = 1; k < Registers; ++k) equal = _mm256_add_epi8(equal, _mm256_cmpeq_epi8(block[k], l));
    const __m256i sums = _mm256_sad_epu8(_mm256_sub_epi8(zero, equal), zero);
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const std::int32_t n = _mm_cvtsi128_si32(_mm_add_epi64(pair, _mm_unpackhi_epi64(pair, pair)));
    rt.Add(n);
    counted += n;
    l = _mm256_add_epi8(l, one);
  }
  rt.Add(count - counted);
  return rt.Truncated();
}

// Rows narrower than a vector: each block counted afresh.
void RankNarrowRow(const LocalPlan& plan, LargeByteMatrix& temp, std::int32_t y) {
  const std::uint8_t* centres = plan.image->RowPtr(y);
  std::uint8_t* out = temp.RowPtr(y);
  for (std::int32_t x = plan.firstX; x <= plan.lastStored; ++x) out[x] = RankByCounting(plan, x, y, centres[x]);
}

// The ranks of 32 centres at x from their counts, the ones the counts do not
// decide by `build`.
template <class Count, class Build>
inline __attribute__((always_inline)) void RankFromCounts(const LocalPlan& plan, const Count (&counts)[32],
                                                         std::uint8_t* out, std::int32_t x, Build build) {
  std::uint32_t others = 0;
  for (int i = 0; i < 32; ++i) {
    std::uint8_t rank;
    others |= static_cast<std::uint32_t>(!plan.equalizer->RankOfCount(counts[i], rank)) << i;
    out[x + i] = rank;
  }
  for (; others != 0; others &= others - 1) {
    const int i = std::countr_zero(others);
    out[x + i] = build(x + i, counts[i]);
  }
}

// 1 in each byte where p <= c.
__attribute__((target("avx2"))) inline __m256i AtOrBelow(const std::uint8_t* p, __m256i c) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), c), c);
}

// RankRowAvx2 for a fixed odd side of at most 15: the block's pixels, at most
// 225, are counted in bytes, 32 centres at a time. A row's last centres are
// taken as the 32 that end it, some of them counted twice.
template <int Side>
__attribute__((target("avx2,popcnt"))) void RankRowSmallBlockAvx2(const LocalPlan& plan, LargeByteMatrix& temp,
                                                                 std::int32_t y) {
  constexpr int h = Side / 2;
  const std::uint8_t* centres = plan.image->RowPtr(y);
  std::uint8_t* out = temp.RowPtr(y);
  const std::uint8_t* rows[Side];
  for (int r = 0; r < Side; ++r) rows[r] = plan.image->RowPtr(y - h + r);
  alignas(32) std::uint8_t counts[32];
  for (std::int32_t next = plan.firstX; next <= plan.lastStored; next += 32) {
    const std::int32_t x = std::min(next, plan.lastStored - 31);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centres + x));
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int r = 0; r < Side; ++r) {
      const std::uint8_t* p = rows[r] + x - h;
#pragma GCC unroll 16
      for (int i = 0; i < Side; ++i) {
        if ((r * Side + i) % 2 == 0) {
          a = _mm256_sub_epi8(a, AtOrBelow(p + i, c));
        } else {
          b = _mm256_sub_epi8(b, AtOrBelow(p + i, c));
        }
      }
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), _mm256_add_epi8(a, b));
    RankFromCounts(plan, counts, out, x, [&](std::int32_t at, std::int32_t count) {
      return RankBySmallBlockAvx2<Side>(plan, at, y, centres[at], count);
    });
  }
}

// Row y with AVX2, as RankRowAvx512 does it, 32 centres at a time.
__attribute__((target("avx2,popcnt"))) void RankRowAvx2(const LocalPlan& plan, LargeByteMatrix& temp,
                                                       std::int32_t y) {
  const std::int32_t h = plan.h, side = 2 * h + 1;
  if (plan.lastStored - plan.firstX + 1 < 32) {
    RankNarrowRow(plan, temp, y);
    return;
  }
  switch (side) {
    case 1: return RankRowSmallBlockAvx2<1>(plan, temp, y);
    case 3: return RankRowSmallBlockAvx2<3>(plan, temp, y);
    case 5: return RankRowSmallBlockAvx2<5>(plan, temp, y);
    case 7: return RankRowSmallBlockAvx2<7>(plan, temp, y);
    case 9: return RankRowSmallBlockAvx2<9>(plan, temp, y);
    case 11: return RankRowSmallBlockAvx2<11>(plan, temp, y);
    case 13: return RankRowSmallBlockAvx2<13>(plan, temp, y);
    case 15: return RankRowSmallBlockAvx2<15>(plan, temp, y);
    default: break;
  }
  const std::int32_t rowsPerRun = 255 / side;
  const std::uint8_t* centres = plan.image->RowPtr(y);
  std::uint8_t* out = temp.RowPtr(y);
  alignas(32) std::uint16_t counts[32];
  for (std::int32_t next = plan.firstX; next <= plan.lastStored; next += 32) {
    const std::int32_t x = std::min(next, plan.lastStored - 31);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centres + x));
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (std::int32_t r0 = 0; r0 < side; r0 += rowsPerRun) {
      __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
      const std::int32_t r1 = std::min(side, r0 + rowsPerRun);
      for (std::int32_t r = r0; r < r1; ++r) {
        const std::uint8_t* p = plan.image->RowPtr(y - h + r) + x - h;
        std::int32_t i = 0;
        for (; i + 1 < side; i += 2) {
          a = _mm256_sub_epi8(a, AtOrBelow(p + i, c));
          b = _mm256_sub_epi8(b, AtOrBelow(p + i + 1, c));
        }
        if (i < side) a = _mm256_sub_epi8(a, AtOrBelow(p + i, c));
      }
      low = _mm256_add_epi16(low, _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)),
                                                   _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b))));
      high = _mm256_add_epi16(high, _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)),
                                                     _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1))));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts + 16), high);
    RankFromCounts(plan, counts, out, x, [&](std::int32_t at, std::int32_t) {
      return RankByCounting(plan, at, y, centres[at]);
    });
  }
}

#else

void RankRowAvx512(const LocalPlan&, LargeByteMatrix&, std::int32_t) {}
void RankRowAvx2(const LocalPlan&, LargeByteMatrix&, std::int32_t) {}

#endif

// Beyond this block side the compares, one per block pixel, cost more than
// sliding the histogram, one update per block row and column (bench_kernels).
constexpr std::int32_t kMostComparedSide = 63;

}  // namespace

HistLocalResult HistLocal(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, std::uint16_t PixelWidth, std::uint16_t PixelHeight, std::uint8_t N,
                          Histogram& RealHisto, const RowProgress& Progress) {
  if (N == 0) return HistLocalResult::ZeroBlockSize;
  LargeByteMatrix TempBitmap;
  if (!TempBitmap.Init(PixelWidth, PixelHeight)) return HistLocalResult::NoTempBitmap;
  MatrixLock imageLock(BitmapArray);
  MatrixLock tempLock(TempBitmap);
  if (!imageLock || !tempLock) return HistLocalResult::NotLocked;

  const std::int32_t h = N / 2;
  const TClippedRect r = BitmapArray.Clip(Rect);
  const std::int32_t firstX = r.FirstCol + h, lastX = r.LastCol - N;
  const std::int32_t firstY = r.FirstRow + h, lastY = r.LastRow - h;
  const LocalEqualizer equalizer(N, (2 * h + 1) * (2 * h + 1));
  const LocalPlan plan{&BitmapArray, h, firstX, lastX, std::min<std::int32_t>(lastX, PixelWidth - 1),
                       PixelHeight, &equalizer};
  // Each row's centres compared with their blocks, with the widest vectors
  // that may run, or the histogram slid (rankRow null).
  void (*const rankRow)(const LocalPlan&, LargeByteMatrix&, std::int32_t) =
      2 * h + 1 > kMostComparedSide                        ? nullptr
      : UseVectors(kAvx512F | kAvx512BW | kAvx512VL)       ? RankRowAvx512
      : UseVectors(kAvx2)                                  ? RankRowAvx2
                                                           : nullptr;

  // The rows go to the threads a few at a time, each run worked on by itself
  // (so the results do not depend on who took it). The calling thread reports
  // progress: before each run it takes, every row any thread has taken so
  // far, in order.
  if (firstY <= lastY) {
    const std::int64_t rows = static_cast<std::int64_t>(lastY) - firstY + 1;
    const std::uint64_t work = r.Count() * static_cast<std::uint64_t>(2 * h + 1);
    const unsigned workers = WorkerCount(rows, work);
    const std::int64_t run = workers == 1 ? rows : std::clamp<std::int64_t>(rows / (64 * workers), 1, 8);
    std::atomic<std::int64_t> next{firstY};
    std::atomic<bool> stop{false};
    std::int64_t reported = firstY - 1;  // the calling thread's alone
    RunWorkers(workers, [&](unsigned worker) {
      while (!stop.load(std::memory_order_relaxed)) {
        const std::int64_t first = next.fetch_add(run, std::memory_order_relaxed);
        if (first > lastY) return;
        const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(first + run - 1, lastY));
        if (worker == 0 && Progress) {
          const std::int64_t taken = std::min<std::int64_t>(next.load(std::memory_order_relaxed) - 1, lastY);
          for (; reported < taken; ) {
            if (!Progress(static_cast<std::int32_t>(++reported))) {
              stop = true;
              return;
            }
          }
        }
        if (rankRow != nullptr) {
          for (auto y = static_cast<std::int32_t>(first); y <= last && y < PixelHeight; ++y) {
            rankRow(plan, TempBitmap, y);
          }
        } else {
          RankRowsBySliding(plan, TempBitmap, static_cast<std::int32_t>(first), last);
        }
      }
    });
    if (stop) return HistLocalResult::Cancelled;
    // Rows the helpers took after the calling thread's last report.
    while (Progress && reported < lastY) {
      if (!Progress(static_cast<std::int32_t>(++reported))) return HistLocalResult::Cancelled;
    }
  }

  // The counts of the last block (before the image changes): around the last pixel of the last row, or
  // around the row's start when none of it is ranked.
  if (firstY <= lastY) {
    const std::int32_t x = std::max(firstX, lastX);
    RealHisto.fill(0);
    for (std::int32_t j = -h; j <= h; ++j)
      for (std::int32_t i = -h; i <= h; ++i) RealHisto[PixelOrZero(BitmapArray, x + i, lastY + j)] += 1;
  }
  // Everything the rows above did not produce is 0.
  const std::int32_t copyCols = std::min<std::int32_t>(PixelWidth, BitmapArray.MaxCols);
  const std::int32_t copyRows = std::min<std::int32_t>(PixelHeight, BitmapArray.MaxRows);
  for (std::int32_t row = 0; row < copyRows; ++row) {
    std::memcpy(BitmapArray.RowPtr(row), TempBitmap.RowPtr(row),
                static_cast<std::size_t>(copyCols));
  }
  return HistLocalResult::Done;
}

}  // namespace kernels
