#include "kernels/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "matrix/bands.h"

namespace kernels {

bool CalcHist(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto) {
  RealHisto.fill(0);
  MatrixLock lock(BitmapArray);
  if (!lock) return false;
  const TClippedRect r = BitmapArray.Clip(Rect);
  if (r.Empty()) return true;

  // Eight interleaved tallies keep neighbouring equal pixels from queueing on
  // one counter; each thread keeps its own, and whole counts add up the same
  // however the rows were shared. A tally takes at most an eighth of each row
  // (and the few left at its end): 32 bits hold it for any matrix of fewer
  // than 2^35 pixels.
  struct Tallies {
    std::uint32_t t[8][256];
  };
  std::vector<Tallies> tallies(WorkerCount(static_cast<std::int64_t>(r.Height()), r.Count()));
  const std::size_t width = r.Width();
  ForEachBand(r.FirstRow, r.LastRow, r.Count(), [&](unsigned worker, std::int32_t first, std::int32_t last) {
    auto& tally = tallies[worker].t;
    for (std::int32_t row = first; row <= last; ++row) {
      const std::uint8_t* p = BitmapArray.RowPtr(row) + r.FirstCol;
      std::size_t i = 0;
      // Two 32-bit words a step: the compiler takes their bytes apart with
      // byte moves, where a 64-bit word costs a shift and a mask for each.
      for (; i + 8 <= width; i += 8) {
        std::uint32_t w, v;
        std::memcpy(&w, p + i, 4);
        std::memcpy(&v, p + i + 4, 4);
        ++tally[0][w & 0xFF];
        ++tally[1][(w >> 8) & 0xFF];
        ++tally[2][(w >> 16) & 0xFF];
        ++tally[3][w >> 24];
        ++tally[4][v & 0xFF];
        ++tally[5][(v >> 8) & 0xFF];
        ++tally[6][(v >> 16) & 0xFF];
        ++tally[7][v >> 24];
      }
      for (; i < width; ++i) ++tally[0][p[i]];
    }
  });
  const auto count = static_cast<long double>(r.Count());
  for (int g = 0; g < 256; ++g) {
    std::uint64_t n = 0;
    for (const Tallies& t : tallies)
      for (const auto& k : t.t) n += k[g];
    RealHisto[g] = RoundToReal(static_cast<long double>(n) / count);
  }
  return true;
}

Real Entropy(const Histogram& RealHisto) {
  Real entropy = 0;
  for (const Real p : RealHisto) {
    if (p > 0.000001L) entropy = RoundToReal(entropy - p * 1.441L * std::log(p));
  }
  return entropy;
}

Statistics CalcStatistics(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto) {
  Statistics figures;
  CalcHist(BitmapArray, Rect, RealHisto);
  BitmapArray.Stats(Rect, figures.Min, figures.Max,
                    figures.Average);
  figures.Entropy = Entropy(RealHisto);
  return figures;
}

StatisticsTexts FormatStatistics(const Statistics& Figures) {
  return {FormatInt(Figures.Min, 3), FormatInt(Figures.Max, 3), FormatReal(Figures.Average, 4, 1),
          FormatReal(Figures.Entropy, 4, 2)};
}

}  // namespace kernels
