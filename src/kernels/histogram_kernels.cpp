#include "kernels/histogram_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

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
  }

  // Trunc(RT[v]) cut to 0..255 for the centre level v of the block.
  std::uint8_t Rank(const BlockHistogram& h) const {
    const std::uint16_t rank = rankOfCount_[static_cast<std::size_t>(h.atOrBelow)];
    return rank != kBuildSum ? static_cast<std::uint8_t>(rank) : RankBySum(h, h.centre);
  }

 private:
  static constexpr std::uint16_t kBuildSum = 256;

  std::uint8_t RankBySum(const BlockHistogram& h, std::uint8_t v) const {
    std::int64_t rt = 0;
    // Adding 0 leaves a real unchanged, so only the levels the block holds
    // are visited: runs of 16 empty levels (32 bytes) are skipped whole, and
    // within a run a mask of the others is walked.
    for (int first = 0; first <= v; first += 16) {
      std::uint64_t words[4];
      std::memcpy(words, &h.level[first], sizeof words);
      if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
      std::uint32_t held = 0;
      for (int i = 0; i < 16; ++i) held |= static_cast<std::uint32_t>(h.level[first + i] != 0) << i;
      if (v - first < 15) held &= (2u << (v - first)) - 1;
      for (; held != 0; held &= held - 1) {
        const int k = first + std::countr_zero(held);
        rt = std::min(RoundToRealFixed(rt + incFixed_ * h.level[k]), kFixed255);
      }
    }
    return static_cast<std::uint8_t>(rt >> kFixedBits);
  }

  std::int64_t incFixed_;                   // Inc = 255 / (N x N) held as a real, in units of 2^-47
  std::vector<std::uint16_t> rankOfCount_;  // the rank for each count C, or kBuildSum
};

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

  // The block at the start of a row reaches columns FirstCol .. FirstCol + 2h,
  // which may lie beyond the rectangle and the matrix when no pixel of the
  // row is processed: those read 0, as Get does. Every other read lies inside
  // the rectangle.
  auto pixelOrZero = [&](std::int32_t col, std::int32_t row) -> std::uint8_t {
    return col < BitmapArray.MaxCols ? BitmapArray.RowPtr(row)[col] : 0;
  };
  BlockHistogram rowStart;  // the block around (firstX, Y), slid down row by row
  BlockHistogram block;     // the block around (X, Y), slid along the row
  const LocalEqualizer equalizer(N, (2 * h + 1) * (2 * h + 1));
  std::vector<const std::uint8_t*> blockRows(static_cast<std::size_t>(2 * h + 1));

  for (std::int32_t y = firstY; y <= lastY; ++y) {
    if (Progress && !Progress(y)) return HistLocalResult::Cancelled;
    if (y == firstY) {
      rowStart.Clear();
      for (std::int32_t j = -h; j <= h; ++j)
        for (std::int32_t i = -h; i <= h; ++i) rowStart.Add(pixelOrZero(firstX + i, y + j));
    } else {
      for (std::int32_t i = -h; i <= h; ++i) {
        rowStart.Remove(pixelOrZero(firstX + i, y - 1 - h));
        rowStart.Add(pixelOrZero(firstX + i, y + h));
      }
    }
    block = rowStart;

    for (std::int32_t j = 0; j <= 2 * h; ++j)
      blockRows[static_cast<std::size_t>(j)] = BitmapArray.RowPtr(y - h + j);
    const std::uint8_t* centres = BitmapArray.RowPtr(y);
    std::uint8_t* out = y < PixelHeight ? TempBitmap.RowPtr(y) : nullptr;
    const std::int32_t lastStored = std::min<std::int32_t>(lastX, PixelWidth - 1);
    for (std::int32_t x = firstX; x <= lastX; ++x) {
      if (x > firstX) {
        for (const std::uint8_t* row : blockRows) {
          block.Remove(row[x - 1 - h]);
          block.Add(row[x + h]);
        }
      }
      block.MoveCentre(centres[x]);
      if (out && x <= lastStored) out[x] = equalizer.Rank(block);
    }
  }

  // Everything the rows above did not produce is 0.
  const std::int32_t copyCols = std::min<std::int32_t>(PixelWidth, BitmapArray.MaxCols);
  const std::int32_t copyRows = std::min<std::int32_t>(PixelHeight, BitmapArray.MaxRows);
  for (std::int32_t row = 0; row < copyRows; ++row) {
    std::memcpy(BitmapArray.RowPtr(row), TempBitmap.RowPtr(row),
                static_cast<std::size_t>(copyCols));
  }
  if (firstY <= lastY) {
    for (int g = 0; g < 256; ++g) RealHisto[g] = block.level[g];
  }
  return HistLocalResult::Done;
}

}  // namespace kernels
