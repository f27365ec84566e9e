#include "matrix/bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
//
// Waking a sleeping thread takes some tens of microseconds, a tenth of a
// whole-image point operation. So a helper that has finished keeps watching
// for the next job for a short while before it sleeps, and the calling thread
// watches for the helpers' last band before it sleeps: commands given one
// after another (a batch, a benchmark) then pay for no wake-ups.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: its threads sleep until the process ends
    return *pool;
  }

  bool TryRun(unsigned workers, const std::function<void(unsigned)>& work) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      while (helpers_.size() + 1 < workers) {
        const unsigned index = static_cast<unsigned>(helpers_.size()) + 1;
        helpers_.emplace_back([this, index] { Serve(index); });
      }
      job_ = &work;
      pending_.store(workers - 1, std::memory_order_relaxed);
      generation = (ticket_.load(std::memory_order_relaxed) >> 8) + 1;
      seats_.store(generation << 8 | (workers - 1), std::memory_order_relaxed);
      ticket_.store(generation << 8 | workers, std::memory_order_release);
    }
    wake_.notify_all();
    work(0);
    // Every worker takes work until none is left, so once the calling thread
    // is through, a helper that has not yet taken its seat would find none:
    // it is not waited for. On a busy machine the scheduler may not run it
    // for a whole time slice, many times the operation.
    const auto unseated = static_cast<unsigned>(seats_.exchange(generation << 8, std::memory_order_acq_rel) & 0xFF);
    pending_.fetch_sub(unseated, std::memory_order_acq_rel);
    if (!SpinUntil([&] { return pending_.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
    }
    job_ = nullptr;
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  // How long a thread watches before it sleeps.
  static constexpr auto kWatch = std::chrono::microseconds(200);

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }

  // Answers whether Ready() came true within kWatch.
  template <class Condition>
  static bool SpinUntil(Condition ready) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (ready()) return true;
        Pause();
      }
      if (std::chrono::steady_clock::now() >= until) return ready();
    }
  }

  // One of the seats of job `generation`, unless the calling thread has
  // closed them.
  bool TakeSeat(std::uint64_t generation) {
    std::uint64_t seats = seats_.load(std::memory_order_acquire);
    while (seats >> 8 == generation && (seats & 0xFF) > 0) {
      if (seats_.compare_exchange_weak(seats, seats - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

  void Serve(unsigned index) {
    std::uint64_t seen = 0;
    for (;;) {
      const auto fresh = [&] { return ticket_.load(std::memory_order_acquire) != seen; };
      if (!SpinUntil(fresh)) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, fresh);
      }
      seen = ticket_.load(std::memory_order_acquire);
      if (index >= (seen & 0xFF) || !TakeSeat(seen >> 8)) continue;
      (*job_)(index);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(mutex_);  // the caller may be between its test and its sleep
        done_.notify_one();
      }
    }
  }

  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> helpers_;
  // Written before the ticket is raised, read by the helpers that take part
  // after they have seen it raised, and kept until they all have finished.
  const std::function<void(unsigned)>* job_ = nullptr;
  // The job's number above, how many threads take part in its low eight bits:
  // one word, so a helper never sees one job's number with another's count.
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<unsigned> pending_{0};
  // The job's number above, and how many helpers may still join it.
  std::atomic<std::uint64_t> seats_{0};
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
