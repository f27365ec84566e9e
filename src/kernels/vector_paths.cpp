#include "kernels/vector_paths.h"

#include "matrix/rowkernels.h"

namespace kernels {

namespace {
bool vectorPaths = true;
}  // namespace

bool VectorPathsEnabled() { return vectorPaths; }
// The matrix's row kernels (table lookups, point operations) follow along.
void EnableVectorPaths(bool enabled) {
  vectorPaths = enabled;
  EnableRowVectorPaths(enabled);
}

}  // namespace kernels
