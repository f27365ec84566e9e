#include "matrix/bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Restores the settings a test changed.
class Bands : public ::testing::Test {
 protected:
  void TearDown() override { SetBandSettings(saved_); }
  BandSettings saved_ = GetBandSettings();
};

}  // namespace

TEST_F(Bands, EveryRowIsWorkedOnceWhateverTheThreads) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SetBandSettings({threads, 0});
    for (auto [first, last] : {std::pair{0, 0}, {5, 4}, {3, 4}, {0, 99}, {7, 1030}}) {
      std::vector<std::atomic<int>> visits(1100);
      std::atomic<unsigned> highestWorker{0};
      ForEachBand(first, last, 1u << 30, [&](unsigned worker, std::int32_t a, std::int32_t b) {
        ASSERT_LE(a, b);
        for (std::int32_t row = a; row <= b; ++row) ++visits[static_cast<std::size_t>(row)];
        unsigned seen = highestWorker.load();
        while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
        }
      });
      for (int row = 0; row < 1100; ++row) {
        ASSERT_EQ(visits[static_cast<std::size_t>(row)].load(), row >= first && row <= last ? 1 : 0)
            << threads << " threads, rows " << first << ".." << last << ": row " << row;
      }
      EXPECT_LT(highestWorker.load(), threads);
    }
  }
}

TEST_F(Bands, SmallWorkAndSingleRowsStayOnTheCallingThread) {
  SetBandSettings({2, 1000});
  EXPECT_EQ(WorkerCount(100, 999), 1u);
  EXPECT_EQ(WorkerCount(1, 1u << 30), 1u);
  EXPECT_EQ(WorkerCount(100, 1000), 2u);
  SetBandSettings({1, 0});
  EXPECT_EQ(WorkerCount(100, 1u << 30), 1u);
}

// Helpers that have gone to sleep between operations, and operations with
// fewer threads than there are helpers, still cover every row once.
TEST_F(Bands, OperationsAfterAPauseCoverEveryRow) {
  for (unsigned threads : {8u, 2u, 3u, 8u, 1u, 8u}) {
    SetBandSettings({threads, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<std::atomic<int>> visits(500);
    ForEachBand(0, 499, 1u << 30, [&](unsigned, std::int32_t a, std::int32_t b) {
      for (std::int32_t row = a; row <= b; ++row) ++visits[static_cast<std::size_t>(row)];
    });
    for (std::size_t row = 0; row < visits.size(); ++row) ASSERT_EQ(visits[row].load(), 1) << threads << ": " << row;
  }
}

// An operation started while the helpers are busy (here from within one of
// them) still covers its rows, on its own thread.
TEST_F(Bands, NestedOperationRunsAlone) {
  SetBandSettings({2, 0});
  std::atomic<int> inner{0};
  ForEachBand(0, 1, 1, [&](unsigned, std::int32_t a, std::int32_t b) {
    for (std::int32_t row = a; row <= b; ++row) {
      ForEachBand(0, 9, 1, [&](unsigned worker, std::int32_t c, std::int32_t d) {
        EXPECT_EQ(worker, 0u);
        inner += d - c + 1;
      });
    }
  });
  EXPECT_EQ(inner.load(), 20);
}

// Helpers late for one operation never work in the next under a number
// already in use: each worker number belongs to one thread at a time (the
// operations keep per-worker figures by it), over many short operations in a
// row whose helpers often come after the calling thread has finished.
TEST_F(Bands, EachWorkerNumberIsOneThreadAtATime) {
  SetBandSettings({3, 0});
  for (int operation = 0; operation < 2000; ++operation) {
    std::atomic<int> inUse[kMostWorkers] = {};
    std::atomic<int> rows{0};
    ForEachBand(0, 5, 1u << 30, [&](unsigned worker, std::int32_t a, std::int32_t b) {
      ASSERT_EQ(inUse[worker].exchange(1), 0) << "operation " << operation << ", worker " << worker;
      rows += b - a + 1;
      inUse[worker] = 0;
    });
    ASSERT_EQ(rows.load(), 6) << operation;
  }
}

// The calling thread does not wait for a helper that has not joined by the
// time it is through. One that comes late must find that operation closed:
// it may neither work on it (its rows are done, its frame gone) nor on the
// next one under the earlier count of threads.
TEST_F(Bands, BackToBackOperationsEachCoverTheirRowsOnce) {
  for (unsigned threads : {2u, 3u, 8u}) {
    SetBandSettings({threads, 0});
    for (int op = 0; op < 2000; ++op) {
      const std::int32_t last = op % 7;
      std::atomic<int> visits[8] = {};
      std::atomic<unsigned> highestWorker{0};
      ForEachBand(0, last, 1u << 30, [&](unsigned worker, std::int32_t a, std::int32_t b) {
        for (std::int32_t row = a; row <= b; ++row) ++visits[row];
        unsigned seen = highestWorker.load();
        while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
        }
      });
      for (int row = 0; row < 8; ++row) {
        ASSERT_EQ(visits[row].load(), row <= last ? 1 : 0) << threads << " threads, operation " << op << ": row " << row;
      }
      ASSERT_LT(highestWorker.load(), std::min<unsigned>(threads, static_cast<unsigned>(last) + 1)) << op;
    }
  }
}
