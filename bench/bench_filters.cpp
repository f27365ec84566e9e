// The neighbourhood filters over a whole 4096 x 4096 image, each into a
// scratch matrix as the command runs it, beside its nearest OpenCV call where
// OpenCV is installed: a 3 x 3 filter2D for the 3 x 3 filters, a 5 x 5 one for
// Sobel H&V, medianBlur 3 for the median and blur 9 x 1 for a blur of 8.
//
// Times are wall-clock (both sides may use both cores); each figure is the
// best of the repetitions asked for (--benchmark_repetitions), and the ratios
// printed at the end are ours / theirs in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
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

template <typename Kernel>
void Ours(benchmark::State& state, Kernel kernel) {
  LargeByteMatrix& image = PictureMatrix();
  LargeByteMatrix& temp = Temp();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel(image, temp));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}

#define OURS(name, call)                                                              \
  void BM_##name(benchmark::State& s) {                                               \
    Ours(s, [](LargeByteMatrix& i, LargeByteMatrix& t) { return call; });            \
  }                                                                                   \
  BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()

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
  for (auto _ : state) {
    call(src, dst);
    benchmark::ClobberMemory();
  }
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
void BM_CvMedianBlur3(benchmark::State& s) {
  Theirs(s, [](const cv::Mat& a, cv::Mat& b) { cv::medianBlur(a, b, 3); });
}
void BM_CvBlur9x1(benchmark::State& s) {
  Theirs(s, [](const cv::Mat& a, cv::Mat& b) { cv::blur(a, b, cv::Size(9, 1)); });
}
BENCHMARK(BM_CvFilter2D3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvFilter2D5x5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMedianBlur3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvBlur9x1)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

// Keeps the best wall time per iteration of each benchmark, to print the
// ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto [it, fresh] = bestMs_.try_emplace(run.run_name.function_name, std::numeric_limits<double>::max());
      it->second = std::min(it->second, run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& ours, const std::string& theirs) const {
    const auto a = bestMs_.find(ours), b = bestMs_.find(theirs);
    if (a == bestMs_.end()) return;
    if (b == bestMs_.end()) {
      std::printf("%-22s ours %7.0f Mpixel/s\n", ours.c_str() + 3, kPixels / 1e3 / a->second);
      return;
    }
    std::printf("%-22s ours %7.0f Mpixel/s, %-16s %7.0f Mpixel/s, ratio %.2f\n", ours.c_str() + 3,
                kPixels / 1e3 / a->second, theirs.c_str() + 3, kPixels / 1e3 / b->second, b->second / a->second);
  }

 private:
  std::map<std::string, double> bestMs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef GRAVENTA_HAVE_OPENCV
  std::printf("\nOpenCV %s, %d threads\n", CV_VERSION, cv::getNumThreads());
#endif
  const char* threeByThree[] = {"HighPassSevere", "HighPassModerate", "HighPassMild", "Edges", "EmbossNW",
                                "SobelH", "SobelV", "LowPassSevere", "LowPassModerate", "LowPassMild",
                                "Smooth", "VertSmooth", "HorzSmooth", "DipBoth", "DipHorizontal",
                                "DipVertical"};
  for (const char* name : threeByThree) reporter.PrintRatio(std::string("BM_") + name, "BM_CvFilter2D3x3");
  reporter.PrintRatio("BM_SobelHV", "BM_CvFilter2D5x5");
  reporter.PrintRatio("BM_Median", "BM_CvMedianBlur3");
  reporter.PrintRatio("BM_Blur8", "BM_CvBlur9x1");
  reporter.PrintRatio("BM_Blur100", "");
  benchmark::Shutdown();
  return 0;
}
