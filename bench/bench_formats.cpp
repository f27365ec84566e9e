// Reading and writing a 4096 x 4096 photograph-like 24-bit picture as PNG,
// JPEG and TIFF on tmpfs (/dev/shm, else TMPDIR), each beside OpenCV's
// imread and imwrite of the same files where OpenCV is installed
// (scripts/install-deps --bench). Five repetitions each: compare the means,
// and the spread the standard deviations give.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/formats.h"

#ifdef GRAVENTA_HAVE_OPENCV_CODECS
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

// Each side fits the 16-bit sizes a picture is described with. A row is 3 * 4096 = 12288 bytes,
// already a multiple of four, so it carries no padding.
constexpr int kSide = 4096;

std::string Folder() {
  if (std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp ? tmp : "/tmp";
}

// Smooth light over the frame, a few edges, and a little sensor noise.
const TPicture& Photo() {
  // Built on the first call and kept until the program ends, so every benchmark encodes the same
  // pixels.
  static const TPicture* photo = [] {
    auto* p = new TPicture;
    p->Describe(kSide, kSide, 24, {});
    if (!p->Pixels.Init(static_cast<std::int32_t>(DibRowBytes(kSide, 24)), kSide)) std::abort();
    // Held while the rows are filled and released when the lambda returns; a caller that touches
    // the pixels directly takes its own lock, as OpenCvWrite does.
    MatrixLock lock(p->Pixels);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y) {
      std::uint8_t* row = p->Pixels.RowPtr(y);
      for (int x = 0; x < kSide; ++x) {
        // The fixed seed and the wrapping 32-bit arithmetic give the same noise on every run,
        // which keeps file sizes comparable. The top three bits are 0 to 7, so the noise is -4 to
        // 3.
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 29) - 4;
        const double light = 0.5 + 0.5 * std::sin(x / 300.0) * std::cos(y / 470.0);
        // Tiles of 512 x 640 pixels, dark where the tile column plus the tile row divides by
        // three: (0, 0) is dark, (512, 0) bright, and (1024, 640) gives 2 + 1 = 3, dark again.
        const bool edge = ((x / 512) + (y / 640)) % 3 == 0;
        for (int c = 0; c < 3; ++c) {
          // The channels weigh the light by 0.6, 0.8 and 1.0, so they differ. With light from 0 to
          // 1 the base stays within 60 to 230, and noise cannot push it out of a byte.
          const double base = (edge ? 60.0 : 140.0) + 90.0 * light * (0.6 + 0.2 * c);
          row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(base) + noise, 0, 255));
        }
      }
    }
    return p;
  }();
  return *photo;
}

// The file each format's benchmarks read: written once by us.
const std::string& Source(const char* extension) {
  static std::string paths[3];
  const int i = std::string(extension) == ".png" ? 0 : std::string(extension) == ".jpg" ? 1 : 2;
  // An empty slot means the file is not yet written in this run. Whichever read benchmark comes
  // first writes it, before its timed loop, and OpenCV's then decodes the very same file.
  if (paths[i].empty()) {
    paths[i] = Folder() + "/graventa_bench_source" + extension;
    if (!FormatForSaving(paths[i]).Write(paths[i], Photo()).Written) std::abort();
  }
  return paths[i];
}

void Counted(benchmark::State& state) {
  // Counts uncompressed pixel bytes, 50331648 a pass, so the rates compare across formats whatever
  // the file size. The 64-bit cast comes first because 43 passes would already overflow a 32-bit
  // int.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 3);
}

void OurRead(benchmark::State& state, const char* extension) {
  const std::string& path = Source(extension);
  for (auto _ : state) {
    // Declared inside the loop, so freeing the picture is timed too, as it is for the cv::Mat in
    // OpenCvRead.
    TReadResult read = ReadPicture(path);
    if (read.Result != TReadResult::Outcome::Done) state.SkipWithError(read.Message.c_str());
    benchmark::DoNotOptimize(read.Picture.Pixels.ArrayAddr);
  }
  Counted(state);
}

void OurWrite(benchmark::State& state, const char* extension) {
  const std::string path = Folder() + "/graventa_bench_target" + extension;
  // Fetched before the loop, so that building the picture is never timed.
  const TPicture& photo = Photo();
  for (auto _ : state) {
    const TWriteResult written = FormatForSaving(path).Write(path, photo);
    if (!written.Written) state.SkipWithError(written.Message.c_str());
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  Counted(state);
}

BENCHMARK_CAPTURE(OurRead, png, ".png")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OurRead, jpeg, ".jpg")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OurRead, tiff, ".tif")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OurWrite, png, ".png")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OurWrite, jpeg, ".jpg")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OurWrite, tiff, ".tif")->Unit(benchmark::kMillisecond)->Repetitions(5);

#ifdef GRAVENTA_HAVE_OPENCV_CODECS
void OpenCvRead(benchmark::State& state, const char* extension) {
  const std::string& path = Source(extension);
  for (auto _ : state) {
    cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (image.empty()) state.SkipWithError("imread failed");
    benchmark::DoNotOptimize(image.data);
  }
  Counted(state);
}

void OpenCvWrite(benchmark::State& state, const char* extension) {
  const std::string path = Folder() + "/graventa_bench_opencv" + extension;
  const TPicture& photo = Photo();
  MatrixLock lock(photo.Pixels);
  // Wraps our pixels without copying them, so the lock above must outlive it. MaxCols is the row
  // length in bytes, which is the step OpenCV expects.
  const cv::Mat image(kSide, kSide, CV_8UC3, photo.Pixels.ArrayAddr, static_cast<std::size_t>(photo.Pixels.MaxCols));
  // Our quality, so that both do the same work.
  const std::vector<int> params = std::string(extension) == ".jpg" ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, JpegQuality()}
                                                                   : std::vector<int>{};
  for (auto _ : state)
    if (!cv::imwrite(path, image, params)) state.SkipWithError("imwrite failed");
  // Only the JPEG quality is matched; PNG and TIFF use OpenCV's own defaults, so weigh the times
  // together with the file sizes.
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  Counted(state);
}

BENCHMARK_CAPTURE(OpenCvRead, png, ".png")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OpenCvRead, jpeg, ".jpg")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OpenCvRead, tiff, ".tif")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OpenCvWrite, png, ".png")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OpenCvWrite, jpeg, ".jpg")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(OpenCvWrite, tiff, ".tif")->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

}  // namespace

BENCHMARK_MAIN();
