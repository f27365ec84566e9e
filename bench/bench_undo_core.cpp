// The memory Undo holds: 100 commands sent from the menu to a 4096 x 4096
// picture, a mix of commands that keep the processing window's rows (a
// quarter of the picture), the colours, or the whole picture, under budgets
// of 64 MiB, 256 MiB and 1 GiB and under the default (a quarter of the
// machine's memory). Reports the bytes the steps hold afterwards, how many
// commands can still be undone, and the time per command with its undo step.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "bench_app.h"
#include "resources/commands.h"

namespace {

// The process's resident memory.
std::uint64_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

constexpr std::uint16_t kSide = 4096;
constexpr int kCommands = 100;

void BM_HundredCommandsUnderBudget(benchmark::State& state) {
  HeadlessImage& h = StartHeadlessImage(kSide);
  TBMProcess& w = *h.window;
  TUndoBudget& budget = TBitScrollWindow::UndoBudget();
  const std::uint64_t defaultLimit = budget.Limit();
  const std::uint64_t limit = state.range(0) == 0 ? defaultLimit : std::uint64_t(state.range(0)) << 20;
  budget.SetLimit(limit);
  int undoable = 0;
  std::uint64_t held = 0, resident = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCommands; ++i) {
      w.SetProcessingRect({0, 0, kSide - 1, kSide / 4 - 1});
      switch (i % 4) {
        case 0:
          h.user.Answer(std::to_string(i % 256));
          Application->SendCommand(CM_FILLCONST);
          break;
        case 1:
          Application->SendCommand(CM_SMOOTH);
          break;
        case 2:
          Application->SendCommand(CM_NEGPALETTE);
          break;
        case 3:
          Application->SendCommand(CM_VERTMIRROR);
          break;
      }
    }
    state.PauseTiming();
    held = budget.Used();
    resident = ResidentBytes();
    undoable = 0;
    while (w.CanUndo()) {
      w.Undo();
      ++undoable;
    }
    state.ResumeTiming();
  }
  // After the last round's commands, before they were undone.
  state.counters["budget_MiB"] = static_cast<double>(limit >> 20);
  state.counters["held_MiB"] = static_cast<double>(held) / (1 << 20);
  state.counters["resident_MiB"] = static_cast<double>(resident) / (1 << 20);
  state.counters["undoable_of_100"] = undoable;
  state.counters["ms_per_command"] = benchmark::Counter(kCommands, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
  budget.SetLimit(defaultLimit);
}
BENCHMARK(BM_HundredCommandsUnderBudget)->Arg(64)->Arg(256)->Arg(1024)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
