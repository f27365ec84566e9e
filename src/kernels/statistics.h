#pragma once
// Measures of the processing window: the relative histogram, the minimum,
// maximum and mean grey level and the entropy, and the texts of the
// statistics window.
#include <array>
#include <cstdint>
#include <string>

#include "matrix/bigmatri.h"
#include "platform/runtime.h"

namespace kernels {

// RealHisto: one real per grey level 0..255.
using Histogram = std::array<Real, 256>;

// Fills RealHisto with the relative histogram of the rectangle: the pixels of
// each level divided by the pixel count, so the entries sum to 1. The
// rectangle is cut to the matrix and the count is that of the pixels read; an
// empty rectangle gives all zeros. Answers false (all zeros) when the matrix
// cannot be locked.
bool CalcHist(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto);

// Entropy in (nearly) bits per pixel: the sum of -p * 1.441 * ln p over the
// levels with p > 0.000001. The factor 1.441 is the one the statistics window
// has always used, slightly below 1 / ln 2.
Real Entropy(const Histogram& RealHisto);

struct Statistics {
  std::uint8_t Min = 255;
  std::uint8_t Max = 0;
  Real Average = 0;
  Real Entropy = 0;
};

// What "Show Stats" measures: CalcHist into RealHisto, then Min, Max, Average
// and Entropy of the rectangle.
Statistics CalcStatistics(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, Histogram& RealHisto);

// The four value fields of the statistics window.
struct StatisticsTexts {
  std::string MinStat;      // right-aligned in 3
  std::string MaxStat;      // right-aligned in 3
  std::string AverageStat;  // width 4, 1 decimal
  std::string EntropyStat;  // width 4, 2 decimals
};
StatisticsTexts FormatStatistics(const Statistics& Figures);

}  // namespace kernels
