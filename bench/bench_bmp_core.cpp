// BMP reading and writing of a 4096 x 4096 8-bit image whose file sits in
// the page cache, each beside one fread or fwrite of the same bytes; and the
// making of the displayed bitmap alone, which reading includes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_app.h"
#include "formats/formats.h"

namespace {

constexpr int kSide = 4096;
// The widest 24-bit row a BMP file may have here.
constexpr int kWidest24 = 2728;

struct Bench {
  TBitScrollWindow* window = nullptr;
  std::string source, target;
  std::size_t fileBytes = 0;
  std::vector<std::uint8_t> bytes;  // the source file's bytes, for the plain transfers
};

// One headless application with one image window, and the source file: an
// 8-bit image of varied levels with a colourful palette.
Bench& Setup() {
  static Bench* bench = [] {
    auto* b = new Bench;
    b->window = StartHeadlessImage(kSide).window;
    TBitScrollWindow& w = *b->window;
    TPicture picture = w.Picture();
    std::uint8_t* p = picture.Pixels.Lock();
    for (std::size_t i = 0; i < std::size_t{kSide} * kSide; ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    picture.Pixels.Unlock();
    for (int i = 0; i < 256; ++i)
      picture.Info.bmiColors[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(3 * i),
                                   static_cast<std::uint8_t>(255 - i), 0};
    w.SetPicture(std::move(picture));
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    b->source = dir + "/graventa_bench_source.bmp";
    b->target = dir + "/graventa_bench_target.bmp";
    if (!w.SaveAs(b->source)) std::abort();
    // Read once through: the file is then in the page cache.
    std::FILE* f = std::fopen(b->source.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    b->fileBytes = static_cast<std::size_t>(std::ftell(f));
    std::rewind(f);
    b->bytes.resize(b->fileBytes);
    if (std::fread(b->bytes.data(), 1, b->fileBytes, f) != b->fileBytes) std::abort();
    std::fclose(f);
    return b;
  }();
  return *bench;
}

void CountBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The file into a picture, through the table of formats, as an open reads it.
void BM_ReadBmp(benchmark::State& state) {
  Bench& b = Setup();
  for (auto _ : state)
    if (ReadPicture(b.source).Result != TReadResult::Outcome::Done) state.SkipWithError("ReadPicture failed");
  CountBytes(state, b.fileBytes);
}

void BM_ReadPlainFread(benchmark::State& state) {
  Bench& b = Setup();
  std::vector<std::uint8_t> buffer(b.fileBytes);
  for (auto _ : state) {
    std::FILE* f = std::fopen(b.source.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
    std::fclose(f);
  }
  CountBytes(state, b.fileBytes);
}

// The same into new zero-filled memory each time, as a load must.
void BM_ReadPlainFreadNewMemory(benchmark::State& state) {
  Bench& b = Setup();
  for (auto _ : state) {
    void* buffer = std::calloc(b.fileBytes, 1);
    std::FILE* f = std::fopen(b.source.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(buffer, 1, b.fileBytes, f));
    std::fclose(f);
    std::free(buffer);
  }
  CountBytes(state, b.fileBytes);
}

void BM_WriteBmp(benchmark::State& state) {
  Bench& b = Setup();
  for (auto _ : state)
    if (!b.window->SaveAs(b.target)) state.SkipWithError("SaveAs failed");
  CountBytes(state, b.fileBytes);
}

void BM_WritePlainFwrite(benchmark::State& state) {
  Bench& b = Setup();
  for (auto _ : state) {
    std::FILE* f = std::fopen(b.target.c_str(), "wb");
    benchmark::DoNotOptimize(std::fwrite(b.bytes.data(), 1, b.bytes.size(), f));
    std::fclose(f);
  }
  CountBytes(state, b.fileBytes);
}

// The displayed bitmap of the 4096 x 4096 8-bit image.
void BM_CreateDIBitmap8(benchmark::State& state) {
  Bench& b = Setup();
  const TPicture& picture = b.window->Picture();
  MatrixLock lock(picture.Pixels);
  for (auto _ : state) benchmark::DoNotOptimize(CreateDIBitmap(picture.Info, picture.Pixels.ArrayAddr));
  CountBytes(state, std::size_t{kSide} * kSide);
}

// The displayed bitmap of a 24-bit image as wide as a file allows, 4096 rows.
void BM_CreateDIBitmap24(benchmark::State& state) {
  TBitmapInfo info;
  info.bmiHeader.biWidth = kWidest24;
  info.bmiHeader.biHeight = kSide;
  info.bmiHeader.biBitCount = 24;
  const std::size_t size = DibRowBytes(kWidest24, 24) * kSide;
  std::vector<std::uint8_t> bits(size);
  for (std::size_t i = 0; i < size; ++i) bits[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  for (auto _ : state) benchmark::DoNotOptimize(CreateDIBitmap(info, bits.data()));
  CountBytes(state, size);
}

}  // namespace

BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainFreadNewMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDIBitmap8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDIBitmap24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePlainFwrite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
