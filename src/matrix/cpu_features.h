#pragma once
// The processor's vector features, and the one switch over every fast path
// that uses them: the row kernels here and the kernels' filters, geometry,
// spectrum, histograms, dithers and window operations.
//
// Each fast path gives the very bytes of the portable loop it replaces, and
// runs only where UseVectors answers true for the features its code is
// compiled for. Switching the paths off lets the tests hold the portable loops
// to the same results, and the benchmarks measure what the vectors bring.
#include <cstdint>

// The instruction-set extensions the fast paths are compiled for, one bit
// each; a path asks for the union of those it needs.
enum CpuFeature : std::uint32_t {
  kAvx2 = 1u << 0,
  kAvx512F = 1u << 1,
  kAvx512BW = 1u << 2,
  kAvx512DQ = 1u << 3,
  kAvx512VL = 1u << 4,
  kAvx512CD = 1u << 5,
  kAvx512Vbmi = 1u << 6,
};

// Whether this processor has every one of the features: read from it once,
// on the first question. Answers false for any feature off x86-64.
bool ProcessorHas(std::uint32_t features);

// Whether the fast paths may run (the default), or only the portable loops.
// Not synchronised: set it only while no kernel runs.
bool VectorPathsEnabled();
void EnableVectorPaths(bool enabled);

// The question every fast path asks before it runs: the paths are switched on
// and the processor has every one of the features.
bool UseVectors(std::uint32_t features);
