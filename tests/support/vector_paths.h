#pragma once
// Names the vector paths in parametrised tests' names.
#include <string>

#include "matrix/cpu_features.h"

inline std::string PathsName(VectorPaths paths) {
  switch (paths) {
    case VectorPaths::kPortable: return "Portable";
    case VectorPaths::kAvx2: return "Avx2";
    case VectorPaths::kAvx512: return "Avx512";
  }
  return "Unknown";
}
