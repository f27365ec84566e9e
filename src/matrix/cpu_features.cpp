#include "matrix/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t ReadFeatures() {
  std::uint32_t features = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // Also right when asked before the run time's own constructors have run.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) features |= kAvx2;
  if (__builtin_cpu_supports("fma")) features |= kFma;
  if (__builtin_cpu_supports("avx512f")) features |= kAvx512F;
  if (__builtin_cpu_supports("avx512bw")) features |= kAvx512BW;
  if (__builtin_cpu_supports("avx512dq")) features |= kAvx512DQ;
  if (__builtin_cpu_supports("avx512vl")) features |= kAvx512VL;
  if (__builtin_cpu_supports("avx512cd")) features |= kAvx512CD;
  if (__builtin_cpu_supports("avx512vbmi")) features |= kAvx512Vbmi;
#endif
  return features;
}

VectorPaths FromEnvironment() {
  const char* named = std::getenv("GRAVENTA_VECTORS");
  if (named == nullptr) return VectorPaths::kAvx512;
  if (std::strcmp(named, "portable") == 0) return VectorPaths::kPortable;
  if (std::strcmp(named, "avx2") == 0) return VectorPaths::kAvx2;
  return VectorPaths::kAvx512;
}

VectorPaths& Allowed() {
  static VectorPaths allowed = FromEnvironment();
  return allowed;
}

// The features each width of path may use.
std::uint32_t FeaturesOf(VectorPaths paths) {
  switch (paths) {
    case VectorPaths::kPortable: return 0;
    case VectorPaths::kAvx2: return kAvx2 | kFma;
    case VectorPaths::kAvx512: return ~0u;
  }
  return 0;
}

// The features of every path taken since ForgetPathsTaken. Written only when
// a path brings a feature not yet in it, so that kernels asking once a row
// on two threads do not contend for it.
std::atomic<std::uint32_t> taken{0};

void NoteTaken(std::uint32_t features) {
  if ((taken.load(std::memory_order_relaxed) & features) != features)
    taken.fetch_or(features, std::memory_order_relaxed);
}

}  // namespace

bool ProcessorHas(std::uint32_t features) {
  static const std::uint32_t has = ReadFeatures();
  return (has & features) == features;
}

const char* NameOf(VectorPaths paths) {
  switch (paths) {
    case VectorPaths::kPortable: return "portable";
    case VectorPaths::kAvx2: return "AVX2";
    case VectorPaths::kAvx512: return "AVX-512";
  }
  return "?";
}

VectorPaths AllowedVectorPaths() { return Allowed(); }
void AllowVectorPaths(VectorPaths widest) { Allowed() = widest; }

// Whether paths needing `features` may run here.
static bool MayRun(std::uint32_t features) {
  return (features & ~FeaturesOf(Allowed())) == 0 && ProcessorHas(features);
}

VectorPaths RunningVectorPaths() {
  if (MayRun(kAvx512F | kAvx512BW)) return VectorPaths::kAvx512;
  if (MayRun(kAvx2)) return VectorPaths::kAvx2;
  return VectorPaths::kPortable;
}

bool UseVectors(std::uint32_t features) {
  const bool use = MayRun(features);
  if (use) NoteTaken(features);
  return use;
}

VectorPaths WidestPathsTaken() {
  const std::uint32_t features = taken.load(std::memory_order_relaxed);
  if (features & ~FeaturesOf(VectorPaths::kAvx2)) return VectorPaths::kAvx512;
  if (features) return VectorPaths::kAvx2;
  return VectorPaths::kPortable;
}

void ForgetPathsTaken() { taken.store(0, std::memory_order_relaxed); }
