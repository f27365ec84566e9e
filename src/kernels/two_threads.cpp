#include "kernels/two_threads.h"

#include <algorithm>
#include <atomic>

#include "matrix/bands.h"

namespace kernels {

// The two halves go to the band helpers, which are awake when commands come
// one after another; each worker takes halves until none is left, so the
// calling thread does both when the helpers are busy elsewhere.
void SplitInTwo(std::int64_t n, std::int64_t minimum, std::int64_t step,
                const std::function<void(std::int64_t, std::int64_t)>& work) {
  const std::int64_t mid = std::min(n, (n / 2 + step - 1) / step * step);
  if (GetBandSettings().Threads < 2 || n < minimum || mid <= 0 || mid >= n) {
    work(0, n);
    return;
  }
  std::atomic<int> next{0};
  RunWorkers(2, [&](unsigned) {
    for (int half; (half = next.fetch_add(1, std::memory_order_relaxed)) < 2;) {
      if (half == 0) {
        work(0, mid);
      } else {
        work(mid, n);
      }
    }
  });
}

}  // namespace kernels
