#pragma once
// The processor's vector features, and the one switch over every fast path
// that uses them: the row kernels here and the kernels' filters, geometry,
// spectrum, histograms, dithers and window operations.
//
// Each fast path gives the very bytes of the portable loop it replaces, and
// runs only where UseVectors answers true for the features its code is
// compiled for. Narrowing the switch lets the tests hold every path to the
// portable loops on any processor (the AVX2 paths on an AVX-512 machine
// too), and the benchmarks measure what each path brings.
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
  kFma = 1u << 7,
};

// Whether this processor has every one of the features: read from it once,
// on the first question. Answers false for any feature off x86-64.
bool ProcessorHas(std::uint32_t features);

// The widest fast paths that may run: none (the portable loops only), the
// AVX2 ones (with FMA, as every AVX2 processor has it), or the AVX-512 ones
// too.
enum class VectorPaths { kPortable, kAvx2, kAvx512 };
inline constexpr VectorPaths kEveryVectorPaths[] = {VectorPaths::kPortable, VectorPaths::kAvx2,
                                                    VectorPaths::kAvx512};

// "portable", "AVX2" or "AVX-512".
const char* NameOf(VectorPaths paths);

// The switch: every path by default, or what the environment variable
// GRAVENTA_VECTORS names ("portable", "avx2" or "avx512") when it is set.
// Not synchronised: set it only while no kernel runs.
VectorPaths AllowedVectorPaths();
void AllowVectorPaths(VectorPaths widest);

// The widest paths that run here: the allowed ones, narrowed to what the
// processor has.
VectorPaths RunningVectorPaths();

// The question every fast path asks before it runs: the switch allows paths
// of that width and the processor has every one of the features.
bool UseVectors(std::uint32_t features);

// The widest paths a kernel has taken since ForgetPathsTaken: what the
// benchmarks name beside their figures.
VectorPaths WidestPathsTaken();
void ForgetPathsTaken();

// Allows `widest` for its lifetime, then puts the switch back.
class ScopedVectorPaths {
 public:
  explicit ScopedVectorPaths(VectorPaths widest) : saved_(AllowedVectorPaths()) { AllowVectorPaths(widest); }
  ~ScopedVectorPaths() { AllowVectorPaths(saved_); }
  ScopedVectorPaths(const ScopedVectorPaths&) = delete;
  ScopedVectorPaths& operator=(const ScopedVectorPaths&) = delete;

 private:
  VectorPaths saved_;
};
