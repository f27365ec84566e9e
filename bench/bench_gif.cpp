// GIF encode and decode of a 4096 x 4096 8-bit image, in megabytes of pixels
// per second, next to giflib on the same image when giflib is there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gif/gifread.h"
#include "gif/gifwrite.h"

#ifdef GRAVENTA_HAVE_GIFLIB
#include <fcntl.h>
#include <gif_lib.h>
#endif

namespace {

// The image is square and the code counts on it: the row length, the row count and the copies
// below all use this one number.
constexpr int kSide = 4096;
constexpr std::int64_t kPixels = std::int64_t{kSide} * kSide;

// Smooth gradients with a little noise, rows bottom-up as the window keeps
// them: the kind of picture a scanner or a camera gives.
std::vector<std::uint8_t> MakePicture() {
  // Rows lie one after another without padding, one byte per pixel, so pixel (x, y) is at y * 4096
  // + x and a count of pixels is also a count of bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kPixels));
  std::uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The unsigned product wraps modulo 2^32, and the fixed seed makes the same noise in every
      // run, so results from different runs can be compared.
      noise = noise * 1664525u + 1013904223u;
      const double wave = 60 * std::sin(x / 300.0) * std::cos(y / 410.0);
      // The top two bits of the noise add 0 to 3 levels. The sum can fall below zero where the
      // wave is near -60; the cast below then wraps modulo 256, so -15 is stored as 241.
      const int value = static_cast<int>(x / 32 + y / 64 + wave) + static_cast<int>(noise >> 30);
      pixels[static_cast<std::size_t>(y) * kSide + x] = static_cast<std::uint8_t>(value);
    }
  }
  return pixels;
}

const std::vector<std::uint8_t>& Picture() {
  // Built at the first call and kept until the program ends, so the checks and the benchmarks
  // share one copy.
  static const std::vector<std::uint8_t> picture = MakePicture();
  return picture;
}

std::vector<TColorItem> Palette() {
  std::vector<TColorItem> palette(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    // A grey ramp: entry i has the level i in all three channels, so a pixel's index is also its
    // grey level.
    palette[i] = {v, v, v};
  }
  return palette;
}

LargeByteMatrix& PictureMatrix() {
  static LargeByteMatrix matrix = [] {
    LargeByteMatrix m;
    if (!m.Init(kSide, kSide)) std::abort();
    MatrixLock lock(m);
    // The whole picture goes over in one copy, which relies on the matrix keeping its 4096-byte
    // rows end to end, bottom row first like the source. ArrayAddr is read while the lock is held.
    std::memcpy(m.ArrayAddr, Picture().data(), Picture().size());
    return m;
  }();
  return matrix;
}

std::vector<std::uint8_t> OurFile() {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  if (!WriteGIF(f, PictureMatrix(), kSide, kSide, Palette())) std::abort();
  // The memory stream sets data and size for good only when it is flushed or closed, so the close
  // has to come before the copy. The buffer then belongs to the caller and is freed once the bytes
  // are copied.
  std::fclose(f);
  std::vector<std::uint8_t> bytes(data, data + size);
  std::free(data);
  return bytes;
}

const std::vector<std::uint8_t>& OurBytes() {
  static const std::vector<std::uint8_t> bytes = OurFile();
  return bytes;
}

// Decodes a GIF file held in memory with our reader; answers the matrix rows
// top-down, as giflib gives them.
std::vector<std::uint8_t> OurDecode(const std::vector<std::uint8_t>& file, GifPicture& picture) {
  // fmemopen wants a pointer to non-const memory, but a stream opened with "rb" doesn't write to
  // it, so the cast leaves the file's bytes as they were.
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
  std::string problem;
  // ReadGIF is handed the stream just past the six bytes of signature and version that open a GIF
  // file, so the seek must come first.
  if (std::fseek(f, 6, SEEK_SET) != 0 || !ReadGIF(f, picture, problem)) std::abort();
  std::fclose(f);
  std::vector<std::uint8_t> topDown;
  MatrixLock lock(picture.Pixels);
  // Matrix row 0 is the bottom of the picture, so the walk goes from the last row down. Each row
  // gives kSide bytes whatever the picture's own width; a different height makes the result longer
  // or shorter and so unequal to the wanted picture.
  for (int r = picture.Height - 1; r >= 0; --r) {
    topDown.insert(topDown.end(), picture.Pixels.RowPtr(r), picture.Pixels.RowPtr(r) + kSide);
  }
  return topDown;
}

std::vector<std::uint8_t> TopDownPicture() {
  std::vector<std::uint8_t> topDown;
  for (int r = kSide - 1; r >= 0; --r) {
    // The first row out is r = 4095, the bytes from 16773120 up to 16777216 of the bottom-up
    // picture.
    topDown.insert(topDown.end(), Picture().begin() + std::int64_t{r} * kSide,
                   Picture().begin() + std::int64_t{r + 1} * kSide);
  }
  return topDown;
}

void SetRate(benchmark::State& state) {
  // The rate counts pixels, not bytes of the compressed file, so encoding and decoding are
  // measured on the same scale.
  state.SetBytesProcessed(state.iterations() * kPixels);
}

void BM_GifEncode(benchmark::State& state) {
  // Matrix, palette and sink are made ready before the loop, so only WriteGIF is timed, and
  // writing to /dev/null keeps the disk out of the figure.
  LargeByteMatrix& matrix = PictureMatrix();
  const auto palette = Palette();
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    if (!WriteGIF(sink, matrix, kSide, kSide, palette)) std::abort();
  }
  std::fclose(sink);
  SetRate(state);
  // Asked for after the loop, so that an encode made to fill the cache isn't timed.
  state.counters["file_bytes"] = static_cast<double>(OurBytes().size());
}
BENCHMARK(BM_GifEncode)->Unit(benchmark::kMillisecond);

void BM_GifDecode(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = OurBytes();
  for (auto _ : state) {
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    // A new picture in each iteration puts its allocation and release inside the timed loop, along
    // with opening and closing the stream.
    GifPicture picture;
    std::string problem;
    if (std::fseek(f, 6, SEEK_SET) != 0 || !ReadGIF(f, picture, problem)) std::abort();
    std::fclose(f);
    benchmark::DoNotOptimize(picture.Pixels.ArrayHandle);
  }
  SetRate(state);
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);

#ifdef GRAVENTA_HAVE_GIFLIB

// The input that giflib reads from. It doesn't own the bytes, and at stays between 0 and their
// count.
struct MemoryInput {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  // Hands out no more than is left: with 10 bytes, at = 8 and count = 4 it copies 2 and moves to
  // 10, and the next call answers 0.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), in->bytes->size() - in->at);
  std::memcpy(out, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// giflib's decode of the first image, rows top-down.
void GiflibDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pixels) {
  MemoryInput input{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (gif == nullptr) std::abort();
  GifRecordType record;
  // giflib reads the file strictly forward, so extensions ahead of the image have to be read to
  // their last block before the next record can be asked for. ext becomes null after that block.
  do {
    if (DGifGetRecordType(gif, &record) != GIF_OK) std::abort();
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) std::abort();
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) std::abort();
      }
    }
  } while (record != IMAGE_DESC_RECORD_TYPE);
  if (DGifGetImageDesc(gif) != GIF_OK) std::abort();
  const int width = gif->Image.Width;
  const int height = gif->Image.Height;
  // The caller's vector is reused, so repeated decodes of the same size allocate it only once.
  pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    if (DGifGetLine(gif, pixels.data() + static_cast<std::size_t>(y) * width, width) != GIF_OK) {
      std::abort();
    }
  }
  DGifCloseFile(gif, &error);
}

// giflib's encode of the picture (rows top-down) into Fd.
void GiflibEncode(int fd, const std::vector<std::uint8_t>& topDown) {
  int error = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &error);
  if (gif == nullptr) std::abort();
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<GifByteType>(i);
    colours[i] = {v, v, v};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  if (EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map) != GIF_OK ||
      EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) != GIF_OK) {
    std::abort();
  }
  for (int y = 0; y < kSide; ++y) {
    auto* row = const_cast<GifPixelType*>(topDown.data() + static_cast<std::size_t>(y) * kSide);
    if (EGifPutLine(gif, row, kSide) != GIF_OK) std::abort();
  }
  // giflib keeps its own copy of the colour map for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
}

void BM_GiflibEncode(benchmark::State& state) {
  // Rows are turned over before the timing starts, since giflib takes them top-down.
  const std::vector<std::uint8_t> topDown = TopDownPicture();
  for (auto _ : state) {
    // Opened anew each time because the encoder closes it; the timed loop therefore includes the
    // open.
    const int fd = open("/dev/null", O_WRONLY);
    GiflibEncode(fd, topDown);  // closes fd
  }
  SetRate(state);
}
BENCHMARK(BM_GiflibEncode)->Unit(benchmark::kMillisecond);

void BM_GiflibDecode(benchmark::State& state) {
  // The same bytes that our reader decodes, so both decoders face the same code stream.
  const std::vector<std::uint8_t>& file = OurBytes();
  std::vector<std::uint8_t> pixels;
  for (auto _ : state) {
    GiflibDecode(file, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  SetRate(state);
}
BENCHMARK(BM_GiflibDecode)->Unit(benchmark::kMillisecond);

// Both decoders give the picture back from our file, and ours reads giflib's.
void CheckAgainstGiflib() {
  const std::vector<std::uint8_t> want = TopDownPicture();
  std::vector<std::uint8_t> pixels;
  GiflibDecode(OurBytes(), pixels);
  GifPicture ours;
  if (pixels != want || OurDecode(OurBytes(), ours) != want) {
    std::fprintf(stderr, "bench_gif: a decoder disagrees with the picture\n");
    std::exit(1);
  }
  const std::string path = "/tmp/bench_gif_giflib.gif";
  // The encoder needs a file descriptor, hence a real file. It is closed on return, so the file is
  // complete when it is read back.
  GiflibEncode(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), want);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> theirs;
  // c is an int so that a byte of 255 isn't taken for EOF.
  for (int c; (c = std::getc(f)) != EOF;) theirs.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  std::remove(path.c_str());
  GifPicture fromGiflib;
  if (OurDecode(theirs, fromGiflib) != want) {
    std::fprintf(stderr, "bench_gif: our reader disagrees with giflib's file\n");
    std::exit(1);
  }
}

#endif

// Keeps each benchmark's CPU time per iteration (steadier than wall time on a
// shared machine), to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Each time is in the benchmark's own unit, here milliseconds. A later run with the same name
    // replaces the earlier one.
    for (const Run& run : runs) cpuMs_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) const {
    const auto a = cpuMs_.find(ours), b = cpuMs_.find(theirs);
    // A benchmark that was filtered out or not built has no entry, and then no ratio is printed.
    if (a == cpuMs_.end() || b == cpuMs_.end()) return;
    // With 50 ms for ours and 100 ms for giflib: 16.78 MB / 0.05 s is 336 MB/s against 168, ratio
    // 2.00. Above 1 means ours is faster.
    std::printf("%s: ours %.0f MB/s, giflib %.0f MB/s, ratio %.2f\n", what,
                kPixels / 1e6 / (a->second / 1e3), kPixels / 1e6 / (b->second / 1e3),
                b->second / a->second);
  }

 private:
  std::map<std::string, double> cpuMs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
#ifdef GRAVENTA_HAVE_GIFLIB
  // Checked before anything is timed, so speeds are not printed for a decoder that gives wrong
  // pixels.
  CheckAgainstGiflib();
#endif
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("encode", "BM_GifEncode", "BM_GiflibEncode");
  reporter.PrintRatio("decode", "BM_GifDecode", "BM_GiflibDecode");
  benchmark::Shutdown();
  return 0;
}
