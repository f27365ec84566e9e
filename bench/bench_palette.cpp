// The colour commands and the text export and import over a 4096 x 4096
// image. "&Grayscale" and the component commands are one table built from
// the colour table and applied to the pixels: they are measured beside the
// plain table loop `dst[i] = lut[src[i]]` over the same bytes. The export
// writes 16.7 million lines; the import reads them twice.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "kernels/ascii_kernels.h"
#include "kernels/palette_kernels.h"
#include "matrix/bigmatri.h"

using namespace kernels;

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;
constexpr TPixelRect kWhole{0, 0, kSide - 1, kSide - 1};

const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> made(kPixels);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < kPixels; ++i) {
      state = state * 1664525u + 1013904223u;
      made[i] = static_cast<std::uint8_t>(state >> 24);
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

// A colour table of varied colours, as a GIF photograph has.
const std::vector<RGBQUAD>& Colours() {
  static const std::vector<RGBQUAD> colours = [] {
    std::vector<RGBQUAD> made(256);
    for (int i = 0; i < 256; ++i)
      made[i] = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 13), 0};
    return made;
  }();
  return colours;
}

void BM_PlainTableLoop(benchmark::State& state) {
  const LUTType lut = PlaneTable(ColourPlane::Grey, Colours());
  LargeByteMatrix& m = Image();
  for (auto _ : state) {
    std::uint8_t* p = m.Lock();
    for (std::size_t i = 0; i < kPixels; ++i) p[i] = lut[p[i]];
    m.Unlock();
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_PlainTableLoop)->Unit(benchmark::kMillisecond);

// The table is built inside the loop, as each command builds it.
void BM_Plane(benchmark::State& state, ColourPlane plane) {
  LargeByteMatrix& m = Image();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LookupTable(m, kWhole, PlaneTable(plane, Colours())));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK_CAPTURE(BM_Plane, Grayscale, ColourPlane::Grey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plane, RedComponent, ColourPlane::Red)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plane, IComponent, ColourPlane::I)->Unit(benchmark::kMillisecond);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void BM_Export(benchmark::State& state) {
  LargeByteMatrix& m = Image();
  std::memcpy(m.Lock(), Picture().data(), kPixels);
  m.Unlock();
  for (auto _ : state) {
    FilePtr f(std::tmpfile());
    benchmark::DoNotOptimize(ExportMatrix(m, f.get(), [](std::int32_t) { return true; }));
    std::fflush(f.get());
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Import(benchmark::State& state) {
  LargeByteMatrix& m = Image();
  std::memcpy(m.Lock(), Picture().data(), kPixels);
  m.Unlock();
  FilePtr f(std::tmpfile());
  ExportMatrix(m, f.get());
  for (auto _ : state) {
    std::rewind(f.get());
    benchmark::DoNotOptimize(ImportMatrix(m, f.get(), [](std::int32_t) { return true; }).Result);
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
