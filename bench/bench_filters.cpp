// The neighbourhood filters over a whole 4096 x 4096 image, each into a
// scratch matrix as the command runs it, beside its nearest OpenCV call where
// OpenCV is installed: a 3 x 3 filter2D for the 3 x 3 filters (and for the mild
// low pass, its own kernel and GaussianBlur 3 x 3 too), a 5 x 5 one for
// Sobel H&V, medianBlur 3 for the median and blur 9 x 1 for a blur of 8.
//
// Each runs with 1 and with 2 threads on both sides (the argument). Times are
// wall-clock (CPU: the whole process's); the ratios printed at the end are
// ours / theirs in pixels per second, from the median of the repetitions
// (--benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "matrix/bigmatri.h"
#include "kernels/filter_kernels.h"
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

LargeByteMatrix& Temp() {
  static LargeByteMatrix m = [] {
    LargeByteMatrix made;
    made.Init(kSide, kSide);
    return made;
  }();
  return m;
}

// Each benchmark runs with 1 and with 2 threads, its argument.
template <typename Kernel>
void Ours(benchmark::State& state, Kernel kernel) {
  LargeByteMatrix& image = PictureMatrix();
  LargeByteMatrix& temp = Temp();
  const BandSettings saved = GetBandSettings();
  SetBandSettings({static_cast<unsigned>(state.range(0)), 0});
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel(image, temp));
    benchmark::ClobberMemory();
  }
  SetBandSettings(saved);
  CountPixels(state, kPixels);
}

#define OURS(name, call)                                                              \
  void BM_##name(benchmark::State& s) {                                               \
    Ours(s, [](LargeByteMatrix& i, LargeByteMatrix& t) { return call; });            \
  }                                                                                   \
  BENCHMARK(BM_##name)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()

OURS(HighPassSevere, HighPass(i, t, kWhole, 1));
OURS(HighPassModerate, HighPass(i, t, kWhole, 2));
OURS(HighPassMild, HighPass(i, t, kWhole, 3));
OURS(Edges, Edges(i, t, kWhole));
OURS(EmbossNW, Emboss(i, t, kWhole, 1));
OURS(SobelH, SobelH(i, t, kWhole));
OURS(SobelV, SobelV(i, t, kWhole));
OURS(SobelHV, SobelHV(i, t, kWhole));
OURS(LowPassSevere, LowPass(i, t, kWhole, 1));
OURS(LowPassModerate, LowPass(i, t, kWhole, 2));
OURS(LowPassMild, LowPass(i, t, kWhole, 3));
OURS(Blur8, Blur(i, t, kWhole, 8));
OURS(Blur100, Blur(i, t, kWhole, 100));
OURS(Smooth, Smooth(i, t, kWhole));
OURS(VertSmooth, VertSmooth(i, t, kWhole));
OURS(HorzSmooth, HorzSmooth(i, t, kWhole));
OURS(DipBoth, Dip(i, t, kWhole, 1));
OURS(DipHorizontal, Dip(i, t, kWhole, 2));
OURS(DipVertical, Dip(i, t, kWhole, 3));
OURS(Median, Median(i, t, kWhole));

#ifdef GRAVENTA_HAVE_OPENCV

template <typename Call>
void Theirs(benchmark::State& state, Call call) {
  LargeByteMatrix& image = PictureMatrix();
  LargeByteMatrix& temp = Temp();
  const cv::Mat src(kSide, kSide, CV_8UC1, image.Lock());
  cv::Mat dst(kSide, kSide, CV_8UC1, temp.Lock());
  const int threads = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    call(src, dst);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(threads);
  image.Unlock();
  temp.Unlock();
  CountPixels(state, kPixels);
}

void BM_CvFilter2D3x3(benchmark::State& s) {
  const cv::Mat k = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 9, -1, -1, -1, -1);
  Theirs(s, [&](const cv::Mat& a, cv::Mat& b) { cv::filter2D(a, b, CV_8U, k); });
}
void BM_CvFilter2D5x5(benchmark::State& s) {
  const cv::Mat k = (cv::Mat_<float>(5, 5) << 1, 2, 0, -2, -1, 2, 4, 0, -2, -2, -1, 0, 0, -2, -1,  //
                     -4, -4, 2, 4, 2, -2, -2, 3, 4, 2) / 3;
  Theirs(s, [&](const cv::Mat& a, cv::Mat& b) { cv::filter2D(a, b, CV_8U, k); });
}
// The mild low pass is the 3 x 3 Gaussian: the same kernel to filter2D, and
// GaussianBlur, which OpenCV computes in fixed point.
void BM_CvFilter2DGauss3x3(benchmark::State& s) {
  const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16;
  Theirs(s, [&](const cv::Mat& a, cv::Mat& b) { cv::filter2D(a, b, CV_8U, k); });
}
void BM_CvGaussianBlur3x3(benchmark::State& s) {
  Theirs(s, [](const cv::Mat& a, cv::Mat& b) { cv::GaussianBlur(a, b, cv::Size(3, 3), 0); });
}
void BM_CvMedianBlur3(benchmark::State& s) {
  Theirs(s, [](const cv::Mat& a, cv::Mat& b) { cv::medianBlur(a, b, 3); });
}
void BM_CvBlur9x1(benchmark::State& s) {
  Theirs(s, [](const cv::Mat& a, cv::Mat& b) { cv::blur(a, b, cv::Size(9, 1)); });
}
BENCHMARK(BM_CvFilter2D3x3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CvFilter2D5x5)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CvFilter2DGauss3x3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CvGaussianBlur3x3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CvMedianBlur3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CvBlur9x1)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = WithDefaultArguments(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
#ifdef GRAVENTA_HAVE_OPENCV
  std::printf("\nOpenCV %s\n", CV_VERSION);
#endif
  const char* threeByThree[] = {"HighPassSevere", "HighPassModerate", "HighPassMild", "Edges", "EmbossNW",
                                "SobelH", "SobelV", "LowPassSevere", "LowPassModerate", "LowPassMild",
                                "Smooth", "VertSmooth", "HorzSmooth", "DipBoth", "DipHorizontal",
                                "DipVertical"};
  for (const char* threads : {"/1", "/2"}) {
    RatioTable::PrintHeading(threads[1] == '1' ? "OpenCV, 1 thread each" : "OpenCV, 2 threads each");
    auto ratio = [&](const std::string& ours, const std::string& theirs) {
      const std::string prefix = "BM_";
      table.PrintRatio(ours + threads, prefix + ours + threads, theirs.empty() ? theirs : prefix + theirs + threads,
                       kPixels);
    };
    for (const char* name : threeByThree) ratio(name, "CvFilter2D3x3");
    ratio("LowPassMild", "CvFilter2DGauss3x3");
    ratio("LowPassMild", "CvGaussianBlur3x3");
    ratio("SobelHV", "CvFilter2D5x5");
    ratio("Median", "CvMedianBlur3");
    ratio("Blur8", "CvBlur9x1");
    ratio("Blur100", "");
  }
  benchmark::Shutdown();
  return 0;
}
