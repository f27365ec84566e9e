// The dithers over a whole 4096 x 4096 image and the power spectrum of a
// 256 x 256 block. Where OpenCV is installed, the ordered dithers run beside
// cv::threshold over the same bytes and the spectrum beside cv::dft with
// magnitude and log; each kernel also runs with its vector paths switched off.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "matrix/bigmatri.h"
#include "kernels/dither_kernels.h"
#include "kernels/fft.h"
#include "matrix/bands.h"
#include "matrix/cpu_features.h"
#include "bench_support.h"

#ifdef GRAVENTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace kernels;

namespace {

constexpr int kSide = kPictureSide;
constexpr std::size_t kPixels = kPicturePixels;
constexpr TPixelRect kWhole{0, 0, kSide - 1, kSide - 1};

// The vector paths the program started with (GRAVENTA_VECTORS=avx2 plays a
// processor without AVX-512).
VectorPaths StartingPaths() {
  static const VectorPaths paths = AllowedVectorPaths();
  return paths;
}

// state.range(0): 1 with the vector paths, 0 without. The picture is put back
// untimed before every run, as each kernel turns it black and white.
template <typename Operation>
void RunOnPicture(benchmark::State& state, Operation operation) {
  AllowVectorPaths(state.range(0) != 0 ? StartingPaths() : VectorPaths::kPortable);
  LargeByteMatrix& m = PictureMatrix();
  for (auto _ : state) {
    state.PauseTiming();
    RestorePicture(m);
    state.ResumeTiming();
    benchmark::DoNotOptimize(operation(m));
    benchmark::ClobberMemory();
  }
  AllowVectorPaths(StartingPaths());
  CountPixels(state, kPixels);
}

void BM_Dither4(benchmark::State& s) { RunOnPicture(s, [](auto& m) { return Dither4(m, kWhole); }); }
void BM_Dither3(benchmark::State& s) { RunOnPicture(s, [](auto& m) { return Dither3(m, kWhole); }); }
void BM_Halftone(benchmark::State& s) { RunOnPicture(s, [](auto& m) { return Halftone(m, kWhole); }); }
void BM_DithDiff(benchmark::State& s) { RunOnPicture(s, [](auto& m) { return DithDiff(m); }); }
void BM_Dith16(benchmark::State& s) {
  LargeByteMatrix mono;
  MonoForm form;
  RunOnPicture(s, [&](auto& m) { return Dith16(m, kSide / 4, kSide, mono, form); });
}
BENCHMARK(BM_Dither4)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DithDiff)->Arg(1)->Unit(benchmark::kMillisecond);
// A quarter of the width, so that the bit image stays within 16-bit sizes.
BENCHMARK(BM_Dith16)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: the widest vector paths (0 portable, 1 AVX2, 2 AVX-512), the
// threads the kernel may use, and the side of the picture's rectangle whose
// mean is taken (the block is always 256 x 256). Wall time: the kernel shares
// its lines between two threads.
void BM_PowerSpectrum(benchmark::State& state) {
  const VectorPaths paths[] = {VectorPaths::kPortable, VectorPaths::kAvx2, VectorPaths::kAvx512};
  AllowVectorPaths(paths[state.range(0)]);
  SetBandSettings({static_cast<unsigned>(state.range(1)), DefaultBands().MinBytes});
  const auto side = static_cast<std::int32_t>(state.range(2));
  LargeByteMatrix& m = PictureMatrix();
  RestorePicture(m);
  for (auto _ : state) {
    // The spectrum overwrites the block it reads; the run after reads that.
    benchmark::DoNotOptimize(PowerSpectrum(m, TPixelRect{0, 0, side - 1, side - 1}));
    benchmark::ClobberMemory();
  }
  AllowVectorPaths(VectorPaths::kAvx512);
  SetBandSettings(DefaultBands());
  CountPixels(state, 256 * 256);
}
BENCHMARK(BM_PowerSpectrum)
    ->ArgNames({"paths", "threads", "rect"})
    ->ArgsProduct({{2, 1, 0}, {1, 2}, {256}})
    ->Args({2, 1, 1024})
    ->Args({1, 1, 1024})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

#ifdef GRAVENTA_HAVE_OPENCV

void BM_OpenCvThreshold(benchmark::State& state) {
  LargeByteMatrix& m = PictureMatrix();
  for (auto _ : state) {
    state.PauseTiming();
    RestorePicture(m);
    state.ResumeTiming();
    cv::Mat image(kSide, kSide, CV_8UC1, m.Lock());
    cv::threshold(image, image, 127, 255, cv::THRESH_BINARY);
    m.Unlock();
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_OpenCvThreshold)->Unit(benchmark::kMillisecond);

// The peer of BM_PowerSpectrum, from the bytes of the block to the bytes of
// ln(|F| + 1) scaled so that the largest becomes 255, at the same threads.
void BM_OpenCvDftLogMagnitude(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  LargeByteMatrix& m = PictureMatrix();
  RestorePicture(m);
  cv::Mat block(256, 256, CV_8UC1, m.Lock(), kSide);
  OpenCvSpectrum spectrum;
  for (auto _ : state) {
    spectrum(block);
    benchmark::DoNotOptimize(spectrum.bytes.data);
    benchmark::ClobberMemory();
  }
  m.Unlock();
  cv::setNumThreads(-1);
  CountPixels(state, 256 * 256);
}
BENCHMARK(BM_OpenCvDftLogMagnitude)->ArgNames({"threads"})->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

BENCHMARK_MAIN();
