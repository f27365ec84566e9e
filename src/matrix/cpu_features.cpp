#include "matrix/cpu_features.h"

namespace {

std::uint32_t ReadFeatures() {
  std::uint32_t features = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // Also right when asked before the run time's own constructors have run.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) features |= kAvx2;
  if (__builtin_cpu_supports("avx512f")) features |= kAvx512F;
  if (__builtin_cpu_supports("avx512bw")) features |= kAvx512BW;
  if (__builtin_cpu_supports("avx512dq")) features |= kAvx512DQ;
  if (__builtin_cpu_supports("avx512vl")) features |= kAvx512VL;
  if (__builtin_cpu_supports("avx512cd")) features |= kAvx512CD;
  if (__builtin_cpu_supports("avx512vbmi")) features |= kAvx512Vbmi;
#endif
  return features;
}

bool vectorPaths = true;

}  // namespace

bool ProcessorHas(std::uint32_t features) {
  static const std::uint32_t has = ReadFeatures();
  return (has & features) == features;
}

bool VectorPathsEnabled() { return vectorPaths; }
void EnableVectorPaths(bool enabled) { vectorPaths = enabled; }

bool UseVectors(std::uint32_t features) { return vectorPaths && ProcessorHas(features); }
