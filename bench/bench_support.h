#pragma once
// What the benchmarks share: the pixel-rate counter, the defaults that make a
// plain run comparable (repetitions, interleaved samples), and the table of
// ratios printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "matrix/bands.h"
#include "matrix/bigmatri.h"

#ifdef GRAVENTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

// A photograph-like 8-bit picture of side x side pixels, rows one after
// another: a smooth diagonal gradient with some noise, the same bytes for
// every benchmark.
inline std::vector<std::uint8_t> PhotoLikePicture(int side) {
  std::vector<std::uint8_t> made(static_cast<std::size_t>(side) * side);
  std::uint32_t state = 12345;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 27) - 16;
      made[static_cast<std::size_t>(r) * side + c] = static_cast<std::uint8_t>((c + r) * 200 / (2 * side) + 28 + noise);
    }
  return made;
}

// The picture most benchmarks work on: PhotoLikePicture of 4096 x 4096.
constexpr int kPictureSide = 4096;
constexpr std::size_t kPicturePixels = std::size_t{kPictureSide} * kPictureSide;

inline const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> pixels = PhotoLikePicture(kPictureSide);
  return pixels;
}

// Puts the picture back into a matrix of its size.
inline void RestorePicture(LargeByteMatrix& m) {
  std::memcpy(m.Lock(), Picture().data(), kPicturePixels);
  m.Unlock();
}

// One matrix for the whole program, holding the picture until a benchmark
// changes it.
inline LargeByteMatrix& PictureMatrix() {
  static LargeByteMatrix m = [] {
    LargeByteMatrix made;
    made.Init(kPictureSide, kPictureSide);
    RestorePicture(made);
    return made;
  }();
  return m;
}

// The band settings the program starts with, taken before any benchmark
// changes them.
inline const BandSettings& DefaultBands() {
  static const BandSettings settings = GetBandSettings();
  return settings;
}

// Reports megapixels per second for `pixels` pixels per iteration.
inline void CountPixels(benchmark::State& state, std::size_t pixels) {
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// The arguments with these defaults added where the command line does not
// set them: five repetitions whose samples are interleaved with the other
// benchmarks' (so a busy machine slows both sides of a ratio alike).
inline std::vector<char*> WithDefaultArguments(int argc, char** argv) {
  static const char* defaults[][2] = {{"--benchmark_repetitions", "--benchmark_repetitions=5"},
                                      {"--benchmark_enable_random_interleaving",
                                       "--benchmark_enable_random_interleaving=true"},
                                      {"--benchmark_min_time", "--benchmark_min_time=0.2"}};
  std::vector<char*> args(argv, argv + argc);
  for (const auto& d : defaults) {
    const bool given = std::any_of(args.begin() + 1, args.end(),
                                   [&](const char* a) { return std::strncmp(a, d[0], std::strlen(d[0])) == 0; });
    if (!given) args.push_back(const_cast<char*>(d[1]));
  }
  args.push_back(nullptr);
  return args;
}

// The median, the least and the most of a benchmark's repetitions.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
inline double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Keeps every repetition's wall and CPU time per iteration (in the unit of
// the benchmark) of each benchmark, to print ratios at the end: ours / theirs
// in pixels per second, from the median wall times, with the spread of each.
class RatioTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Samples& s = samples_[run.run_name.function_name + ArgsOf(run)];
      s.wall.push_back(run.GetAdjustedRealTime() * Seconds(run.time_unit));
      s.cpu.push_back(run.GetAdjustedCPUTime() * Seconds(run.time_unit));
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line: ours, and theirs with the ratio when `theirs` ran.
  void PrintRatio(const std::string& label, const std::string& ours, const std::string& theirs,
                  std::size_t pixels) const {
    const auto a = samples_.find(ours), b = samples_.find(theirs);
    if (a == samples_.end()) return;
    std::printf("%-20s %s", label.c_str(), Figures(a->second, pixels).c_str());
    if (b != samples_.end()) {
      const double ratio = Median(b->second.wall) / Median(a->second.wall);
      const double low = Min(b->second.wall) / Max(a->second.wall), high = Max(b->second.wall) / Min(a->second.wall);
      std::printf(" | %-16s %s | ratio %5.2f (%4.2f-%4.2f)", theirs.c_str() + 3, Figures(b->second, pixels).c_str(),
                  ratio, low, high);
    }
    std::printf("\n");
  }
  static void PrintHeading(const char* peer) {
    std::printf("\n%-20s %-44s | %s\n", "", "ours: Mpixel/s wall median (min-max), CPU", peer);
  }

 private:
  struct Samples {
    std::vector<double> wall, cpu;  // seconds per iteration
  };
  static std::string ArgsOf(const Run& run) {
    const std::string& args = run.run_name.args;
    return args.empty() ? std::string() : "/" + args;
  }
  static double Seconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1;
    }
    return 1;
  }
  static std::string Figures(const Samples& s, std::size_t pixels) {
    const double mp = static_cast<double>(pixels) / 1e6;
    char text[96];
    std::snprintf(text, sizeof text, "%7.0f (%6.0f-%6.0f), CPU %7.0f", mp / Median(s.wall), mp / Max(s.wall),
                  mp / Min(s.wall), mp / Median(s.cpu));
    return text;
  }

  std::map<std::string, Samples> samples_;
};

#ifdef GRAVENTA_HAVE_OPENCV
// OpenCV's nearest to the power spectrum, the peer in every table: from the
// bytes of a block to the bytes of ln(|F| + 1) scaled so that the largest
// becomes 255. The work matrices are kept from one call to the next.
struct OpenCvSpectrum {
  cv::Mat real, spectrum, planes[2], magnitude, bytes;

  void operator()(const cv::Mat& block) {
    block.convertTo(real, CV_32F);
    cv::dft(real, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::split(spectrum, planes);
    cv::magnitude(planes[0], planes[1], magnitude);
    magnitude += 1.0;
    cv::log(magnitude, magnitude);
    double most = 0;
    cv::minMaxLoc(magnitude, nullptr, &most);
    magnitude.convertTo(bytes, CV_8U, most > 0 ? 255.0 / most : 0.0);
  }
};
#endif
