#include "kernels/two_threads.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace kernels {

namespace {
int threads = 2;
}  // namespace

int KernelThreads() { return threads; }
void SetKernelThreads(int n) { threads = std::clamp(n, 1, 2); }

void SplitInTwo(std::int64_t n, std::int64_t minimum, std::int64_t step,
                const std::function<void(std::int64_t, std::int64_t)>& work) {
  const std::int64_t mid = std::min(n, (n / 2 + step - 1) / step * step);
  if (threads < 2 || n < minimum || mid <= 0 || mid >= n) {
    work(0, n);
    return;
  }
  std::thread second;
  try {
    second = std::thread(work, mid, n);
  } catch (const std::system_error&) {
    work(0, n);
    return;
  }
  work(0, mid);
  second.join();
}

}  // namespace kernels
