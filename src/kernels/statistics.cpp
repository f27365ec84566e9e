#include "kernels/statistics.h"

#include <algorithm>
#include <cmath>

namespace kernels {

bool CalcHist(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto) {
  RealHisto.fill(0);
  MatrixLock lock(BitmapArray);
  if (!lock) return false;
  const TClippedRect r = BitmapArray.Clip(Rect);
  if (r.Empty()) return true;

  // Four interleaved tallies keep neighbouring equal pixels from queueing on
  // one counter.
  std::uint64_t tally[4][256] = {};
  const std::size_t width = r.Width();
  for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row) {
    const std::uint8_t* p = BitmapArray.RowPtr(row) + r.FirstCol;
    std::size_t i = 0;
    for (; i + 4 <= width; i += 4) {
      ++tally[0][p[i]];
      ++tally[1][p[i + 1]];
      ++tally[2][p[i + 2]];
      ++tally[3][p[i + 3]];
    }
    for (; i < width; ++i) ++tally[0][p[i]];
  }
  const auto count = static_cast<long double>(r.Count());
  for (int g = 0; g < 256; ++g) {
    const std::uint64_t n = tally[0][g] + tally[1][g] + tally[2][g] + tally[3][g];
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
