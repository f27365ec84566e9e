// What the progress dialog costs a long command: local histogram
// equalization of a 2048 x 2048 image with block size 7, as the bare kernel,
// as the kernel driven with the progress dialog exactly as the command
// drives it, and as the whole command sent from the menu (which also
// rebuilds the displayed bitmap); and one row's update of the dialog alone.
// The dialog must cost under 5 %.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/commands.h"
#include "bench_app.h"
#include "bench_support.h"
#include "kernels/histogram_kernels.h"

namespace {

constexpr int kSide = 2048;
constexpr std::uint16_t kLast = kSide - 1;
constexpr std::uint8_t kBlock = 7;

struct Bench {
  TScriptedSteps* user = nullptr;
  TBMProcess* window = nullptr;
  std::vector<std::uint8_t> picture;
  // What the bare kernel works on.
  LargeByteMatrix matrix;
  kernels::Histogram histogram{};
};

// One headless application with one image window holding a picture of
// varied levels.
Bench& Setup() {
  static Bench* bench = [] {
    auto* b = new Bench;
    HeadlessImage& h = StartHeadlessImage(kSide);
    b->user = &h.user;
    b->window = h.window;
    b->window->SetProcessingRect({0, 0, kLast, kLast});
    b->picture.resize(std::size_t{kSide} * kSide);
    for (std::size_t i = 0; i < b->picture.size(); ++i) {
      const std::size_t r = i / kSide, c = i % kSide;
      b->picture[i] = static_cast<std::uint8_t>((c + r) * 200 / (2 * kSide) + 28 + (i * 2654435761u >> 29));
    }
    return b;
  }();
  return *bench;
}

// The picture back in the kernel's matrix and in the window.
void RestorePicture(Bench& b) {
  if (!b.matrix.HasBlock() && !b.matrix.Init(kSide, kSide)) std::abort();
  std::memcpy(b.matrix.Lock(), b.picture.data(), b.picture.size());
  b.matrix.Unlock();
}
void RestoreWindow(Bench& b) {
  b.window->ChangePicture([&](TPicture& picture) {
    std::memcpy(picture.Pixels.Lock(), b.picture.data(), b.picture.size());
    picture.Pixels.Unlock();
    return true;
  });
}

void BM_HistLocalKernel(benchmark::State& state) {
  Bench& b = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    RestorePicture(b);
    state.ResumeTiming();
    benchmark::DoNotOptimize(kernels::HistLocal(b.matrix, TPixelRect{0, 0, kLast, kLast}, kSide, kSide, kBlock, b.histogram));
  }
  CountPixels(state, std::size_t{kSide} * kSide);
}
BENCHMARK(BM_HistLocalKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistLocalKernelWithProgressDialog(benchmark::State& state) {
  Bench& b = Setup();
  TBMProcess& w = *b.window;
  for (auto _ : state) {
    state.PauseTiming();
    RestorePicture(b);
    state.ResumeTiming();
    w.BeginProgress({"Histogram equalize", kSide, " rows", "Current row"});
    benchmark::DoNotOptimize(kernels::HistLocal(b.matrix, TPixelRect{0, 0, kLast, kLast}, kSide, kSide, kBlock, b.histogram,
                                                [&w](std::int32_t row) {
                                                  w.StepProgress(row);
                                                  return true;
                                                }));
    w.EndProgress();
  }
  CountPixels(state, std::size_t{kSide} * kSide);
}
BENCHMARK(BM_HistLocalKernelWithProgressDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

// One row's update of the progress dialog: what the dialog adds per row.
void BM_ProgressDialogRow(benchmark::State& state) {
  TBMProcess& w = *Setup().window;
  w.BeginProgress({"Histogram equalize", kSide, " rows", "Current row"});
  std::int32_t row = 0;
  for (auto _ : state) w.StepProgress(row++ % kSide);
  w.EndProgress();
}
BENCHMARK(BM_ProgressDialogRow)->Unit(benchmark::kMicrosecond);

void BM_HistLocalCommand(benchmark::State& state) {
  Bench& b = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    RestoreWindow(b);
    b.user->Answer("7");
    state.ResumeTiming();
    b.window->RouteCommand(CM_HISTLOCAL);
  }
  CountPixels(state, std::size_t{kSide} * kSide);
}
BENCHMARK(BM_HistLocalCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
