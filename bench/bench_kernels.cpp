// The grey-level, histogram and statistics kernels over a whole 4096 x 4096
// image, beside the plain table loop `dst[i] = lut[src[i]]` over the same
// bytes that every point operation is measured against.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "matrix/bigmatri.h"
#include "kernels/histogram_kernels.h"
#include "kernels/point_kernels.h"
#include "kernels/statistics.h"
#include "bench_support.h"

using namespace kernels;

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;
constexpr std::uint16_t kLast = kSide - 1;

// A photograph-like 4096 x 4096 image: a smooth gradient with some noise.
const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> made(kPixels);
    std::uint32_t state = 12345;
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 27) - 16;
        const int level = (c + r) * 200 / (2 * kSide) + 28 + noise;
        made[static_cast<std::size_t>(r) * kSide + c] = static_cast<std::uint8_t>(level);
      }
    }
    return made;
  }();
  return pixels;
}

LargeByteMatrix& Image() {
  static LargeByteMatrix m = [] {
    LargeByteMatrix made;
    made.Init(kSide, kSide);
    std::memcpy(made.Lock(), Picture().data(), kPixels);
    made.Unlock();
    return made;
  }();
  return m;
}

void RestorePicture(LargeByteMatrix& m) {
  std::memcpy(m.Lock(), Picture().data(), kPixels);
  m.Unlock();
}

template <typename Operation>
void Run(benchmark::State& state, Operation operation) {
  LargeByteMatrix& m = Image();
  RestorePicture(m);
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(m));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}

void BM_PlainTableLoop(benchmark::State& state) {
  const LUTType lut = LogarithmTable();
  Run(state, [&](LargeByteMatrix& m) {
    std::uint8_t* p = m.Lock();
    for (std::size_t i = 0; i < kPixels; ++i) p[i] = lut[p[i]];
    m.Unlock();
    return p;
  });
}
BENCHMARK(BM_PlainTableLoop)->Unit(benchmark::kMillisecond);

// The point commands, each as the command layer runs it.
void BM_Fill(benchmark::State& s) {
  Run(s, [](auto& m) { return m.Fill(TPixelRect{0, 0, kLast, kLast}, 10); });
}
void BM_Bias(benchmark::State& s) {
  Run(s, [](auto& m) { return m.Bias(TPixelRect{0, 0, kLast, kLast}, 1); });
}
void BM_CMin(benchmark::State& s) {
  Run(s, [](auto& m) { return m.CMin(TPixelRect{0, 0, kLast, kLast}, 40); });
}
void BM_CMax(benchmark::State& s) {
  Run(s, [](auto& m) { return m.CMax(TPixelRect{0, 0, kLast, kLast}, 200); });
}
void BM_Kodalith(benchmark::State& s) {
  Run(s, [](auto& m) { return m.Kodalith(TPixelRect{0, 0, kLast, kLast}, 128); });
}
void BM_Threshold(benchmark::State& s) {
  Run(s, [](auto& m) { return m.Threshold(TPixelRect{0, 0, kLast, kLast}, 64); });
}
void BM_Invert(benchmark::State& s) {
  Run(s, [](auto& m) { return m.Invert(TPixelRect{0, 0, kLast, kLast}, 0); });
}
void BM_BitPlaneSlice(benchmark::State& s) {
  Run(s, [](auto& m) { return BitPlaneSlice(m, TPixelRect{0, 0, kLast, kLast}, 5); });
}
void BM_NBitsPerPixel(benchmark::State& s) {
  Run(s, [](auto& m) { return NBitsPerPixel(m, TPixelRect{0, 0, kLast, kLast}, 3); });
}
void BM_XpandGray(benchmark::State& s) {
  Run(s, [](auto& m) { return m.XpandGray(TPixelRect{0, 0, kLast, kLast}, 30, 220); });
}
void BM_GrayMap(benchmark::State& s) {
  Run(s, [](auto& m) { return LookupTable(m, TPixelRect{0, 0, kLast, kLast}, GrayMapTable(100)); });
}
void BM_Logarithm(benchmark::State& s) {
  Run(s, [](auto& m) { return LookupTable(m, TPixelRect{0, 0, kLast, kLast}, LogarithmTable()); });
}
void BM_LookupTable(benchmark::State& s) {
  LUTType table;
  for (int g = 0; g < 256; ++g) table[g] = static_cast<std::uint8_t>(g * 37 + 11);
  Run(s, [&](auto& m) { return LookupTable(m, TPixelRect{0, 0, kLast, kLast}, table); });
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bias)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kodalith)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitPlaneSlice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NBitsPerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpandGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Logarithm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupTable)->Unit(benchmark::kMillisecond);

Histogram histogram;

void BM_CalcHist(benchmark::State& s) {
  Run(s, [](auto& m) { return CalcHist(m, TPixelRect{0, 0, kLast, kLast}, histogram); });
}
void BM_CalcStatistics(benchmark::State& s) {
  Run(s, [](auto& m) { return CalcStatistics(m, TPixelRect{0, 0, kLast, kLast}, histogram).Average; });
}
void BM_HistEqual(benchmark::State& s) {
  Run(s, [](auto& m) { return HistEqual(m, TPixelRect{0, 0, kLast, kLast}, histogram); });
}
void BM_StretchHist(benchmark::State& s) {
  Run(s, [](auto& m) {
    CalcHist(m, TPixelRect{0, 0, kLast, kLast}, histogram);
    return StretchHist(m, TPixelRect{0, 0, kLast, kLast}, histogram, 2);
  });
}
BENCHMARK(BM_CalcHist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHist)->Unit(benchmark::kMillisecond);

// Local equalization with block sizes 3 .. 31: the time per pixel grows with
// the block side, not with its area. The picture is restored untimed before
// every run.
void BM_HistLocal(benchmark::State& state) {
  LargeByteMatrix& m = Image();
  const auto n = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    RestorePicture(m);
    state.ResumeTiming();
    benchmark::DoNotOptimize(HistLocal(m, TPixelRect{0, 0, kLast, kLast}, kSide, kSide, n, histogram));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_HistLocal)->Arg(3)->Arg(7)->Arg(15)->Arg(31)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
