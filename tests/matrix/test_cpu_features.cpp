#include "matrix/cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Named {
  CpuFeature feature;
  const char* flag;  // its name in the kernel's list of processor flags
};
constexpr Named kFeatures[] = {{kAvx2, "avx2"},         {kAvx512F, "avx512f"},   {kAvx512BW, "avx512bw"},
                               {kAvx512DQ, "avx512dq"}, {kAvx512VL, "avx512vl"}, {kAvx512CD, "avx512cd"},
                               {kAvx512Vbmi, "avx512vbmi"}, {kFma, "fma"}};

// The flags of the first processor in /proc/cpuinfo; empty where there is none.
std::set<std::string> KernelsFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string word; words >> word;) flags.insert(word);
    return flags;
  }
  return {};
}

}  // namespace

// Each bit stands for the extension of its name: a bit read from the wrong
// one would send a fast path onto a processor that lacks its instructions.
TEST(CpuFeatures, EachFeatureIsTheOneTheSystemReports) {
#if defined(__x86_64__) && defined(__linux__)
  const std::set<std::string> flags = KernelsFlags();
  if (flags.empty()) GTEST_SKIP() << "no processor flags in /proc/cpuinfo";
  for (const Named& f : kFeatures) EXPECT_EQ(ProcessorHas(f.feature), flags.count(f.flag) == 1) << f.flag;
#else
  for (const Named& f : kFeatures) EXPECT_FALSE(ProcessorHas(f.feature)) << f.flag;
#endif
}

// A set of features is there only when every one of them is; the switch
// keeps the paths wider than it allows away whatever the processor has.
TEST(CpuFeatures, UseVectorsNeedsTheSwitchAndEveryFeature) {
  std::uint32_t all = 0;
  for (const Named& f : kFeatures) all |= f.feature;
  for (std::uint32_t set : {std::uint32_t{kAvx2}, kAvx2 | kFma, kAvx512F | kAvx512BW, kAvx512F | kAvx512BW | kAvx512Vbmi,
                            kAvx2 | kAvx512F, all}) {
    bool every = true;
    for (const Named& f : kFeatures) {
      if (set & f.feature) every = every && ProcessorHas(f.feature);
    }
    EXPECT_EQ(ProcessorHas(set), every) << set;
    EXPECT_EQ(UseVectors(set), every) << set;
    {
      ScopedVectorPaths avx2(VectorPaths::kAvx2);
      EXPECT_EQ(UseVectors(set), every && (set & ~(kAvx2 | kFma)) == 0) << set;
    }
    {
      ScopedVectorPaths portable(VectorPaths::kPortable);
      EXPECT_FALSE(UseVectors(set)) << set;
    }
    EXPECT_EQ(AllowedVectorPaths(), VectorPaths::kAvx512);
  }
}

// The paths that run are the allowed ones narrowed to the processor's.
TEST(CpuFeatures, RunningPathsAreTheAllowedOnesThisProcessorHas) {
  const bool avx2 = ProcessorHas(kAvx2), avx512 = ProcessorHas(kAvx512F | kAvx512BW);
  const VectorPaths widest = avx512 ? VectorPaths::kAvx512 : avx2 ? VectorPaths::kAvx2 : VectorPaths::kPortable;
  EXPECT_EQ(RunningVectorPaths(), widest);
  {
    ScopedVectorPaths narrowed(VectorPaths::kAvx2);
    EXPECT_EQ(RunningVectorPaths(), avx2 ? VectorPaths::kAvx2 : VectorPaths::kPortable);
  }
  ScopedVectorPaths none(VectorPaths::kPortable);
  EXPECT_EQ(RunningVectorPaths(), VectorPaths::kPortable);
  EXPECT_STREQ(NameOf(RunningVectorPaths()), "portable");
}

// What a benchmark names as the path that ran is the widest one asked for
// and allowed since it last forgot.
TEST(CpuFeatures, PathsTakenAreTheWidestAllowedAndAskedFor) {
  ForgetPathsTaken();
  EXPECT_EQ(WidestPathsTaken(), VectorPaths::kPortable);
  {
    ScopedVectorPaths narrowed(VectorPaths::kAvx2);
    UseVectors(kAvx512F | kAvx512BW);
    EXPECT_EQ(WidestPathsTaken(), VectorPaths::kPortable);
    UseVectors(kAvx2);
    EXPECT_EQ(WidestPathsTaken(), ProcessorHas(kAvx2) ? VectorPaths::kAvx2 : VectorPaths::kPortable);
  }
  UseVectors(kAvx512F | kAvx512BW);
  EXPECT_EQ(WidestPathsTaken(), ProcessorHas(kAvx512F | kAvx512BW) ? VectorPaths::kAvx512
                                : ProcessorHas(kAvx2)               ? VectorPaths::kAvx2
                                                                    : VectorPaths::kPortable);
  ForgetPathsTaken();
  EXPECT_EQ(WidestPathsTaken(), VectorPaths::kPortable);
}
