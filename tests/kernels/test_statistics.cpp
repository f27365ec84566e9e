/*
 * Checks the histogram, the statistics drawn from it and their formatting, along with the decimal
 * exponent and the growing string. CalcHist turns a rectangle of pixels into fractions that add up
 * to about 1; CalcStatistics fills the same kind of histogram and returns figures that
 * FormatStatistics turns into padded texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "kernel_test_util.h"
#include "kernels/mathutil.h"
#include "kernels/ostring.h"
#include "kernels/statistics.h"

using namespace kernels;

TEST(CalcHist, SingleLevelWindow) {
  LargeByteMatrix m;
  // The level 7 fills exactly the rectangle that is counted, so one pixel too many in any
  // direction would bring in a 99 and pull h[7] below 1.
  MakeImage(m, 9, 6, [](int c, int r) { return c >= 2 && c <= 5 && r >= 1 && r <= 3 ? 7 : 99; });
  Histogram h;
  ASSERT_TRUE(CalcHist(m, TPixelRect{2, 1, 5, 3}, h));
  EXPECT_EQ(h[7], 1);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0L), 1);
}

TEST(CalcHist, FractionsAreHeldAsReals) {
  LargeByteMatrix m;
  MakeImage(m, 3, 1, [](int c, int) { return c == 0 ? 1 : 2; });
  Histogram h;
  ASSERT_TRUE(CalcHist(m, TPixelRect{0, 0, 2, 0}, h));
  EXPECT_EQ(h[1], RoundToReal(1.0L / 3));
  EXPECT_EQ(h[2], RoundToReal(2.0L / 3));
}

TEST(CalcHist, RectangleIsCutToTheMatrix) {
  LargeByteMatrix m;
  MakeImage(m, 4, 4, [](int c, int) { return c; });
  Histogram h;
  // Only columns 2 and 3 of the four rows remain: eight pixels, four of each level.
  ASSERT_TRUE(CalcHist(m, TPixelRect{2, 0, 100, 100}, h));
  EXPECT_EQ(h[2], 0.5L);
  EXPECT_EQ(h[3], 0.5L);
  EXPECT_EQ(h[0], 0);
}

TEST(CalcHist, UnlockableMatrixGivesZeros) {
  LargeByteMatrix none;
  Histogram h;
  // Filled with ones first, to show that a failed call still clears the histogram.
  h.fill(1);
  EXPECT_FALSE(CalcHist(none, TPixelRect{0, 0, 3, 3}, h));
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0L), 0);
}

TEST(CalcStatistics, SingleLevel) {
  LargeByteMatrix m;
  MakeImage(m, 5, 5, [](int, int) { return 7; });
  Histogram h;
  const Statistics s = CalcStatistics(m, TPixelRect{0, 0, 4, 4}, h);
  EXPECT_EQ(s.Min, 7);
  EXPECT_EQ(s.Max, 7);
  EXPECT_EQ(s.Average, 7);
  EXPECT_EQ(h[7], 1);
  const StatisticsTexts t = FormatStatistics(s);
  EXPECT_EQ(t.MinStat, "  7");
  EXPECT_EQ(t.MaxStat, "  7");
  // Numbers are padded on the left to a least width, which longer ones may exceed: 127.5 in the
  // next test takes five places where this takes four.
  EXPECT_EQ(t.AverageStat, " 7.0");
  EXPECT_EQ(t.EntropyStat, "0.00");
}

TEST(CalcStatistics, HalfBlackHalfWhite) {
  LargeByteMatrix m;
  MakeImage(m, 6, 4, [](int c, int) { return c < 3 ? 0 : 255; });
  Histogram h;
  const Statistics s = CalcStatistics(m, TPixelRect{0, 0, 5, 3}, h);
  EXPECT_EQ(s.Min, 0);
  EXPECT_EQ(s.Max, 255);
  EXPECT_EQ(s.Average, 127.5L);
  // The factor 1.441 is a little less than 1 / ln 2, so an even split gives slightly less than one
  // bit.
  EXPECT_NEAR(static_cast<double>(s.Entropy), 1.441 * std::log(2.0), 1e-9);  // 0.99882
  const StatisticsTexts t = FormatStatistics(s);
  EXPECT_EQ(t.MinStat, "  0");
  EXPECT_EQ(t.MaxStat, "255");
  EXPECT_EQ(t.AverageStat, "127.5");
  EXPECT_EQ(t.EntropyStat, "1.00");
}

TEST(Entropy, IgnoresLevelsAtOrBelowOneMillionth) {
  Histogram h{};
  h[0] = 1 - 0.000001L;
  // Exactly one millionth is still left out, so only h[0] counts towards the sum.
  h[1] = 0.000001L;
  EXPECT_NEAR(static_cast<double>(Entropy(h)), -(1 - 1e-6) * 1.441 * std::log(1 - 1e-6), 1e-12);
  Histogram uniform;
  uniform.fill(1.0L / 256);
  EXPECT_NEAR(static_cast<double>(Entropy(uniform)), 1.441 * std::log(256.0), 1e-9);
}

// The sign is ignored, and zero has exponent 0 by definition since it has no logarithm.
TEST(GetExponent, Examples) {
  struct Case {
    long double x;
    int e;
  };
  for (const Case& c :
       {Case{0, 0}, Case{5, 0}, Case{1, 0}, Case{250, 2}, Case{-300, 2}, Case{0.5L, -1},
        Case{0.05L, -2}, Case{0.002L, -3}, Case{12345, 4}, Case{0.7509765625L, -1}}) {
    EXPECT_EQ(GetExponent(c.x), c.e) << static_cast<double>(c.x);
  }
}

TEST(TOString, BuildsWithoutCutting) {
  // Built with 4, yet the text grows to 16 characters. The width given to AddInteger is a minimum:
  // 5 is padded to three places, while 123456 keeps its six digits.
  TOString s(4);
  s.AddInteger(5, 3);
  s.AddPChar(",");
  s.AddInteger(123456, 3);
  s.AddString(" value");
  EXPECT_STREQ(s.PChar(), "  5,123456 value");
  EXPECT_EQ(s.Len(), 16u);

  TOString t;
  t.AddHexByte(0x0A);
  t.AddPChar(" ");
  t.AddHexWord(0xBEEF);
  t.NewLine();
  t.AddReal(1.0L, 5, 2);
  s.Clear();
  s.AddOString(t);
  EXPECT_STREQ(s.PChar(), "0A BEEF\r\n 1.00");
  EXPECT_EQ(Hex(0xF0), "F0");
}
