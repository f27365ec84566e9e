// Work between whole windows on 4096 x 4096 images: the thirteen element
// operations of two images into a third beside a plain memcpy of the output
// (and OpenCV's nearest calls where installed), the 24-bit split and join
// beside cv::split and cv::merge, and the YIQ recombination on a colour and
// on a grey palette.
//
// Times are wall times; ours and OpenCV's run at the same thread count (the
// last argument), ours through the band settings, OpenCV's through
// cv::setNumThreads. The vector paths are the widest GRAVENTA_VECTORS allows:
// GRAVENTA_VECTORS=avx2 with OPENCV_CPU_DISABLE set to OpenCV's AVX-512
// features plays a processor without AVX-512.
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

// A black matrix whose pages are all touched: fresh pages would count their
// faults in the first run of whichever benchmark writes them first.
void Blank(LargeByteMatrix& m, int cols, int rows) {
  m.Init(cols, rows);
  std::memset(m.Lock(), 0, static_cast<std::size_t>(cols) * rows);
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
  static LargeByteMatrix m = [] { LargeByteMatrix x; Blank(x, kSide, kSide); return x; }();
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
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* const kOpNames[] = {"",    "Add", "Sub", "Mul", "Div",     "And",  "Or",
                                "Xor", "Min", "Max", "Ave", "Compare", "Mask", "Overlay"};

// The vector paths the environment allows (argument 1) or none (0), and the
// band settings' thread count, for the life of a benchmark.
class OursWith {
 public:
  OursWith(std::int64_t vectors, std::int64_t threads)
      : paths_(vectors != 0 ? AllowedVectorPaths() : VectorPaths::kPortable) {
    SetBandSettings({static_cast<unsigned>(threads), 0});
  }
  ~OursWith() { SetBandSettings(DefaultBands()); }

 private:
  ScopedVectorPaths paths_;
};

// Arguments: the operation's code, 1 for the vector paths or 0 without, and
// the thread count.
void BM_Op(benchmark::State& state) {
  const auto op = static_cast<BmpOp>(state.range(0));
  const OursWith with(state.range(1), state.range(2));
  for (auto _ : state) {
    benchmark::DoNotOptimize(BmpOpBmp(First(), Second(), Output(), op));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(kOpNames[state.range(0)]) + (state.range(1) ? "" : " portable"));
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Op)->ArgsProduct({benchmark::CreateDenseRange(1, 13, 1), {1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Op)->ArgsProduct({{1, 3, 4, 10, 12}, {0}, {1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same matrix as both inputs and the output. Argument: the thread count.
void BM_OpInPlace(benchmark::State& state) {
  const OursWith with(1, state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(BmpOpBmp(Output(), Output(), Output(), BmpOp::Max));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_OpInPlace)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first input as the output too. Arguments: the operation's code and the
// thread count.
void BM_OpIntoFirst(benchmark::State& state) {
  const auto op = static_cast<BmpOp>(state.range(0));
  const OursWith with(1, state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(BmpOpBmp(Output(), Second(), Output(), op));
    benchmark::ClobberMemory();
  }
  state.SetLabel(kOpNames[state.range(0)]);
  CountPixels(state, kPixels);
}
BENCHMARK(BM_OpIntoFirst)->ArgsProduct({{1, 11}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

LargeByteMatrix& Source24() {
  static LargeByteMatrix m = [] { LargeByteMatrix x; Photo(x, 3 * kSide, kSide, 5, 100); return x; }();
  return m;
}
LargeByteMatrix& Joined() {
  static LargeByteMatrix m = [] { LargeByteMatrix x; Blank(x, 3 * kSide, kSide); return x; }();
  return m;
}
LargeByteMatrix& Plane(int k) {
  static LargeByteMatrix planes[3];
  static const bool made = [] {
    for (LargeByteMatrix& m : planes) Blank(m, kSide, kSide);
    return true;
  }();
  (void)made;
  return planes[k];
}

// Arguments: 1 for the vector paths or 0 without, and the thread count.
void BM_Split(benchmark::State& state) {
  const OursWith with(state.range(0), state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decomp24(Source24(), Plane(0), Plane(1), Plane(2)));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Split)->Args({1, 1})->Args({1, 2})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments as for BM_Split.
void BM_Join(benchmark::State& state) {
  const OursWith with(state.range(0), state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Comb24(First(), Second(), Output(), Joined()));
    benchmark::ClobberMemory();
  }
  CountPixels(state, kPixels);
}
BENCHMARK(BM_Join)->Args({1, 1})->Args({1, 2})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_YIQ)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef GRAVENTA_HAVE_OPENCV

cv::Mat View(LargeByteMatrix& m) { return cv::Mat(m.MaxRows, m.MaxCols, CV_8UC1, m.Lock()); }

// OpenCV at the thread count of the benchmark's argument, then at its default.
class TheirsWith {
 public:
  explicit TheirsWith(std::int64_t threads) : saved_(cv::getNumThreads()) {
    cv::setNumThreads(static_cast<int>(threads));
  }
  ~TheirsWith() { cv::setNumThreads(saved_); }

 private:
  int saved_;
};

template <typename Call>
void Theirs(benchmark::State& state, Call call) {
  const TheirsWith with(state.range(0));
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
void BM_CvBitwiseOr(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::bitwise_or(a, b, o); }); }
void BM_CvBitwiseXor(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::bitwise_xor(a, b, o); }); }
void BM_CvMin(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::min(a, b, o); }); }
void BM_CvMax(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::max(a, b, o); }); }
void BM_CvAbsdiff(benchmark::State& s) { Theirs(s, [](auto& a, auto& b, auto& o) { cv::absdiff(a, b, o); }); }
// In place, as BM_OpInPlace and BM_OpIntoFirst.
void BM_CvMaxInPlace(benchmark::State& s) { Theirs(s, [](auto&, auto&, auto& o) { cv::max(o, o, o); }); }
void BM_CvAddIntoFirst(benchmark::State& s) { Theirs(s, [](auto&, auto& b, auto& o) { cv::add(o, b, o); }); }
void BM_CvAbsdiffIntoFirst(benchmark::State& s) { Theirs(s, [](auto&, auto& b, auto& o) { cv::absdiff(o, b, o); }); }
BENCHMARK(BM_CvAdd)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvSubtract)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvBitwiseAnd)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvBitwiseOr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvBitwiseXor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMin)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMax)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvAbsdiff)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvMaxInPlace)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvAddIntoFirst)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvAbsdiffIntoFirst)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvSplit(benchmark::State& state) {
  const TheirsWith with(state.range(0));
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
BENCHMARK(BM_CvSplit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvMerge(benchmark::State& state) {
  const TheirsWith with(state.range(0));
  cv::Mat out(kSide, kSide, CV_8UC3, Joined().Lock());
  const std::vector<cv::Mat> planes = {View(Output()), View(Second()), View(First())};
  for (auto _ : state) {
    cv::merge(planes, out);
    benchmark::ClobberMemory();
  }
  Joined().Unlock();
  Output().Unlock();
  Second().Unlock();
  First().Unlock();
  CountPixels(state, kPixels);
}
BENCHMARK(BM_CvMerge)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = WithDefaultArguments(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  DefaultBands();
  // The pictures are made before the first run: made inside one, they would
  // count in its time.
  First();
  Second();
  Output();
  Source24();
  Joined();
  Plane(0);
  Chroma(0);
  RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  std::printf("\nVector paths: %s", NameOf(RunningVectorPaths()));
#ifdef GRAVENTA_HAVE_OPENCV
  std::printf("; OpenCV %s, AVX-512 %s", CV_VERSION, cv::checkHardwareSupport(CV_CPU_AVX512_SKX) ? "on" : "off");
#endif
  std::printf("\n");
  RatioTable::PrintHeading("OpenCV, wall");
  table.PrintRatio("memcpy", "BM_Memcpy", "", kPixels);
  const std::map<int, std::string> peers = {{1, "BM_CvAdd"},        {2, "BM_CvSubtract"}, {5, "BM_CvBitwiseAnd"},
                                            {6, "BM_CvBitwiseOr"},  {7, "BM_CvBitwiseXor"}, {8, "BM_CvMin"},
                                            {9, "BM_CvMax"},        {11, "BM_CvAbsdiff"}};
  for (int op = 1; op <= 13; ++op) {
    for (const char* threads : {"1", "2"}) {
      const auto peer = peers.find(op);
      table.PrintRatio(std::string(kOpNames[op]) + " " + threads + "t",
                       "BM_Op/" + std::to_string(op) + "/1/" + threads,
                       peer == peers.end() ? "" : peer->second + "/" + threads, kPixels);
    }
  }
  for (int op : {1, 3, 4, 10, 12}) {
    table.PrintRatio(std::string(kOpNames[op]) + " portable", "BM_Op/" + std::to_string(op) + "/0/1", "", kPixels);
  }
  for (const char* threads : {"1", "2"}) {
    const std::string t = std::string(threads) + "t";
    table.PrintRatio("Max in place " + t, std::string("BM_OpInPlace/") + threads,
                     std::string("BM_CvMaxInPlace/") + threads, kPixels);
    table.PrintRatio("Add into a " + t, std::string("BM_OpIntoFirst/1/") + threads,
                     std::string("BM_CvAddIntoFirst/") + threads, kPixels);
    table.PrintRatio("Compare into a " + t, std::string("BM_OpIntoFirst/11/") + threads,
                     std::string("BM_CvAbsdiffIntoFirst/") + threads, kPixels);
  }
  table.PrintRatio("split 1t", "BM_Split/1/1", "BM_CvSplit/1", kPixels);
  table.PrintRatio("split 2t", "BM_Split/1/2", "BM_CvSplit/2", kPixels);
  table.PrintRatio("split portable", "BM_Split/0/1", "BM_CvSplit/1", kPixels);
  table.PrintRatio("join 1t", "BM_Join/1/1", "BM_CvMerge/1", kPixels);
  table.PrintRatio("join 2t", "BM_Join/1/2", "BM_CvMerge/2", kPixels);
  table.PrintRatio("join portable", "BM_Join/0/1", "BM_CvMerge/1", kPixels);
  table.PrintRatio("YIQ colour", "BM_YIQ/1", "", kPixels);
  table.PrintRatio("YIQ grey", "BM_YIQ/0", "", kPixels);
  benchmark::Shutdown();
  return 0;
}
