#include "matrix/bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this many bytes one core is as quick as two: a helper's wake-up and
// the last band's wait cost some tens of microseconds, which 2 MiB of point
// operation or histogram work outweighs (see bench_matrix).
constexpr std::uint64_t kMinBytes = std::uint64_t{2} << 20;

BandSettings Initial() {
  BandSettings s;
  s.Threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
  s.MinBytes = kMinBytes;
  return s;
}

BandSettings settings = Initial();

// Helper threads that sleep until an operation hands them their bands. One
// operation at a time uses them; another that comes meanwhile (from another
// thread) runs on its own thread alone.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: its threads sleep until the process ends
    return *pool;
  }

  bool TryRun(unsigned workers, const std::function<void(unsigned)>& work) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    {
      std::lock_guard lock(mutex_);
      while (helpers_.size() + 1 < workers) {
        const unsigned index = static_cast<unsigned>(helpers_.size()) + 1;
        helpers_.emplace_back([this, index] { Serve(index); });
      }
      job_ = &work;
      workers_ = workers;
      pending_ = workers - 1;
      ++generation_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
    lock.unlock();
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  void Serve(unsigned index) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (index >= workers_) continue;
      const std::function<void(unsigned)>* job = job_;
      lock.unlock();
      (*job)(index);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> helpers_;
  const std::function<void(unsigned)>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  unsigned workers_ = 0;
  unsigned pending_ = 0;
};

}  // namespace

BandSettings GetBandSettings() { return settings; }

void SetBandSettings(const BandSettings& s) {
  settings = s;
  settings.Threads = std::clamp(settings.Threads, 1u, kMostWorkers);
}

unsigned WorkerCount(std::int64_t Rows, std::uint64_t Bytes) {
  if (Rows <= 1 || Bytes < settings.MinBytes) return 1;
  return static_cast<unsigned>(std::min<std::int64_t>(settings.Threads, Rows));
}

void RunWorkers(unsigned Workers, const std::function<void(unsigned)>& Work) {
  if (Workers > 1 && Pool::Get().TryRun(Workers, Work)) return;
  Work(0);
}

void ForEachBand(std::int32_t First, std::int32_t Last, std::uint64_t Bytes,
                 const std::function<void(unsigned, std::int32_t, std::int32_t)>& Work) {
  if (Last < First) return;
  const std::int64_t rows = static_cast<std::int64_t>(Last) - First + 1;
  const unsigned workers = WorkerCount(rows, Bytes);
  if (workers == 1) {
    Work(0, First, Last);
    return;
  }
  // Some sixteen runs per thread: enough for one thread to make up for
  // another's delay, few enough that taking them costs nothing.
  const std::int64_t run = std::max<std::int64_t>(1, rows / (16 * workers));
  std::atomic<std::int64_t> next{First};
  RunWorkers(workers, [&](unsigned worker) {
    for (;;) {
      const std::int64_t first = next.fetch_add(run, std::memory_order_relaxed);
      if (first > Last) return;
      Work(worker, static_cast<std::int32_t>(first), static_cast<std::int32_t>(std::min<std::int64_t>(first + run - 1, Last)));
    }
  });
}
