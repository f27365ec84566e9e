#pragma once
// Whether the kernels take their processor-specific vector paths where the
// processor has them. Each such path gives the very bytes of the portable
// loop it replaces; switching them off lets the tests hold the portable loops
// to the same results, and the benchmarks measure what the vectors bring.
namespace kernels {

bool VectorPathsEnabled();
// Not synchronised: set it only while no kernel runs.
void EnableVectorPaths(bool enabled);

}  // namespace kernels
