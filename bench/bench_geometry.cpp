// The geometric operations over a whole 4096 x 4096 image. The quarter turn
// and the mirrors move every byte once, so their yardstick is a plain memcpy
// of the image; zoom and shear are counted in pixels of their output, beside
// OpenCV's resize, rotate, flip and warpAffine where OpenCV is installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "matrix/bigmatri.h"
#include "kernels/geometry_kernels.h"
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
const TPixelRect kWhole{0, 0, kSide - 1, kSide - 1};

void CountBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  CountPixels(state, bytes);
}

// ---------------------------------------------------------------------------
// Moving every byte once: the yardstick, the quarter turn and the mirrors.

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> to(kPixels, 1);
  const std::uint8_t* from = Picture().data();
  for (auto _ : state) {
    std::memcpy(to.data(), from, kPixels);
    benchmark::ClobberMemory();
  }
  CountBytes(state, kPixels);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Into a block allocated anew each time, as a command's new matrix is.
void BM_MemcpyNewBlock(benchmark::State& state) {
  const std::uint8_t* from = Picture().data();
  for (auto _ : state) {
    LargeByteMatrix to;
    to.Init(kSide, kSide);
    std::memcpy(to.Lock(), from, kPixels);
    to.Unlock();
    benchmark::ClobberMemory();
  }
  CountBytes(state, kPixels);
}
BENCHMARK(BM_MemcpyNewBlock)->Unit(benchmark::kMillisecond);

// Arguments: the threads a kernel may use, and 1 for the vector paths or 0
// for the portable ones. The CPU time counted is the whole process's, both
// threads included.
// The vector paths are those GRAVENTA_VECTORS allows (all by default).
const VectorPaths kEnvironmentPaths = AllowedVectorPaths();
void OnPath(benchmark::State& state) {
  SetBandSettings({static_cast<unsigned>(state.range(0)), DefaultBands().MinBytes});
  AllowVectorPaths(state.range(1) != 0 ? kEnvironmentPaths : VectorPaths::kPortable);
}
void DefaultPath() {
  SetBandSettings(DefaultBands());
  AllowVectorPaths(kEnvironmentPaths);
}
// Like against like: ours and OpenCV on the same number of threads, the
// benchmark's argument, in wall time.
void OnThreads(benchmark::State& state) {
  SetBandSettings({static_cast<unsigned>(state.range(0)), DefaultBands().MinBytes});
}
void EveryThreads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}
void EveryPath(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "vector"})->Args({2, 1})->Args({1, 1})->Args({1, 0});
  b->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

// The output keeps its shape between turns, so it is written over.
void BM_Rotate90(benchmark::State& state) {
  OnPath(state);
  LargeByteMatrix out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Rotate90(PictureMatrix(), out));
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountBytes(state, kPixels);
}
BENCHMARK(BM_Rotate90)->Apply(EveryPath);

// A new matrix each time, as the command makes it.
void BM_Rotate90NewMatrix(benchmark::State& state) {
  OnPath(state);
  for (auto _ : state) {
    LargeByteMatrix out;
    benchmark::DoNotOptimize(Rotate90(PictureMatrix(), out));
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountBytes(state, kPixels);
}
BENCHMARK(BM_Rotate90NewMatrix)->Apply(EveryPath);

void BM_VertMirror(benchmark::State& state) {
  OnThreads(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PictureMatrix().VertMirror());
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountBytes(state, kPixels);
}
BENCHMARK(BM_VertMirror)->Apply(EveryThreads);

void BM_HorzMirror(benchmark::State& state) {
  OnThreads(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PictureMatrix().HorzMirror());
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountBytes(state, kPixels);
}
BENCHMARK(BM_HorzMirror)->Apply(EveryThreads);

// ---------------------------------------------------------------------------
// Zoom and shear, in pixels of their output.

void ZoomBy(benchmark::State& state, bool interpolate) {
  OnThreads(state);
  LargeByteMatrix out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Zoom(PictureMatrix(), kWhole, 2, 2, interpolate, out));
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountPixels(state, 4 * kPixels);
}
void BM_ZoomNearest2x2(benchmark::State& state) { ZoomBy(state, false); }
void BM_ZoomBilinear2x2(benchmark::State& state) { ZoomBy(state, true); }
BENCHMARK(BM_ZoomNearest2x2)->Apply(EveryThreads);
BENCHMARK(BM_ZoomBilinear2x2)->Apply(EveryThreads);

// A factor with no short period: every column and row its own fraction.
void BM_ZoomBilinear1_37(benchmark::State& state) {
  OnThreads(state);
  LargeByteMatrix out;
  const Real factor = RoundToReal(1.37L);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Zoom(PictureMatrix(), kWhole, factor, factor, true, out));
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountPixels(state, static_cast<std::size_t>(out.MaxCols) * out.MaxRows);
}
BENCHMARK(BM_ZoomBilinear1_37)->Apply(EveryThreads);

void BM_Shear30(benchmark::State& state) {
  OnThreads(state);
  LargeByteMatrix out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Shear(PictureMatrix(), 30, out));
    benchmark::ClobberMemory();
  }
  DefaultPath();
  CountPixels(state, static_cast<std::size_t>(out.MaxCols) * out.MaxRows);
}
BENCHMARK(BM_Shear30)->Apply(EveryThreads);

#ifdef GRAVENTA_HAVE_OPENCV

const cv::Mat& CvPictureMatrix() {
  static const cv::Mat m(kSide, kSide, CV_8UC1, const_cast<std::uint8_t*>(Picture().data()));
  return m;
}

void BM_CvRotate90(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::Mat out;
  for (auto _ : state) {
    cv::rotate(CvPictureMatrix(), out, cv::ROTATE_90_CLOCKWISE);
    benchmark::ClobberMemory();
  }
  CountBytes(state, kPixels);
}
BENCHMARK(BM_CvRotate90)->Apply(EveryThreads);

void CvFlip(benchmark::State& state, int code) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  // In place, as the mirrors work.
  cv::Mat m = CvPictureMatrix().clone();
  for (auto _ : state) {
    cv::flip(m, m, code);
    benchmark::ClobberMemory();
  }
  CountBytes(state, kPixels);
}
void BM_CvFlipLeftRight(benchmark::State& state) { CvFlip(state, 1); }
void BM_CvFlipUpDown(benchmark::State& state) { CvFlip(state, 0); }
BENCHMARK(BM_CvFlipLeftRight)->Apply(EveryThreads);
BENCHMARK(BM_CvFlipUpDown)->Apply(EveryThreads);

void CvResize(benchmark::State& state, int interpolation) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::Mat out;
  for (auto _ : state) {
    cv::resize(CvPictureMatrix(), out, cv::Size(2 * kSide, 2 * kSide), 0, 0, interpolation);
    benchmark::ClobberMemory();
  }
  CountPixels(state, 4 * kPixels);
}
void BM_CvResizeNearest2x2(benchmark::State& state) { CvResize(state, cv::INTER_NEAREST); }
void BM_CvResizeBilinear2x2(benchmark::State& state) { CvResize(state, cv::INTER_LINEAR); }
BENCHMARK(BM_CvResizeNearest2x2)->Apply(EveryThreads);
BENCHMARK(BM_CvResizeBilinear2x2)->Apply(EveryThreads);

// The 1.37 zoom's output: Trunc(1.37 * 4096 + 0.5) on each side.
void BM_CvResizeBilinear1_37(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const int side = static_cast<int>(std::trunc(RoundToReal(1.37L) * kSide + 0.5L));
  cv::Mat out;
  for (auto _ : state) {
    cv::resize(CvPictureMatrix(), out, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  CountPixels(state, static_cast<std::size_t>(side) * side);
}
BENCHMARK(BM_CvResizeBilinear1_37)->Apply(EveryThreads);

// The same shear as a general affine warp with bilinear sampling.
void BM_CvWarpAffineShear30(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const double tangent = std::tan(30 * 3.14159265358979 / 180);
  const int width = kSide + static_cast<int>(kSide * tangent + 0.5);
  const cv::Mat shear = (cv::Mat_<double>(2, 3) << 1, tangent, 1, 0, 1, 0);
  cv::Mat out;
  for (auto _ : state) {
    cv::warpAffine(CvPictureMatrix(), out, shear, cv::Size(width, kSide), cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  CountPixels(state, static_cast<std::size_t>(width) * kSide);
}
BENCHMARK(BM_CvWarpAffineShear30)->Apply(EveryThreads);

#endif

}  // namespace

BENCHMARK_MAIN();
