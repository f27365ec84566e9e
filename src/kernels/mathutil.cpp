/*
 * Finds a decimal exponent by dividing natural logarithms in long double, then truncating.
 */
#include "kernels/mathutil.h"

#include <cmath>

namespace kernels {

std::int16_t GetExponent(Real x) {
  // Zero, infinities and NaN have no finite logarithm to convert, so they return 0.
  if (x == 0 || !std::isfinite(x)) return 0;
  const long double magnitude = std::fabs(x);
  const long double log10 = std::log(magnitude) / std::log(10.0L);
  if (magnitude >= 1) return static_cast<std::int16_t>(std::trunc(log10));
  return static_cast<std::int16_t>(-std::trunc(std::fabs(log10) + 1));
}

}  // namespace kernels
