#pragma once
// How a long kernel reports its progress.
#include <cstdint>
#include <functional>

namespace kernels {

// Called before each row (or column) of the work with its number; answering
// false asks the work to stop.
using RowProgress = std::function<bool(std::int32_t Row)>;

}  // namespace kernels
