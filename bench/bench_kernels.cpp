// The grey-level, histogram and statistics kernels over a whole 4096 x 4096
// image, each beside its OpenCV equivalent where OpenCV is installed (both
// working in place, OpenCV with its default threads) and beside the plain
// reference loop otherwise. The ratios printed at the end are ours / theirs
// in pixels per second from the median wall time; CPU time counts every
// thread of the process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "matrix/bigmatri.h"
#include "kernels/histogram_kernels.h"
#include "kernels/point_kernels.h"
#include "kernels/statistics.h"
#include "matrix/cpu_features.h"
#include "matrix/bands.h"
#include "bench_support.h"

#ifdef GRAVENTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace kernels;

namespace {

constexpr int kSide = kPictureSide;
constexpr std::size_t kPixels = kPicturePixels;
// The rectangles below name their last column and row, not a size, so 0 to 4095 covers the whole
// image.
constexpr std::uint16_t kLast = kSide - 1;

// Runs one operation on the shared matrix. The picture is restored once, before the loop, so every
// iteration after the first works on what the one before it left. The operation must answer a
// value, which goes to DoNotOptimize so that the work can't be dropped.
template <typename Operation>
void Run(benchmark::State& state, Operation operation) {
  LargeByteMatrix& m = PictureMatrix();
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
    // The lock is taken and given back inside each iteration, so its cost is timed too. The
    // pointer is returned only as a value for Run; it isn't read through after Unlock.
    std::uint8_t* p = m.Lock();
    for (std::size_t i = 0; i < kPixels; ++i) p[i] = lut[p[i]];
    m.Unlock();
    return p;
  });
}
BENCHMARK(BM_PlainTableLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The point commands, each as the command layer runs it.
void BM_Fill(benchmark::State& s) {
  // The names of these functions matter: main joins "BM_" with the operation's name to find the
  // result and its peer, so a renamed function loses its row in the ratio table.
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
  // The table is built inside the timed call, so its cost counts here, as it does in BM_Logarithm;
  // BM_LookupTable builds its own before the loop.
  Run(s, [](auto& m) { return LookupTable(m, TPixelRect{0, 0, kLast, kLast}, GrayMapTable(100)); });
}
void BM_Logarithm(benchmark::State& s) {
  Run(s, [](auto& m) { return LookupTable(m, TPixelRect{0, 0, kLast, kLast}, LogarithmTable()); });
}
void BM_LookupTable(benchmark::State& s) {
  LUTType table;
  // The product wraps modulo 256, so g = 7 gives 270, stored as 14. As 37 is odd, all 256 results
  // differ, and running the table over its own output again and again doesn't merge levels.
  for (int g = 0; g < 256; ++g) table[g] = static_cast<std::uint8_t>(g * 37 + 11);
  Run(s, [&](auto& m) { return LookupTable(m, TPixelRect{0, 0, kLast, kLast}, table); });
}
// UseRealTime lets wall time decide the number of iterations and the rates, which is what counts
// when the work is shared between threads. The process CPU time stands beside it.
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Bias)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CMin)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CMax)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Kodalith)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BitPlaneSlice)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_NBitsPerPixel)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_XpandGray)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_GrayMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Logarithm)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_LookupTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The up-down mirror, in place: every row changes places with its twin.
void BM_HorzMirror(benchmark::State& s) {
  // Two mirrorings give the picture back, so the image alternates between two states and the work
  // stays alike from one iteration to the next.
  Run(s, [](auto& m) { return m.HorzMirror(); });
}
BENCHMARK(BM_HorzMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// One histogram shared by the benchmarks below; it stays as one leaves it when the next begins.
Histogram histogram;

void BM_CalcHist(benchmark::State& s) {
  Run(s, [](auto& m) { return CalcHist(m, TPixelRect{0, 0, kLast, kLast}, histogram); });
}
void BM_CalcStatistics(benchmark::State& s) {
  // The average is picked out only to give Run a single value to hold on to.
  Run(s, [](auto& m) { return CalcStatistics(m, TPixelRect{0, 0, kLast, kLast}, histogram).Average; });
}
void BM_HistEqual(benchmark::State& s) {
  Run(s, [](auto& m) { return HistEqual(m, TPixelRect{0, 0, kLast, kLast}, histogram); });
}
void BM_StretchHist(benchmark::State& s) {
  Run(s, [](auto& m) {
    // The stretch changes the pixels, so the histogram from the iteration before no longer fits
    // them. It is counted again first, and the time covers both steps.
    CalcHist(m, TPixelRect{0, 0, kLast, kLast}, histogram);
    return StretchHist(m, TPixelRect{0, 0, kLast, kLast}, histogram, 2);
  });
}
BENCHMARK(BM_CalcHist)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CalcStatistics)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_HistEqual)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_StretchHist)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Local equalization with block sizes 3 .. 63. Up to a side of 63 the vector
// path compares every block pixel (its time grows with the block's area, by
// 1/64 of a compare per pixel); the portable path slides a histogram (its time
// grows with the side). The picture is restored untimed before
// every run.
void BM_HistLocal(benchmark::State& state) {
  LargeByteMatrix& m = PictureMatrix();
  // The block's side comes from the benchmark's argument and must fit in a byte, so no side above
  // 255 can be registered.
  const auto n = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Unlike Run, this restores the picture for each iteration, so every run equalizes the same
    // pixels and the block sizes can be compared with one another.
    RestorePicture(m);
    state.ResumeTiming();
    benchmark::DoNotOptimize(HistLocal(m, TPixelRect{0, 0, kLast, kLast}, kSide, kSide, n, histogram));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_HistLocal)->Arg(3)->Arg(7)->Arg(15)->Arg(31)->Arg(63)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same on one thread.
void BM_HistLocalOneThread(benchmark::State& state) {
  // The band settings hold for the whole process. They are saved and put back so that later
  // benchmarks keep their threads, including a number given with --threads.
  const BandSettings saved = GetBandSettings();
  SetBandSettings({1, 0});
  BM_HistLocal(state);
  SetBandSettings(saved);
}
BENCHMARK(BM_HistLocalOneThread)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same through the portable path, the vector paths switched off.
void BM_HistLocalPortable(benchmark::State& state) {
  // This switch outlasts the call as well, so kAvx512 is set after the run; without that, the
  // benchmarks that follow would be held to the portable path.
  AllowVectorPaths(VectorPaths::kPortable);
  BM_HistLocal(state);
  AllowVectorPaths(VectorPaths::kAvx512);
}
BENCHMARK(BM_HistLocalPortable)->Arg(15)->Arg(63)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// ---------------------------------------------------------------------------
// The peers: OpenCV's nearest call, or the plain reference loop, on the same
// matrix, in place.

template <typename Operation>
void Peer(benchmark::State& state, Operation operation) {
  // Works like Run, but the matrix is locked once around the whole loop and the operation gets the
  // bare pointer, so locking isn't timed here.
  LargeByteMatrix& m = PictureMatrix();
  RestorePicture(m);
  std::uint8_t* p = m.Lock();
  for (auto _ : state) {
    operation(p);
    benchmark::ClobberMemory();
  }
  m.Unlock();
  CountPixels(state, kPixels);
}

#ifdef GRAVENTA_HAVE_OPENCV
constexpr const char* kPeerName = "OpenCV";
// Defines and registers one peer. This form uses only the third argument, a statement on m; the
// matrix header wraps the locked pixels without copying them, so the result lands in our own
// matrix.
#define PEER(name, plain, opencv)                                                       \
  void BM_Peer##name(benchmark::State& s) {                                           \
    Peer(s, [](std::uint8_t* p) {                                                     \
      cv::Mat m(kSide, kSide, CV_8UC1, p);                                            \
      opencv;                                                                         \
    });                                                                               \
  }                                                                                   \
  BENCHMARK(BM_Peer##name)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
#else
constexpr const char* kPeerName = "plain loop";
// This form uses only the second argument, an expression in v, the pixel's old level; its result
// is narrowed to a byte. An expression with a comma of its own, as for Fill, needs parentheses
// around it to stay one macro argument.
#define PEER(name, plain, opencv)                                                       \
  void BM_Peer##name(benchmark::State& s) {                                           \
    Peer(s, [](std::uint8_t* p) {                                                     \
      for (std::size_t i = 0; i < kPixels; ++i) {                                     \
        const std::uint8_t v = p[i];                                                  \
        p[i] = static_cast<std::uint8_t>(plain);                                      \
      }                                                                               \
    });                                                                               \
  }                                                                                   \
  BENCHMARK(BM_Peer##name)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
#endif

// The levels are those of our benchmarks above.
PEER(Fill, ((void)v, 10), m.setTo(10));
// Both stop at white: cv::add saturates 8-bit results, and the plain form takes the smaller of v +
// 1 and 255, so 255 stays 255.
PEER(Bias, std::min(v + 1, 255), cv::add(m, cv::Scalar(1), m));
PEER(CMin, std::max<int>(v, 40), cv::max(m, 40, m));
// Levels above 200 become 200 and the rest stay. THRESH_TRUNC ignores the 255.
PEER(CMax, std::min<int>(v, 200), cv::threshold(m, m, 200, 255, cv::THRESH_TRUNC));
// OpenCV compares with "greater than", so 127 sends 128 and up to 255 and the rest to 0. The plain
// form has a third case: a level of exactly 128 stays 128.
PEER(Kodalith, v > 128 ? 255 : v < 128 ? 0 : v, cv::threshold(m, m, 127, 255, cv::THRESH_BINARY));
// The limit is one lower for the same reason: 63 becomes 0 and 64 is kept, just as with v < 64 in
// the plain form.
PEER(Threshold, v < 64 ? 0 : v, cv::threshold(m, m, 63, 255, cv::THRESH_TOZERO));
PEER(Invert, 255 - v, cv::bitwise_not(m, m));

// The table commands beside a table lookup; equalization beside its own.
#ifdef GRAVENTA_HAVE_OPENCV
void BM_PeerLookupTable(benchmark::State& s) {
  const LUTType table = LogarithmTable();
  // A header over the table's own bytes, not a copy, so the table has to live as long as lut does.
  // The cast is there because the constructor takes a non-const pointer.
  const cv::Mat lut(1, 256, CV_8UC1, const_cast<std::uint8_t*>(table.Entry));
  Peer(s, [&](std::uint8_t* p) {
    cv::Mat m(kSide, kSide, CV_8UC1, p);
    cv::LUT(m, lut, m);
  });
}
void BM_PeerHistEqual(benchmark::State& s) {
  Peer(s, [](std::uint8_t* p) {
    cv::Mat m(kSide, kSide, CV_8UC1, p);
    cv::equalizeHist(m, m);
  });
}
void BM_PeerCalcHist(benchmark::State& s) {
  // Declared outside the operation, so its storage is reused from the second iteration on.
  cv::Mat counts;
  Peer(s, [&](std::uint8_t* p) {
    const cv::Mat m(kSide, kSide, CV_8UC1, p);
    const int channels[] = {0}, sizes[] = {256};
    // The upper bound is exclusive: 256 makes level 255 count, with one bin for each level.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&m, 1, channels, cv::Mat(), counts, 1, sizes, ranges);
  });
}
void BM_PeerHorzMirror(benchmark::State& s) {
  Peer(s, [](std::uint8_t* p) {
    cv::Mat m(kSide, kSide, CV_8UC1, p);
    // Code 0 flips around the horizontal axis, so rows change places as in BM_HorzMirror.
    cv::flip(m, m, 0);
  });
}
#else
void BM_PeerLookupTable(benchmark::State& s) {
  const LUTType table = LogarithmTable();
  Peer(s, [&](std::uint8_t* p) {
    for (std::size_t i = 0; i < kPixels; ++i) p[i] = table[p[i]];
  });
}
// Counting, the running sum and the table, as plainly as they can be written.
void BM_PeerHistEqual(benchmark::State& s) {
  Peer(s, [](std::uint8_t* p) {
    // Zeroed for each iteration, as the pixels have changed since the last count.
    std::uint64_t counts[256] = {};
    for (std::size_t i = 0; i < kPixels; ++i) ++counts[p[i]];
    Histogram h;
    // Each entry is the share of the pixels at that level: 4194304 of 16777216 pixels give 0.25.
    for (int g = 0; g < 256; ++g) h[g] = RoundToReal(static_cast<long double>(counts[g]) / kPixels);
    const LUTType table = HistEqualTable(h);
    // A second pass over the image is needed because the table depends on the counts of all
    // pixels.
    for (std::size_t i = 0; i < kPixels; ++i) p[i] = table[p[i]];
  });
}
#endif
BENCHMARK(BM_PeerLookupTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PeerHistEqual)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
#ifdef GRAVENTA_HAVE_OPENCV
// These two peers exist only with OpenCV, though main asks for their names in both builds.
BENCHMARK(BM_PeerCalcHist)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PeerHorzMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
#endif

// --threads=N holds ours and OpenCV to N threads each (both default to one
// per core); the argument is taken out before the library sees the rest.
void TakeThreadsArgument(std::vector<char*>& args) {
  constexpr const char* kFlag = "--threads=";
  for (auto it = args.begin(); it != args.end(); ++it) {
    // The list can hold a null entry, so that is tested before the text is compared.
    if (*it == nullptr || std::strncmp(*it, kFlag, std::strlen(kFlag)) != 0) continue;
    // atoi answers 0 for text that isn't a number, so "--threads=abc" and "--threads=0" both mean
    // one thread, and "--threads=8" means eight.
    const int threads = std::max(1, std::atoi(*it + std::strlen(kFlag)));
    // Only the thread count is changed; the MinBytes limit keeps its default.
    SetBandSettings({static_cast<unsigned>(threads), DefaultBands().MinBytes});
#ifdef GRAVENTA_HAVE_OPENCV
    cv::setNumThreads(threads);
#endif
    // Erasing invalidates the iterator, so the function returns at once. Only the first such
    // argument is therefore used and removed.
    args.erase(it);
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = WithDefaultArguments(argc, argv);
  // Has to run before Initialize, and before the count is taken, because it can shorten the list.
  TakeThreadsArgument(args);
  // The last entry of the list is left out of the count, as argc leaves out the null that ends
  // argv.
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
#ifdef GRAVENTA_HAVE_OPENCV
  std::printf("\nOpenCV %s, %d threads; ours %u threads\n", CV_VERSION, cv::getNumThreads(),
              GetBandSettings().Threads);
#endif
  RatioTable::PrintHeading(kPeerName);
  // Each name here must exist as BM_name and BM_Peername, for example BM_CMin beside BM_PeerCMin.
  for (const char* name : {"Fill", "Bias", "CMin", "CMax", "Kodalith", "Threshold", "Invert", "HistEqual",
                           "CalcHist", "HorzMirror"}) {
    table.PrintRatio(name, std::string("BM_") + name, std::string("BM_Peer") + name, kPixels);
  }
  // These commands all come down to a table lookup, so they share one peer.
  for (const char* name : {"GrayMap", "Logarithm", "XpandGray", "LookupTable"}) {
    table.PrintRatio(name, std::string("BM_") + name, "BM_PeerLookupTable", kPixels);
  }
  // The second figure in this row is our own portable path, not the peer named in the heading.
  table.PrintRatio("HistLocal 15", "BM_HistLocal/15", "BM_HistLocalPortable/15", kPixels);
  table.PrintRatio("HistLocal 15, 1 thr", "BM_HistLocalOneThread/15", "", kPixels);
  table.PrintRatio("HistLocal 63", "BM_HistLocal/63", "BM_HistLocalPortable/63", kPixels);
  for (const char* n : {"3", "7", "31"}) {
    table.PrintRatio(std::string("HistLocal ") + n, std::string("BM_HistLocal/") + n, "", kPixels);
  }
  benchmark::Shutdown();
  return 0;
}
