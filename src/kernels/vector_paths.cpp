#include "kernels/vector_paths.h"

namespace kernels {

namespace {
bool vectorPaths = true;
}  // namespace

bool VectorPathsEnabled() { return vectorPaths; }
void EnableVectorPaths(bool enabled) { vectorPaths = enabled; }

}  // namespace kernels
