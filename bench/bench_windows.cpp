// Work between whole windows on 4096 x 4096 images: the thirteen element
// operations of two images into a third beside a plain memcpy of the output
// (and OpenCV's nearest calls where installed), the 24-bit split and join
// beside cv::split and cv::merge, and the YIQ recombination on a colour and
// on a grey palette.
//
// Times are CPU time of the one thread that works (OpenCV is held to one
// thread too); run with --benchmark_repetitions=N and the summary at the end
// gives, per benchmark, the best, median and worst of the N runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "matrix/cpu_features.h"
#include "kernels/window_kernels.h"
#include "matrix/bigmatri.h"

#ifdef GRAVENTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

using namespace kernels;

namespace {

constexpr int kSide = 4096;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;

// A photograph-like plane: a smooth gradient with some noise.
void Photo(LargeByteMatrix& m, int cols, int rows, std::uint32_t seed, int slope) {
  m.Init(cols, rows);
  std::uint8_t* p = m.Lock();
  std::uint32_t state = seed;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      state = state * 1664525u + 1013904223u;
      const int v = (c * slope + r * (256 - slope)) / (2 * kSide) * 200 / 256 + 28 +
                    static_cast<int>(state >> 27) - 16;
      p[static_cast<std::size_t>(r) * cols + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  m.Unlock();
}

LargeByteMatrix& First() {
  static LargeByteMatrix m = [] { LargeByteMatrix x; Photo(x, kSide, kSide, 1, 128); return x; }();
  return m;
}
LargeByteMatrix& Second() {
  static LargeByteMatrix m = [] { LargeByteMatrix x; Photo(x, kSide, kSide, 2, 40); return x; }();
  return m;
}
LargeByteMatrix& Output() {
  static LargeByteMatrix m = [] { LargeByteMatrix x; x.Init(kSide, kSide); return x; }();
  return m;
}
// Chrominance planes near their neutral 127, as colour separation leaves them.
LargeByteMatrix& Chroma(int which) {
  static LargeByteMatrix i, q;
  static const bool made = [] {
    Photo(i, kSide, kSide, 3, 200);
    Photo(q, kSide, kSide, 4, 60);
    for (LargeByteMatrix* m : {&i, &q}) {
      std::uint8_t* p = m->Lock();
      for (std::size_t k = 0; k < kPixels; ++k) p[k] = static_cast<std::uint8_t>(127 + (p[k] - 128) / 4);
      m->Unlock();
    }
    return true;
  }();
  (void)made;
  return which ? q : i;
}

void BM_Memcpy(benchmark::State& state) {
  const std::uint8_t* from = First().Lock();
  std::uint8_t* to = Output().Lock();
  for (auto _ : state) {
    std::memcpy(to, from, kPixels);
    benchmark::ClobberMemory();
  }
  First().Unlock();
  Output().Unlock();
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

const char* const kOpNames[] = {"",    "Add", "Sub", "Mul", "Div",     "And",  "Or",
                                "Xor", "Min", "Max", "Ave", "Compare", "Mask", "Overlay"};

// Arguments: the operation's code, and 1 for the vector paths or 0 without.
void BM_Op(benchmark::State& state) {
  const auto op = static_cast<BmpOp>(state.range(0));
  AllowVectorPaths(state.range(1) != 0 ? VectorPaths::kAvx512 : VectorPaths::kPortable);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BmpOpBmp(First(), Second(), Output(), op));
    benchmark::ClobberMemory();
  }
  AllowVectorPaths(VectorPaths::kAvx512);
  state.SetLabel(std::string(kOpNames[state.range(0)]) + (state.range(1) ? "" : " portable"));
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Op)->ArgsProduct({benchmark::CreateDenseRange(1, 13, 1), {1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Op)->ArgsProduct({{1, 3, 4, 10, 12}, {0}})->Unit(benchmark::kMillisecond);

// The same matrix as both inputs and the output.
void BM_OpInPlace(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(BmpOpBmp(Output(), Output(), Output(), BmpOp::Max));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_OpInPlace)->Unit(benchmark::kMillisecond);

LargeByteMatrix& Source24() {
  static LargeByteMatrix m = [] { LargeByteMatrix x; Photo(x, 3 * kSide, kSide, 5, 100); return x; }();
  return m;
}
LargeByteMatrix& Plane(int k) {
  static LargeByteMatrix planes[3];
  static const bool made = [] {
    for (LargeByteMatrix& m : planes) m.Init(kSide, kSide);
    return true;
  }();
  (void)made;
  return planes[k];
}

void BM_Split(benchmark::State& state) {
  AllowVectorPaths(state.range(0) != 0 ? VectorPaths::kAvx512 : VectorPaths::kPortable);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decomp24(Source24(), Plane(0), Plane(1), Plane(2)));
    benchmark::ClobberMemory();
  }
  AllowVectorPaths(VectorPaths::kAvx512);
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Split)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Join(benchmark::State& state) {
  AllowVectorPaths(state.range(0) != 0 ? VectorPaths::kAvx512 : VectorPaths::kPortable);
  LargeByteMatrix joined;
  joined.Init(3 * kSide, kSide);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Comb24(First(), Second(), Output(), joined));
    benchmark::ClobberMemory();
  }
  AllowVectorPaths(VectorPaths::kAvx512);
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Join)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::vector<RGBQUAD> GreyTable() {
  std::vector<RGBQUAD> t(256);
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    t[k] = {v, v, v, 0};
  }
  return t;
}

// A 6 x 6 x 6 colour cube and a grey ramp in the 40 entries left.
std::vector<RGBQUAD> ColourTable() {
  std::vector<RGBQUAD> t;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        t.push_back({static_cast<std::uint8_t>(51 * b), static_cast<std::uint8_t>(51 * g),
                     static_cast<std::uint8_t>(51 * r), 0});
  for (int k = 0; k < 40; ++k) {
    const auto v = static_cast<std::uint8_t>(k * 255 / 39);
    t.push_back({v, v, v, 0});
  }
  return t;
}

// Argument: 1 for the colour palette, 0 for the grey one.
void BM_YIQ(benchmark::State& state) {
  const std::vector<RGBQUAD> table = state.range(0) ? ColourTable() : GreyTable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(YIQToRGB(First(), Chroma(0), Chroma(1), Output(), table, 256));
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "colour palette" : "grey palette");
  CountPixels(state, kPixels);
}
BENCHMARK(BM_YIQ)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

#ifdef GRAVENTA_HAVE_OPENCV

cv::Mat View(LargeByteMatrix& m) { return cv::Mat(m.MaxRows, m.MaxCols, CV_8UC1, m.Lock()); }

template <typename Call>
void Theirs(benchmark::State& state, Call call) {
  cv::setNumThreads(1);
  const cv::Mat a = View(First()), b = View(Second());
  cv::Mat out = View(Output());
  for (auto _ : state) {
    call(a, b, out);
    benchmark::ClobberMemory();
  }
  First().Unlock();
  Second().Unlock();
  Output().Unlock();
  CountPixels(state, kPixels);
}

void BM_CvAdd(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::add(a, b, o); }); }
void BM_CvSubtract(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::subtract(a, b, o); }); }
void BM_CvBitwiseAnd(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::bitwise_and(a, b, o); }); }
void BM_CvMin(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::min(a, b, o); }); }
void BM_CvAbsdiff(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::absdiff(a, b, o); }); }
BENCHMARK(BM_CvAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvSubtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvBitwiseAnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvMin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvAbsdiff)->Unit(benchmark::kMillisecond);

void BM_CvSplit(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat source(kSide, kSide, CV_8UC3, Source24().Lock());
  std::vector<cv::Mat> planes = {View(Plane(0)), View(Plane(1)), View(Plane(2))};
  for (auto _ : state) {
    cv::split(source, planes);
    benchmark::ClobberMemory();
  }
  Source24().Unlock();
  for (int k = 0; k < 3; ++k) Plane(k).Unlock();
  CountPixels(state, kPixels);
}
BENCHMARK(BM_CvSplit)->Unit(benchmark::kMillisecond);

void BM_CvMerge(benchmark::State& state) {
  cv::setNumThreads(1);
  LargeByteMatrix joined;
  joined.Init(3 * kSide, kSide);
  cv::Mat out(kSide, kSide, CV_8UC3, joined.Lock());
  const std::vector<cv::Mat> planes = {View(Output()), View(Second()), View(First())};
  for (auto _ : state) {
    cv::merge(planes, out);
    benchmark::ClobberMemory();
  }
  joined.Unlock();
  Output().Unlock();
  Second().Unlock();
  First().Unlock();
  CountPixels(state, kPixels);
}
BENCHMARK(BM_CvMerge)->Unit(benchmark::kMillisecond);

#endif

// Keeps every repetition's CPU time per iteration, to print the summary.
class SpreadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      times_[name].push_back(run.GetAdjustedCPUTime());
      labels_[name] = run.report_label;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Best, median and worst milliseconds; false when the benchmark did not run.
  bool Spread(const std::string& name, double& best, double& median, double& worst) const {
    const auto it = times_.find(name);
    if (it == times_.end()) return false;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    best = t.front();
    median = t[t.size() / 2];
    worst = t.back();
    return true;
  }

  // One line: Mpixel/s at the best time, the spread, and the ratio of the
  // yardstick's best time to ours (above 1: we are faster).
  void Print(const std::string& name, const std::string& yardstick) const {
    double best, median, worst;
    if (!Spread(name, best, median, worst)) return;
    std::printf("%-16s %-22s %7.0f Mpixel/s  ms best %6.2f median %6.2f worst %6.2f", name.c_str() + 3,
                labels_.at(name).c_str(), kPixels / 1e3 / best, best, median, worst);
    double ybest, ymedian, yworst;
    if (!yardstick.empty() && Spread(yardstick, ybest, ymedian, yworst)) {
      std::printf("  %s/ours %.2f (medians %.2f)", yardstick.c_str() + 3, ybest / best, ymedian / median);
    }
    std::printf("\n");
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::string> labels_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SpreadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef GRAVENTA_HAVE_OPENCV
  std::printf("\nOpenCV %s, held to one thread\n", CV_VERSION);
#endif
  std::printf("\nCPU time per 4096 x 4096 image; memcpy/ours at least 0.5 is the goal of the operations\n");
  reporter.Print("BM_Memcpy", "");
  const std::map<int, std::string> peers = {
      {1, "BM_CvAdd"}, {2, "BM_CvSubtract"}, {5, "BM_CvBitwiseAnd"}, {8, "BM_CvMin"}, {11, "BM_CvAbsdiff"}};
  for (int op = 1; op <= 13; ++op) {
    const std::string name = "BM_Op/" + std::to_string(op) + "/1";
    reporter.Print(name, "BM_Memcpy");
    if (const auto peer = peers.find(op); peer != peers.end()) reporter.Print(peer->second, "");
  }
  for (int op : {1, 3, 4, 10, 12}) reporter.Print("BM_Op/" + std::to_string(op) + "/0", "BM_Memcpy");
  reporter.Print("BM_OpInPlace", "BM_Memcpy");
  reporter.Print("BM_Split/1", "BM_CvSplit");
  reporter.Print("BM_Split/0", "BM_CvSplit");
  reporter.Print("BM_Join/1", "BM_CvMerge");
  reporter.Print("BM_Join/0", "BM_CvMerge");
  reporter.Print("BM_YIQ/1", "");
  reporter.Print("BM_YIQ/0", "");
  benchmark::Shutdown();
  return 0;
}
