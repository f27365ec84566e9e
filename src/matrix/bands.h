#pragma once
// Sharing the rows of a long operation between the processor's cores. The
// rows are cut into runs of consecutive rows that the threads take one after
// another as they come free, so a core slowed by other work takes fewer. The
// calling thread is one of them. Every row is still worked on exactly as the
// plain loop would, so the results do not depend on how many threads share it.
#include <cstdint>
#include <functional>

// The most threads one operation ever uses, the calling thread included.
constexpr unsigned kMostWorkers = 8;

struct BandSettings {
  // The most threads one operation uses, the calling thread included.
  unsigned Threads = 1;
  // Work of fewer bytes than this stays on the calling thread: waking a helper
  // costs more than it saves on small images.
  std::uint64_t MinBytes = 0;
};

// Starts as one thread per core (at most kMostWorkers) and the threshold
// measured in the benchmarks.
BandSettings GetBandSettings();
// Not synchronised: change it only while no operation runs (tests, benchmarks).
void SetBandSettings(const BandSettings& settings);

// How many threads work of `Bytes` bytes over `Rows` rows gets: 1 when it is
// small or there is only one row.
unsigned WorkerCount(std::int64_t Rows, std::uint64_t Bytes);

// Calls Work(worker) once for each worker 0 .. Workers - 1, worker 0 on the
// calling thread and the others on helper threads, and returns when all have
// returned. When the helpers are busy with another operation (called from
// another thread), only Work(0) is called: each worker must go on taking work
// until none is left.
void RunWorkers(unsigned Workers, const std::function<void(unsigned)>& Work);

// Calls Work(worker, first, last) for runs of rows that together cover
// First..Last once each, worker < kMostWorkers naming the thread (0: the
// calling one), so that each can keep figures of its own. Nothing is called
// when Last < First.
void ForEachBand(std::int32_t First, std::int32_t Last, std::uint64_t Bytes,
                 const std::function<void(unsigned, std::int32_t, std::int32_t)>& Work);
