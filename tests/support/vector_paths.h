#pragma once
// Names the vector paths in parametrised tests' names, and the fixture of
// the suites that run once per thread count and vector path.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "matrix/bands.h"
#include "matrix/cpu_features.h"

inline std::string PathsName(VectorPaths paths) {
  switch (paths) {
    case VectorPaths::kPortable: return "Portable";
    case VectorPaths::kAvx2: return "Avx2";
    case VectorPaths::kAvx512: return "Avx512";
  }
  return "Unknown";
}

// Each test runs with one thread and with two (sharing out even the smallest
// work) on every vector path; the settings found go back after it.
class ThreadsAndPaths : public ::testing::TestWithParam<std::tuple<unsigned, VectorPaths>> {
 protected:
  void SetUp() override {
    SetBandSettings({std::get<0>(GetParam()), 0});
    AllowVectorPaths(std::get<1>(GetParam()));
  }
  void TearDown() override {
    SetBandSettings(savedBands_);
    AllowVectorPaths(savedPaths_);
  }

 private:
  BandSettings savedBands_ = GetBandSettings();
  VectorPaths savedPaths_ = AllowedVectorPaths();
};

// The parameters and the names of a ThreadsAndPaths suite, e.g.
//   INSTANTIATE_TEST_SUITE_P(Windows, WindowPaths, EveryThreadsAndPaths(), ThreadsAndPathsName);
inline auto EveryThreadsAndPaths() {
  return ::testing::Combine(::testing::Values(1u, 2u), ::testing::ValuesIn(kEveryVectorPaths));
}
inline std::string ThreadsAndPathsName(const ::testing::TestParamInfo<std::tuple<unsigned, VectorPaths>>& info) {
  return std::to_string(std::get<0>(info.param)) + "Threads" + PathsName(std::get<1>(info.param));
}
