#pragma once
// What the benchmarks share: the pixel-rate counter, and (for the programs
// that link the whole program) one headless application with an image window.
#include <benchmark/benchmark.h>

#include <cstddef>

// Reports megapixels per second for `pixels` pixels per iteration.
inline void CountPixels(benchmark::State& state, std::size_t pixels) {
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6,
                                                  benchmark::Counter::kIsRate);
}
