/*
 * Checks the FFT and power spectrum kernels against slow versions written as plain loops, and the
 * FFT also against the direct sum. ReferenceFFT must agree with FFT bit for bit; ReferenceSpectrum
 * runs it over the rows, then the columns, to get the bytes PowerSpectrum must give on each vector
 * path and thread count. The spectrum overwrites the image it is read from, so a comparison needs
 * a fresh copy for each run. Tests that change the band settings or the block limit put them back
 * for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_util.h"
#include "platform/globalmem.h"
#include "kernels/fft.h"
#include "matrix/bands.h"
#include "matrix/cpu_features.h"
#include "vector_paths.h"

using namespace kernels;

namespace {

// ---------------------------------------------------------------------------
// The transform and the spectrum as plain loops, step by step as designed:
// every butterfly computes its own twiddle.

int BitRev(int a, int M) {
  // Mirrors the low M bits of a: for a = 3 and M = 3, r goes 1, 3, 6, so 011 becomes 110. Bits
  // from M upwards are dropped.
  int r = 0;
  for (int k = 0; k < M; ++k) {
    r = r * 2 + (a & 1);
    a /= 2;
  }
  return r;
}

// Works in place and needs N == 1 << M, which makes l and d the same span at every stage. The
// stages take input in natural order and leave the result in bit-reversed order, which the last
// loop undoes. Neither direction divides by N.
void ReferenceFFT(float* Re, float* Im, int N, int M, bool Forward) {
  const double theta = (Forward ? 1 : -1) * 6.283185307179 / N;
  int l = N / 2;
  for (int t = 1; t <= M; ++t) {
    const int d = 1 << (M - t);
    for (int g = 0; g < N; g += 2 * l) {
      for (int i = g; i <= g + l - 1; ++i) {
        // The angle is the same for a whole group. With N = 8, M = 3, t = 2 (d = 2), the group at
        // g = 4 has i / d = 2, BitRev gives 2, and phi is a quarter turn; the group at g = 0 gets
        // 0.
        const double phi = theta * BitRev(i / d, M);
        const double c = std::cos(phi), sn = std::sin(phi);
        const double tr = static_cast<double>(Re[i + l]) * c + static_cast<double>(Im[i + l]) * sn;
        const double ti = static_cast<double>(Im[i + l]) * c - static_cast<double>(Re[i + l]) * sn;
        // The upper element goes first because both results need the old Re[i] and Im[i]; tr and
        // ti already hold what is needed of the old upper values.
        Re[i + l] = static_cast<float>(Re[i] - tr);
        Im[i + l] = static_cast<float>(Im[i] - ti);
        Re[i] = static_cast<float>(Re[i] + tr);
        Im[i] = static_cast<float>(Im[i] + ti);
      }
    }
    l /= 2;
  }
  for (int i = 0; i < N; ++i) {
    const int j = BitRev(i, M);
    // Swapping only when j > i handles each pair once; a second swap would undo the first.
    if (j > i) {
      std::swap(Re[i], Re[j]);
      std::swap(Im[i], Im[j]);
    }
  }
}

void ReferenceSpectrum(LargeByteMatrix& m, const TPixelRect& rect) {
  std::uint8_t lo, hi;
  long double average;
  // The mean comes from the caller's rectangle, whatever its size, while the loops below read 256
  // x 256 pixels from its first corner.
  m.Stats(rect, lo, hi, average);
  LargeSingleMatrix Re, Im, Pwr;
  ASSERT_TRUE(Re.Init(256, 256) && Im.Init(256, 256) && Pwr.Init(256, 256));
  MatrixLock a(m);
  MatrixLock b(Re), c(Im), d(Pwr);
  float re[256], im[256];
  int sign = 1;
  for (int r = 0; r < 256; ++r) {
    for (int x = 0; x < 256; ++x) {
      // The alternating sign multiplies by (-1)^(x + r), which moves frequency zero from the
      // corner to (128, 128).
      re[x] = static_cast<float>(sign * (m.Get(rect.FirstCol + x, rect.FirstRow + r) - average));
      im[x] = 0.0f;
      sign = -sign;
    }
    // After 256 flips the sign is back where the row began; this extra flip starts the next row
    // with the opposite one, giving a checkerboard.
    sign = -sign;
    ReferenceFFT(re, im, 256, 8, true);
    for (int k = 0; k < 256; ++k) {
      Re.Put(k, r, re[k]);
      Im.Put(k, r, im[k]);
    }
  }
  // Below any p, since the logarithm of a magnitude plus 1 is at least 0.
  float max = -100.0f;
  for (int col = 0; col < 256; ++col) {
    for (int r = 0; r < 256; ++r) {
      re[r] = Re.Get(col, r);
      im[r] = Im.Get(col, r);
    }
    ReferenceFFT(re, im, 256, 8, true);
    for (int r = 0; r < 256; ++r) {
      const float p = static_cast<float>(std::log(std::sqrt(static_cast<double>(re[r]) * re[r] +
                                                            static_cast<double>(im[r]) * im[r]) +
                                                  1.0));
      if (p > max) max = p;
      Pwr.Put(col, r, p);
    }
  }
  if (max == 0) {  // every magnitude 0: the corner becomes 0
    for (int r = 0; r < 256; ++r)
      for (int col = 0; col < 256; ++col) m.Put(col, r, 0);
    return;
  }
  // The scale is rounded to float, so the largest value may land just under 255 and be truncated
  // to 254.
  const float scale = static_cast<float>(255.0 / max);
  for (int r = 0; r < 256; ++r)
    for (int col = 0; col < 256; ++col)
      m.Put(col, r, static_cast<std::uint8_t>(std::trunc(static_cast<double>(Pwr.Get(col, r)) * scale)));
}

class SpectrumPaths : public ::testing::TestWithParam<VectorPaths> {
 protected:
  void SetUp() override { AllowVectorPaths(GetParam()); }
  void TearDown() override {
    AllowVectorPaths(VectorPaths::kAvx512);
    SetBandSettings(saved_);
  }
  // Read when the fixture is constructed, before the test body can change the settings that
  // TearDown restores.
  const BandSettings saved_ = GetBandSettings();
};
INSTANTIATE_TEST_SUITE_P(Spectrum, SpectrumPaths, ::testing::ValuesIn(kEveryVectorPaths),
                         [](const auto& info) { return PathsName(info.param); });

}  // namespace

TEST(FFT, EightPointsAgainstTheDirectTransform) {
  const float input[8][2] = {{1, 0}, {2, 0.5f}, {-3, 0}, {0.25f, -1}, {7, 2}, {0, 0}, {-1.5f, 3}, {4, -4}};
  for (const bool real : {true, false}) {
    for (const bool forward : {true, false}) {
      SingleArray Re{}, Im{};
      for (int n = 0; n < 8; ++n) {
        Re[n] = input[n][0];
        Im[n] = real ? 0.0f : input[n][1];
      }
      ASSERT_TRUE(FFT(Re, Im, 8, 3, forward));
      for (int k = 0; k < 8; ++k) {
        std::complex<double> sum = 0;
        for (int n = 0; n < 8; ++n) {
          // Forward takes the negative exponent. The sum is compared undivided in both directions,
          // so a forward and a back transform together multiply by 8.
          const double angle = (forward ? -1 : 1) * 2 * M_PI * k * n / 8;
          sum += std::complex<double>(input[n][0], real ? 0.0 : input[n][1]) * std::polar(1.0, angle);
        }
        EXPECT_NEAR(Re[k], sum.real(), 2e-5) << k << (forward ? " forward" : " back");
        EXPECT_NEAR(Im[k], sum.imag(), 2e-5) << k << (forward ? " forward" : " back");
      }
    }
  }
}

TEST(FFT, GivesThePlainLoopsBitsAndRefusesOtherSizes) {
  Lcg rng{5};
  for (const int M : {1, 4, 8}) {
    SingleArray Re, Im, re, im;
    for (int n = 0; n < 256; ++n) {
      Re[n] = re[n] = static_cast<float>(rng.Next() % 2001) / 7.0f - 140.0f;
      Im[n] = im[n] = static_cast<float>(rng.Next() % 301) / 3.0f;
    }
    ASSERT_TRUE(FFT(Re, Im, static_cast<std::uint16_t>(1 << M), static_cast<std::uint16_t>(M), false));
    ReferenceFFT(re.data(), im.data(), 1 << M, M, false);
    // Compares the whole array, so for M = 1 the elements from 2 on must also be left as they
    // were.
    EXPECT_EQ(0, std::memcmp(Re.data(), re.data(), sizeof re)) << M;
    EXPECT_EQ(0, std::memcmp(Im.data(), im.data(), sizeof im)) << M;
  }
  SingleArray Re{}, Im{};
  Re[0] = 1;
  // 6 is not 1 << 3. 512 does match 9, so there it is the size itself that is refused.
  EXPECT_FALSE(FFT(Re, Im, 6, 3, true));
  EXPECT_FALSE(FFT(Re, Im, 512, 9, true));
  EXPECT_EQ(Re[0], 1);
}

TEST_P(SpectrumPaths, MatchesThePlainLoopsOnRandomImages) {
  struct Case {
    int cols, rows;
    TPixelRect rect;
  } const cases[] = {
      {256, 256, {0, 0, 255, 255}},
      {37, 23, {3, 5, 30, 21}},      // smaller than the block: the rest reads 0, the output is cut
      {301, 277, {7, 11, 299, 275}},  // inside the picture, away from its corner
      {300, 280, {60, 40, 299, 279}},  // the block runs 16 past the right and top edges
      {700, 600, {301, 203, 650, 590}},  // odd offsets; the mean is of a larger rectangle
      {263, 259, {5, 1, 9, 2}},       // a small window: only the mean comes from it
      {1, 1, {0, 0, 0, 0}},
  };
  Lcg rng{99};
  for (const Case& c : cases) {
    LargeByteMatrix fast, slow;
    MakeImage(fast, c.cols, c.rows, [&](int x, int y) { return (x * 3 + y * 5) % 200 + rng.Next() % 56; });
    // Copied from fast rather than generated again, because rng has moved on and would give other
    // pixels.
    MakeImage(slow, c.cols, c.rows, [&](int x, int y) { return At(fast, x, y); });
    ReferenceSpectrum(slow, c.rect);
    for (const unsigned threads : {1u, 2u}) {
      LargeByteMatrix image;
      MakeImage(image, c.cols, c.rows, [&](int x, int y) { return At(fast, x, y); });
      SetBandSettings({threads, saved_.MinBytes});
      ASSERT_EQ(PowerSpectrum(image, c.rect), SpectrumResult::Done);
      EXPECT_EQ(Elements(image), Elements(slow)) << c.cols << " x " << c.rows << ", " << threads << " thread(s)";
    }
  }
}

// Less the mean, a lone pixel has magnitude 255 at every frequency but zero, where the sum
// cancels. All others thus share the maximum and scale to 255, or 254 after truncation.
TEST(PowerSpectrum, SinglePixelGivesAFlatSpectrum) {
  LargeByteMatrix m;
  MakeImage(m, 256, 256, [](int x, int y) { return x == 77 && y == 140 ? 255 : 0; });
  ASSERT_EQ(PowerSpectrum(m, TPixelRect{0, 0, 255, 255}), SpectrumResult::Done);
  MatrixLock lock(m);
  EXPECT_EQ(m.Get(128, 128), 0);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      if (x != 128 || y != 128) {
        ASSERT_GE(m.Get(x, y), 254) << x << "," << y;
      }
    }
  }
}

// Every pixel equals the mean, so the maximum is 0 and there is nothing to scale by. The zeros go
// to the image's own corner, not to the window at (20, 2).
TEST(PowerSpectrum, UniformBlockLeavesTheCornerAtZero) {
  LargeByteMatrix m;
  MakeImage(m, 300, 260, [](int, int) { return 77; });
  ASSERT_EQ(PowerSpectrum(m, TPixelRect{20, 2, 299, 259}), SpectrumResult::Done);
  MatrixLock lock(m);
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(m.Get(x, y), x < 256 && y < 256 ? 0 : 77) << x << "," << y;
}

TEST(PowerSpectrum, FailuresLeaveTheImageUntouched) {
  LargeByteMatrix m;
  MakeImage(m, 20, 10, [](int x, int y) { return x * y; });
  const std::vector<std::uint8_t> before = Elements(m);
  const std::uint64_t limit = GlobalMaxBlock();
  // One plane is 256 x 256 floats of 4 bytes, so the first allocation already exceeds the limit.
  SetGlobalMaxBlock(100000);  // a plane takes 262144 bytes
  // On a thread of its own, which has no planes of an earlier spectrum yet.
  std::thread([&] { EXPECT_EQ(PowerSpectrum(m, TPixelRect{0, 0, 19, 9}), SpectrumResult::NoScratch); }).join();
  SetGlobalMaxBlock(limit);
  EXPECT_EQ(Elements(m), before);

  LargeByteMatrix none;
  EXPECT_EQ(PowerSpectrum(none, TPixelRect{0, 0, 19, 9}), SpectrumResult::NotLocked);
}

TEST(PowerSpectrum, ReportsEveryRowThenEveryColumn) {
  LargeByteMatrix m;
  MakeImage(m, 300, 300, [](int x, int) { return x; });
  std::vector<std::int32_t> rows, columns;
  SpectrumProgress progress;
  // Told on the calling thread only, though the lines are shared with another.
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  // The vectors and the flag have no lock, which relies on the calls staying on the calling
  // thread. Rows are numbered in the image, from FirstRow 40 to 295 and so past LastRow 100;
  // columns count from 0.
  progress.Row = [&](std::int32_t r) {
    rows.push_back(r);
    elsewhere |= std::this_thread::get_id() != caller;
    return true;
  };
  progress.Column = [&](std::int32_t c) {
    columns.push_back(c);
    elsewhere |= std::this_thread::get_id() != caller;
    return true;
  };
  ASSERT_EQ(PowerSpectrum(m, TPixelRect{5, 40, 100, 100}, progress), SpectrumResult::Done);
  EXPECT_FALSE(elsewhere);
  ASSERT_EQ(rows.size(), 256u);
  ASSERT_EQ(columns.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(rows[i], 40 + i);
    EXPECT_EQ(columns[i], i);
  }
}

TEST(PowerSpectrum, AStopAskedByTheProgressLeavesTheImageUntouched) {
  LargeByteMatrix m;
  MakeImage(m, 300, 300, [](int x, int y) { return x ^ y; });
  const std::vector<std::uint8_t> before = Elements(m);
  for (bool inColumns : {false, true}) {
    SpectrumProgress progress;
    // The first pass stops at row 20. The second lets all rows through and stops at column 100,
    // when the row transforms are done but the image must still be unchanged.
    progress.Row = [&](std::int32_t r) { return inColumns || r < 20; };
    progress.Column = [&](std::int32_t c) { return c < 100; };
    EXPECT_EQ(PowerSpectrum(m, TPixelRect{0, 0, 299, 299}, progress), SpectrumResult::Stopped) << inColumns;
    EXPECT_EQ(Elements(m), before) << inColumns;
  }
}
