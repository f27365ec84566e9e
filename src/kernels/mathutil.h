#pragma once
// Small numeric helpers of the plots.
#include <cstdint>

#include "platform/runtime.h"

namespace kernels {

// The decimal exponent an axis label is scaled by: 0 for 0; Trunc(log10 |x|)
// for |x| >= 1; otherwise -Trunc(|log10 |x|| + 1). 5 -> 0, 250 -> 2,
// 0.5 -> -1, 0.05 -> -2.
std::int16_t GetExponent(Real x);

}  // namespace kernels
