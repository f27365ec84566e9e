// Every command beside its OpenCV peer on a 4096 x 4096 picture, at one and
// at two threads: ours with the band settings' Threads, OpenCV with
// cv::setNumThreads. Like against like: where ours works in place the peer
// works in place, and where ours writes a new picture the peer writes an
// output of that size. Each line gives each side's Mpixel/s from the wall
// time (median of the rounds, lowest and highest), the ratio ours/OpenCV
// (median of the rounds' ratios, lowest and highest), and the widest vector
// path our command took.
//
// A processor without AVX-512 is played on one that has it by
//   GRAVENTA_VECTORS=avx2 OPENCV_CPU_DISABLE=AVX512F,AVX512-SKX bench_peers
// which `make bench` runs after the plain run.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kernels/fft.h"
#include "kernels/filter_kernels.h"
#include "kernels/geometry_kernels.h"
#include "kernels/histogram_kernels.h"
#include "kernels/point_kernels.h"
#include "kernels/statistics.h"
#include "kernels/window_kernels.h"
#include "matrix/bands.h"
#include "matrix/bigmatri.h"
#include "matrix/cpu_features.h"

#ifdef GRAVENTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

using namespace kernels;

namespace {

constexpr int kSide = kPictureSide;
constexpr std::size_t kPixels = kPicturePixels;
constexpr std::uint16_t kLast = kSide - 1;
constexpr TPixelRect kWhole{0, 0, kLast, kLast};

// ---------------------------------------------------------------------------
// The pictures. Ours and OpenCV's are separate copies, so that one side's
// work in place never changes what the other reads.

LargeByteMatrix NewMatrix(int cols, int rows) {
  LargeByteMatrix m;
  m.Init(cols, rows);
  return m;
}
cv::Mat View(LargeByteMatrix& m) { return cv::Mat(m.MaxRows, m.MaxCols, CV_8UC1, m.Lock()); }

// The picture, mirrored left to right: the second operand of the two-image
// operations.
const std::vector<std::uint8_t>& SecondPicture() {
  static const std::vector<std::uint8_t> made = [] {
    std::vector<std::uint8_t> p = Picture();
    for (int r = 0; r < kSide; ++r) std::reverse(p.begin() + std::size_t(r) * kSide, p.begin() + std::size_t(r + 1) * kSide);
    return p;
  }();
  return made;
}

struct Pictures {
  LargeByteMatrix mine = NewMatrix(kSide, kSide), second = NewMatrix(kSide, kSide), out = NewMatrix(kSide, kSide);
  LargeByteMatrix planes[3] = {NewMatrix(kSide, kSide), NewMatrix(kSide, kSide), NewMatrix(kSide, kSide)};
  LargeByteMatrix bgr = NewMatrix(3 * kSide, kSide);
  LargeByteMatrix grown;  // zoom, shear and turn outputs, kept between runs
  cv::Mat theirs = cv::Mat(kSide, kSide, CV_8UC1), theirSecond, theirOut, theirBgr, theirGrown;
  std::vector<cv::Mat> theirPlanes = std::vector<cv::Mat>(3);
  Histogram histogram{};

  Pictures() {
    std::memcpy(second.Lock(), SecondPicture().data(), kPixels);
    second.Unlock();
    theirSecond = View(second).clone();
    second.Unlock();
    for (auto& p : theirPlanes) p.create(kSide, kSide, CV_8UC1);
    // 24-bit rows of the picture, its mirror and their mean.
    std::uint8_t* b = bgr.Lock();
    for (std::size_t i = 0; i < kPixels; ++i) {
      b[3 * i] = Picture()[i];
      b[3 * i + 1] = SecondPicture()[i];
      b[3 * i + 2] = static_cast<std::uint8_t>((Picture()[i] + SecondPicture()[i]) / 2);
    }
    theirBgr = cv::Mat(kSide, kSide, CV_8UC3, b).clone();
    bgr.Unlock();
    Restore();
  }
  // Both sides' in-place picture back to the original.
  void Restore() {
    RestorePicture(mine);
    std::memcpy(theirs.data, Picture().data(), kPixels);
  }
};

Pictures& P() {
  static Pictures pictures;
  return pictures;
}

// ---------------------------------------------------------------------------
// The commands: our call and OpenCV's nearest, each one run.

struct Command {
  std::string name;
  std::function<void()> ours, theirs;  // theirs empty: OpenCV has no peer
  std::size_t pixels = kPixels;        // counted per run: the output's
  // The picture put back, untimed, before every run: for a command whose
  // speed depends on the picture and which leaves a very different one.
  bool restoreEachRun = false;
};

cv::Mat TableOf(const LUTType& table) { return cv::Mat(1, 256, CV_8UC1, const_cast<std::uint8_t*>(table.Entry)).clone(); }

// Our table command beside cv::LUT with its table.
Command TableCommand(const std::string& name, LUTType table) {
  const cv::Mat lut = TableOf(table);
  return {name, [table] { LookupTable(P().mine, kWhole, table); }, [lut] { cv::LUT(P().theirs, lut, P().theirs); }};
}

// The table a point command applies, read off a 256 x 1 matrix.
template <typename Apply>
LUTType TableMadeBy(Apply apply) {
  LargeByteMatrix ramp = NewMatrix(256, 1);
  std::uint8_t* p = ramp.Lock();
  for (int g = 0; g < 256; ++g) p[g] = static_cast<std::uint8_t>(g);
  ramp.Unlock();
  apply(ramp);
  LUTType table;
  std::memcpy(table.Entry, ramp.Lock(), 256);
  ramp.Unlock();
  return table;
}

Command TwoImages(const std::string& name, BmpOp op, void (*peer)(cv::InputArray, cv::InputArray, cv::OutputArray)) {
  return {name, [op] { BmpOpBmp(P().mine, P().second, P().out, op); },
          [peer] { peer(P().theirs, P().theirSecond, P().theirOut); }};
}

template <typename Filter>
Command FilterCommand(const std::string& name, Filter filter, std::function<void()> peer) {
  return {name, [filter] { filter(P().mine, P().out); }, std::move(peer)};
}

std::vector<Command> Commands() {
  const Real shearAngle = 30;
  const double tangent = std::tan(30 * M_PI / 180);
  const int shearWidth = kSide + static_cast<int>(kSide * tangent + 0.5);
  const cv::Mat shear = (cv::Mat_<double>(2, 3) << 1, tangent, 1, 0, 1, 0);
  const TPixelRect block{0, 0, 255, 255};

  std::vector<Command> c = {
      // The point commands, in place.
      {"Fill", [] { P().mine.Fill(kWhole, 10); }, [] { P().theirs.setTo(10); }},
      {"Bias", [] { P().mine.Bias(kWhole, 1); }, [] { cv::add(P().theirs, cv::Scalar(1), P().theirs); }},
      {"CMin", [] { P().mine.CMin(kWhole, 40); }, [] { cv::max(P().theirs, 40, P().theirs); }},
      {"CMax", [] { P().mine.CMax(kWhole, 200); }, [] { cv::min(P().theirs, 200, P().theirs); }},
      {"Kodalith", [] { P().mine.Kodalith(kWhole, 128); },
       [] { cv::threshold(P().theirs, P().theirs, 127, 255, cv::THRESH_BINARY); }},
      {"Threshold", [] { P().mine.Threshold(kWhole, 64); },
       [] { cv::threshold(P().theirs, P().theirs, 63, 255, cv::THRESH_TOZERO); }},
      {"Invert", [] { P().mine.Invert(kWhole, 0); }, [] { cv::bitwise_not(P().theirs, P().theirs); }},
      {"N bits/pixel", [] { NBitsPerPixel(P().mine, kWhole, 3); },
       [] { cv::bitwise_and(P().theirs, cv::Scalar(0xE0), P().theirs); }},
      // The table commands, beside a table lookup.
      TableCommand("Bit plane slice", TableMadeBy([](LargeByteMatrix& m) { BitPlaneSlice(m, {0, 0, 255, 0}, 5); })),
      TableCommand("Xpandgray", TableMadeBy([](LargeByteMatrix& m) { m.XpandGray({0, 0, 255, 0}, 30, 220); })),
      TableCommand("Gray Map", GrayMapTable(100)),
      TableCommand("Log(intensity)", LogarithmTable()),
      // Histograms.
      {"Histogram count", [] { CalcHist(P().mine, kWhole, P().histogram); },
       [] {
         static cv::Mat counts;
         const int channels[] = {0}, sizes[] = {256};
         const float range[] = {0, 256};
         const float* ranges[] = {range};
         cv::calcHist(&P().theirs, 1, channels, cv::Mat(), counts, 1, sizes, ranges);
       }},
      {"Hist Equalize", [] { HistEqual(P().mine, kWhole, P().histogram); },
       [] { cv::equalizeHist(P().theirs, P().theirs); }},
      {"Hist Local 15", [] { HistLocal(P().mine, kWhole, kSide, kSide, 15, P().histogram); }, {}, kPixels, true},
      // Geometry.
      {"Mirror up-down", [] { P().mine.HorzMirror(); }, [] { cv::flip(P().theirs, P().theirs, 0); }},
      {"Mirror left-right", [] { P().mine.VertMirror(); }, [] { cv::flip(P().theirs, P().theirs, 1); }},
      {"Rotate 90", [] { Rotate90(P().mine, P().grown); },
       [] { cv::rotate(P().theirs, P().theirGrown, cv::ROTATE_90_CLOCKWISE); }},
      {"Zoom 2x nearest", [] { Zoom(P().mine, kWhole, 2, 2, false, P().grown); },
       [] { cv::resize(P().theirs, P().theirGrown, cv::Size(2 * kSide, 2 * kSide), 0, 0, cv::INTER_NEAREST); },
       4 * kPixels},
      {"Zoom 2x bilinear", [] { Zoom(P().mine, kWhole, 2, 2, true, P().grown); },
       [] { cv::resize(P().theirs, P().theirGrown, cv::Size(2 * kSide, 2 * kSide), 0, 0, cv::INTER_LINEAR); },
       4 * kPixels},
      {"Shear 30", [shearAngle] { Shear(P().mine, shearAngle, P().grown); },
       [shear, shearWidth] {
         cv::warpAffine(P().theirs, P().theirGrown, shear, cv::Size(shearWidth, kSide), cv::INTER_LINEAR);
       },
       std::size_t(shearWidth) * kSide},
      // The spectrum of a 256 x 256 block, to bytes.
      {"Pwr Spectrum 256", [block] { PowerSpectrum(P().mine, block); },
       [] {
         static OpenCvSpectrum spectrum;
         spectrum(P().theirs(cv::Rect(0, 0, 256, 256)));
       },
       256 * 256},
      // Filters, into a second matrix as the commands run them.
      FilterCommand("Median 3x3", [](auto& i, auto& t) { Median(i, t, kWhole); },
                    [] { cv::medianBlur(P().theirs, P().theirOut, 3); }),
      FilterCommand("Low Pass mild", [](auto& i, auto& t) { LowPass(i, t, kWhole, 3); },
                    [] { cv::GaussianBlur(P().theirs, P().theirOut, cv::Size(3, 3), 0); }),
      FilterCommand("Low Pass severe", [](auto& i, auto& t) { LowPass(i, t, kWhole, 1); },
                    [] { cv::blur(P().theirs, P().theirOut, cv::Size(3, 3)); }),
      FilterCommand("High Pass severe", [](auto& i, auto& t) { HighPass(i, t, kWhole, 1); },
                    [] {
                      static const cv::Mat k = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 9, -1, -1, -1, -1);
                      cv::filter2D(P().theirs, P().theirOut, CV_8U, k);
                    }),
      FilterCommand("Smooth", [](auto& i, auto& t) { Smooth(i, t, kWhole); },
                    [] {
                      static const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, 0.25, 0, 0.25, 0, 0.25, 0, 0.25, 0);
                      cv::filter2D(P().theirs, P().theirOut, CV_8U, k);
                    }),
      FilterCommand("Sobel H&V", [](auto& i, auto& t) { SobelHV(i, t, kWhole); },
                    [] {
                      // The same 5 x 5 mask, divided by 3.
                      static const cv::Mat k = (cv::Mat_<float>(5, 5) << 1, 2, 0, -2, -1, 2, 4, 0, -2, -2, -1, 0,
                                                0, -2, -1, -4, -4, 2, 4, 2, -2, -2, 3, 4, 2) / 3;
                      cv::filter2D(P().theirs, P().theirOut, CV_8U, k);
                    }),
      FilterCommand("Blur 8", [](auto& i, auto& t) { Blur(i, t, kWhole, 8); },
                    [] { cv::blur(P().theirs, P().theirOut, cv::Size(9, 1)); }),
      // Two images into a third.
      TwoImages("Add", BmpOp::Add, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::add(a, b, o); }),
      TwoImages("Sub", BmpOp::Sub, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::subtract(a, b, o); }),
      TwoImages("Mul", BmpOp::Mul, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::multiply(a, b, o); }),
      TwoImages("Or", BmpOp::Or, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::bitwise_or(a, b, o); }),
      TwoImages("And", BmpOp::And, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::bitwise_and(a, b, o); }),
      TwoImages("Xor", BmpOp::Xor, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::bitwise_xor(a, b, o); }),
      TwoImages("Min", BmpOp::Min, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::min(a, b, o); }),
      TwoImages("Max", BmpOp::Max, [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::max(a, b, o); }),
      TwoImages("Difference", BmpOp::Compare,
                [](cv::InputArray a, cv::InputArray b, cv::OutputArray o) { cv::absdiff(a, b, o); }),
      // 24-bit rows into three planes and back.
      {"Decomp24", [] { Decomp24(P().bgr, P().planes[2], P().planes[1], P().planes[0]); },
       [] { cv::split(P().theirBgr, P().theirPlanes); }},
      {"Comb24", [] { Comb24(P().planes[2], P().planes[1], P().planes[0], P().bgr); },
       [] { cv::merge(P().theirPlanes, P().theirBgr); }},
  };
  return c;
}

// ---------------------------------------------------------------------------
// Running them, in pairs: each round times our command and then OpenCV's
// (the other way round in every second round), a few runs of each, and the
// ratio is taken round by round. Whatever slows the machine for a while
// (another process, the memory controller, a neighbouring virtual machine)
// then slows both sides of a ratio alike, where separate repetitions of each
// side moved the ratios of the memory-bound commands by 15%.

constexpr unsigned kThreadCounts[] = {1, 2};
constexpr double kRoundSeconds = 0.03;  // for each side

using Clock = std::chrono::steady_clock;

// The seconds of each of `runs` runs of one side, after one untimed run that
// brings its pictures into the caches.
double SecondsPerRun(const Command& command, const std::function<void()>& run, int runs) {
  if (command.restoreEachRun) P().Restore();
  run();
  double total = 0;
  for (int i = 0; i < runs; ++i) {
    if (command.restoreEachRun) P().Restore();
    const Clock::time_point start = Clock::now();
    run();
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return total / runs;
}

struct Side {
  std::function<void()> run;  // one run, at the thread count being measured
  int runs = 1;               // per round
  std::vector<double> seconds;
};

struct Measured {
  Side ours, theirs;
  std::vector<double> ratios;  // theirs / ours, round by round
  std::string path;
};

Measured Measure(const Command& command, unsigned threads, int rounds) {
  // Each side's thread count is its own setting, so both are set for the
  // whole measurement.
  SetBandSettings({threads, DefaultBands().MinBytes});
  const int openCvThreads = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(threads));
  Measured m;
  m.ours.run = command.ours;
  m.theirs.run = command.theirs;
  P().Restore();
  for (Side* side : {&m.ours, &m.theirs})
    if (side->run) side->runs = std::max(1, static_cast<int>(kRoundSeconds / SecondsPerRun(command, side->run, 1)));
  ForgetPathsTaken();
  for (int round = 0; round < rounds; ++round) {
    P().Restore();
    Side* first = round % 2 ? &m.theirs : &m.ours;
    Side* second = round % 2 ? &m.ours : &m.theirs;
    for (Side* side : {first, second})
      if (side->run) side->seconds.push_back(SecondsPerRun(command, side->run, side->runs));
    if (m.theirs.run) m.ratios.push_back(m.theirs.seconds.back() / m.ours.seconds.back());
  }
  m.path = NameOf(WidestPathsTaken());
  SetBandSettings(DefaultBands());
  cv::setNumThreads(openCvThreads);
  return m;
}

std::string Rates(const std::vector<double>& seconds, std::size_t pixels) {
  const double mp = static_cast<double>(pixels) / 1e6;
  char text[64];
  std::snprintf(text, sizeof text, "%7.0f (%6.0f-%6.0f)", mp / Median(seconds), mp / Max(seconds),
                mp / Min(seconds));
  return text;
}

// The command-line options: --filter TEXT keeps the commands whose names
// contain TEXT, --rounds N sets the rounds per command and thread count.
struct Options {
  std::string filter;
  int rounds = 21;
};

// False, with a line on standard error, for anything else on the command line.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i += 2) {
    const bool valued = i + 1 < argc;
    if (valued && std::strcmp(argv[i], "--filter") == 0) {
      o.filter = argv[i + 1];
    } else if (valued && std::strcmp(argv[i], "--rounds") == 0) {
      o.rounds = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--filter TEXT] [--rounds N]\n", argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return 2;
  std::printf("Ours: vector paths up to %s (allowed %s), default %u threads. OpenCV %s%s, default %d threads.\n",
              NameOf(RunningVectorPaths()), NameOf(AllowedVectorPaths()), DefaultBands().Threads, CV_VERSION,
              cv::checkHardwareSupport(CV_CPU_AVX512_SKX) ? " with AVX-512"
              : cv::checkHardwareSupport(CV_CPU_AVX2)     ? " with AVX2, without AVX-512"
                                                          : " without AVX2",
              cv::getNumThreads());
  std::printf("%d paired rounds per line; ratio = ours/OpenCV speed, median of the rounds (lowest-highest).\n\n",
              options.rounds);
  std::printf("%-20s %3s | %-31s | %-23s | %s\n", "", "thr", "ours: Mpixel/s median (min-max)",
              "OpenCV: median (min-max)", "ours/OpenCV (rounds)");
  for (const Command& c : Commands()) {
    if (c.name.find(options.filter) == std::string::npos) continue;
    for (const unsigned threads : kThreadCounts) {
      const Measured m = Measure(c, threads, options.rounds);
      std::printf("%-20s %3u | %s %-8s |", c.name.c_str(), threads, Rates(m.ours.seconds, c.pixels).c_str(),
                  m.path.c_str());
      if (!m.ratios.empty())
        std::printf(" %s | %5.2f (%4.2f-%4.2f)", Rates(m.theirs.seconds, c.pixels).c_str(), Median(m.ratios),
                    Min(m.ratios), Max(m.ratios));
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}

#else

int main() {
  std::printf("bench_peers: OpenCV is not installed (scripts/install-deps --bench)\n");
  return 0;
}

#endif
