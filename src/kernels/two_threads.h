#pragma once
// Some kernels split their work in two halves, the second on a thread of its
// own: the halves write disjoint parts of the output, so the bytes are the
// same however many threads there are.
#include <cstdint>
#include <functional>

namespace kernels {

// 1 or 2: how many threads one kernel call may use. Not synchronised: set it
// only while no kernel runs (the tests hold one against two).
int KernelThreads();
void SetKernelThreads(int threads);

// work(begin, end) over [0, n): in one piece on the calling thread when one
// thread is allowed or n < minimum, otherwise [0, mid) here and [mid, n) on a
// second thread, mid being n / 2 rounded up to a multiple of step. A second
// thread that cannot be had leaves the whole of it to the calling thread.
void SplitInTwo(std::int64_t n, std::int64_t minimum, std::int64_t step,
                const std::function<void(std::int64_t, std::int64_t)>& work);

}  // namespace kernels
