#pragma once
// The switch over the processor-specific vector paths, under the names the
// kernels' callers use. It is the matrix's one switch (matrix/cpu_features.h),
// which the row kernels and every kernel's fast path read alike.
// Not synchronised: set it only while no kernel runs.
#include "matrix/cpu_features.h"

namespace kernels {

using ::EnableVectorPaths;
using ::VectorPathsEnabled;

}  // namespace kernels
