// The bulk operations of the byte matrix over a whole 4096 x 4096 image,
// beside a plain memcpy of the same 16 MiB and a plain table loop. Times and
// pixel rates are wall time: the operations share the rows between threads,
// and the calling thread's CPU time would count only its own share.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "matrix/bigmatri.h"
#include "matrix/rowkernels.h"
#include "bench_support.h"

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;
constexpr std::uint16_t kLast = kSide - 1;

// A 4096 x 4096 matrix of varied levels.
LargeByteMatrix& Image() {
  // Made once and shared by the matrix benchmarks. Nothing restores it, so each starts from the
  // levels that the ones before it left.
  static LargeByteMatrix m = [] {
    LargeByteMatrix made;
    made.Init(kSide, kSide);
    std::uint8_t* p = made.Lock();
    // Multiplying comes before shifting, and the cast keeps bits 24 to 31 of the product: i = 1
    // gives 158 and i = 2 gives 60, so neighbouring pixels differ widely.
    for (std::size_t i = 0; i < kPixels; ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    made.Unlock();
    return made;
  }();
  return m;
}

struct Inverse {
  std::uint8_t table[256];
  Inverse() {
    // Level 10 becomes 245 and 245 becomes 10, so a second pass over the same pixels gives them
    // back and repeated runs don't wear the image down to a few levels.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  }
};

// Answers a reference to the array itself, which keeps its length of 256 in the type. The static
// object lives until the program ends, so the reference stays good.
const std::uint8_t (&SomeTable())[256] {
  static const Inverse inverse;
  return inverse.table;
}

// Times one matrix operation, handed over as a lambda by the registrations below. It must answer a
// value, which keeps the call from being dropped.
template <typename Operation>
void RunBulk(benchmark::State& state, Operation operation) {
  LargeByteMatrix& m = Image();
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(m));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}

void BM_Memcpy(benchmark::State& state) {
  // Constructing the vectors writes to both of them, so their memory is already in place when the
  // timing starts.
  std::vector<std::uint8_t> src(kPixels, 1), dst(kPixels);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kPixels);
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}

void BM_PlainTableLoop(benchmark::State& state) {
  std::vector<std::uint8_t> src(kPixels), dst(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) src[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  const std::uint8_t* lut = SomeTable();
  for (auto _ : state) {
    // Reads one buffer and writes another, so each iteration sees the same input, unlike the
    // in-place loops.
    for (std::size_t i = 0; i < kPixels; ++i) dst[i] = lut[src[i]];
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}

// The table loop that processors without AVX-512 VBMI run.
void BM_PortableTableLoop(benchmark::State& state) {
  LargeByteMatrix& m = Image();
  // Locked once around the loop, so the figure is for the table loop alone.
  std::uint8_t* p = m.Lock();
  for (auto _ : state) {
    MapBytesPortable(p, kPixels, SomeTable());
    benchmark::ClobberMemory();
  }
  m.Unlock();
  CountPixels(state, kPixels);
}

}  // namespace

BENCHMARK(BM_Memcpy)->UseRealTime();
BENCHMARK(BM_PlainTableLoop)->UseRealTime();
BENCHMARK(BM_PortableTableLoop)->UseRealTime();
// The second argument becomes part of the benchmark's name, here RunBulk/ApplyTable, which is what
// a filter has to match.
BENCHMARK_CAPTURE(RunBulk, ApplyTable, [](LargeByteMatrix& m) {
  return m.ApplyTable(TPixelRect{0, 0, kLast, kLast}, SomeTable());
})->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, Fill, [](LargeByteMatrix& m) { return m.Fill(TPixelRect{0, 0, kLast, kLast}, 9); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, Bias, [](LargeByteMatrix& m) { return m.Bias(TPixelRect{0, 0, kLast, kLast}, 1); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, CMin, [](LargeByteMatrix& m) { return m.CMin(TPixelRect{0, 0, kLast, kLast}, 9); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, CMax, [](LargeByteMatrix& m) { return m.CMax(TPixelRect{0, 0, kLast, kLast}, 250); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, Kodalith, [](LargeByteMatrix& m) {
  return m.Kodalith(TPixelRect{0, 0, kLast, kLast}, 128);
})->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, Threshold, [](LargeByteMatrix& m) {
  return m.Threshold(TPixelRect{0, 0, kLast, kLast}, 5);
})->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, Invert, [](LargeByteMatrix& m) { return m.Invert(TPixelRect{0, 0, kLast, kLast}, 0); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, BitPlane, [](LargeByteMatrix& m) {
  return m.BitPlane(TPixelRect{0, 0, kLast, kLast}, 8);
})->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, NBits, [](LargeByteMatrix& m) { return m.NBits(TPixelRect{0, 0, kLast, kLast}, 0); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, XpandGray, [](LargeByteMatrix& m) {
  return m.XpandGray(TPixelRect{0, 0, kLast, kLast}, 0, 255);
})->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, VertMirror, [](LargeByteMatrix& m) { return m.VertMirror(); })->UseRealTime();
BENCHMARK_CAPTURE(RunBulk, HorzMirror, [](LargeByteMatrix& m) { return m.HorzMirror(); })->UseRealTime();
// Stats answers through its reference arguments, so the average is handed to DoNotOptimize, and
// the comparison gives RunBulk the value it needs.
BENCHMARK_CAPTURE(RunBulk, Stats, [](LargeByteMatrix& m) {
  std::uint8_t low, high;
  long double average;
  m.Stats(TPixelRect{0, 0, kLast, kLast}, low, high, average);
  benchmark::DoNotOptimize(average);
  return low <= high;
})->UseRealTime();

BENCHMARK_MAIN();
