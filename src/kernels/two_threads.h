#pragma once
// Some kernels split their work in two halves, which two threads take: the
// halves write disjoint parts of the output, so the bytes are the same
// however many threads there are. How many threads a kernel may use is the
// band settings' Threads (matrix/bands.h).
#include <cstdint>
#include <functional>

namespace kernels {

// work(begin, end) over [0, n): in one piece on the calling thread when the
// band settings allow one thread or n < minimum, otherwise as [0, mid) and [mid, n), mid
// being n / 2 rounded up to a multiple of step, taken by the calling thread
// and a band helper (the calling thread does both when the helpers are busy).
// Either half may run on either thread.
void SplitInTwo(std::int64_t n, std::int64_t minimum, std::int64_t step,
                const std::function<void(std::int64_t, std::int64_t)>& work);

}  // namespace kernels
