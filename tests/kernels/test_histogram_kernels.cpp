#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <tuple>

#include "kernel_test_util.h"
#include "platform/globalmem.h"
#include "kernels/histogram_kernels.h"
#include "matrix/cpu_features.h"
#include "matrix/bands.h"
#include "vector_paths.h"

using namespace kernels;

namespace {

// Every level 0..255 once, in a 16 x 16 image.
void AllLevels(LargeByteMatrix& m) {
  MakeImage(m, 16, 16, [](int c, int r) { return r * 16 + c; });
}

Histogram Levels(std::initializer_list<int> levels) {
  Histogram h{};
  for (int g : levels) h[g] = RoundToReal(1.0L / levels.size());
  return h;
}

}  // namespace

TEST(HistEqual, SingleLevelGoesTo255) {
  LargeByteMatrix m;
  MakeImage(m, 4, 4, [](int, int) { return 7; });
  Histogram h;
  ASSERT_TRUE(HistEqual(m, TPixelRect{0, 0, 3, 3}, h));
  EXPECT_EQ(Elements(m), std::vector<std::uint8_t>(16, 255));
  EXPECT_EQ(h[7], 1);
  const LUTType t = HistEqualTable(h);
  EXPECT_EQ(t[6], 0);
  EXPECT_EQ(t[7], 255);
  EXPECT_EQ(t[255], 255);
}

TEST(HistEqual, HalfBlackHalfWhite) {
  LargeByteMatrix m;
  MakeImage(m, 4, 3, [](int c, int) { return c % 2 ? 255 : 0; });
  Histogram h;
  ASSERT_TRUE(HistEqual(m, TPixelRect{0, 0, 3, 2}, h));
  const LUTType t = HistEqualTable(h);
  EXPECT_EQ(t[0], 127);
  EXPECT_EQ(t[254], 127);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(At(m, 0, 0), 127);
  EXPECT_EQ(At(m, 1, 0), 255);
}

TEST(HistEqual, OnlyTheWindowIsCountedAndChanged) {
  LargeByteMatrix m;
  MakeImage(m, 5, 5, [](int c, int r) { return c == 2 && r == 2 ? 10 : 200; });
  Histogram h;
  ASSERT_TRUE(HistEqual(m, TPixelRect{2, 2, 2, 2}, h));
  EXPECT_EQ(At(m, 2, 2), 255);
  EXPECT_EQ(At(m, 1, 2), 200);
  EXPECT_EQ(h[10], 1);
}

TEST(StretchHistTable, EveryLevelPresent) {
  Histogram h;
  h.fill(1.0L / 256);
  const LUTType t = StretchHistTable(h, 0);  // Lo = 1, Hi = 254
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[2], 1);
  EXPECT_EQ(t[254], 253);
  EXPECT_EQ(t[255], 255);
}

TEST(StretchHistTable, FourNeighbouringLevels) {
  const LUTType t = StretchHistTable(Levels({99, 100, 101, 102}), 0);  // Lo = 100, Hi = 101
  EXPECT_EQ(t[98], 0);
  EXPECT_EQ(t[99], 0);
  EXPECT_EQ(t[100], 0);
  EXPECT_EQ(t[101], 127);
  EXPECT_EQ(t[102], 255);
}

TEST(StretchHistTable, RampBetween50And200) {
  const LUTType t = StretchHistTable(Levels({10, 50, 200, 240}), 0);
  for (const auto& [in, out] : std::initializer_list<std::pair<int, int>>{
           {49, 0}, {50, 0}, {51, 1}, {100, 84}, {150, 168}, {199, 251}, {200, 253}, {201, 255}}) {
    EXPECT_EQ(t[in], out) << in;
  }
}

TEST(StretchHistTable, LimitsThatMeetOrCrossHaveNoRamp) {
  // Two neighbouring levels at the top: Lo = 255, Hi = 254, 255 / 0 not needed.
  LUTType t = StretchHistTable(Levels({254, 255}), 0);
  for (int g = 0; g <= 254; ++g) EXPECT_EQ(t[g], 0) << g;
  EXPECT_EQ(t[255], 255);
  // Three levels: Lo = 20, Hi = 20, a ramp of one entry.
  t = StretchHistTable(Levels({10, 20, 30}), 0);
  EXPECT_EQ(t[19], 0);
  EXPECT_EQ(t[20], 0);
  EXPECT_EQ(t[21], 255);
  // One level: Lo = 255, Hi = 0.
  t = StretchHistTable(Levels({128}), 0);
  EXPECT_EQ(t[0], 0);
  for (int g = 1; g <= 255; ++g) EXPECT_EQ(t[g], 255) << g;
}

TEST(StretchHistTable, ThresholdIsThousandthsOfTheTotal) {
  // Tails of 5 thousandths each at 0, 1, 254 and 255; 49 each at 10 .. 29.
  Histogram h{};
  for (int g : {0, 1, 254, 255}) h[g] = 0.005L;
  for (int g = 10; g <= 29; ++g) h[g] = 0.049L;
  const LUTType wide = StretchHistTable(h, 4);  // the tails count: Lo = 1, Hi = 254
  EXPECT_EQ(wide, StretchHistTable(h, 0));
  EXPECT_EQ(wide[2], 1);
  EXPECT_EQ(wide[254], 253);
  const LUTType narrow = StretchHistTable(h, 10);  // they do not: Lo = 11, Hi = 28
  EXPECT_EQ(narrow[10], 0);
  EXPECT_EQ(narrow[11], 0);
  EXPECT_EQ(narrow[12], 14);
  EXPECT_EQ(narrow[28], 240);
  EXPECT_EQ(narrow[29], 255);
  // The same with the block counts the local equalization leaves.
  Histogram counts{};
  for (int g = 0; g < 256; ++g) counts[g] = std::round(h[g] * 1000);
  EXPECT_EQ(StretchHistTable(counts, 10), narrow);
  EXPECT_EQ(StretchHistTable(counts, 4), wide);
}

TEST(StretchHist, UsesTheHistogramAsItStands) {
  LargeByteMatrix m;
  AllLevels(m);
  Histogram h = Levels({99, 100, 101, 102});
  ASSERT_TRUE(StretchHist(m, TPixelRect{0, 0, 15, 15}, h, 0));
  EXPECT_EQ(At(m, 100 % 16, 100 / 16), 0);
  EXPECT_EQ(At(m, 101 % 16, 101 / 16), 127);
  EXPECT_EQ(At(m, 102 % 16, 102 / 16), 255);
}

TEST(StretchHist, CalculatesAHistogramWhenNoneWasMade) {
  LargeByteMatrix m;
  AllLevels(m);
  Histogram h{};
  ASSERT_TRUE(StretchHist(m, TPixelRect{0, 0, 15, 15}, h, 0));
  EXPECT_EQ(h[37], 1.0L / 256);
  EXPECT_EQ(At(m, 1, 0), 0);
  EXPECT_EQ(At(m, 2, 0), 1);
  EXPECT_EQ(At(m, 14, 15), 253);
  EXPECT_EQ(At(m, 15, 15), 255);
}

// ---------------------------------------------------------------------------
// Local equalization

namespace {

// The algorithm as it is written down: one block histogram of reals per row,
// slid one column at a time, and the running sum built level by level.
void ReferenceHistLocal(LargeByteMatrix& image, int FirstCol, int FirstRow, int LastCol,
                        int LastRow, int PixelWidth, int PixelHeight, int N, Histogram& H) {
  const Real inc = RoundToReal(255.0L / (N * N));
  const int h = N / 2;
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(PixelWidth, PixelHeight));
  MatrixLock imageLock(image), tempLock(temp);
  Real rt[256];
  int x = FirstCol + h, y = FirstRow + h;
  while (y <= LastRow - h) {
    H.fill(0);
    for (int i = -h; i <= h; ++i)
      for (int j = -h; j <= h; ++j) H[image.Get(x + i, y + j)] += 1;
    while (x <= LastCol - N) {
      if (x > FirstCol + h) {
        for (int j = -h; j <= h; ++j) {
          H[image.Get(x - 1 - h, y + j)] -= 1;
          H[image.Get(x + h, y + j)] += 1;
        }
      }
      rt[0] = std::clamp(RoundToReal(inc * H[0]), Real{0}, Real{255});
      const int v = image.Get(x, y);
      for (int k = 1; k <= v; ++k) rt[k] = std::min(RoundToReal(rt[k - 1] + inc * H[k]), Real{255});
      const auto out = static_cast<std::int16_t>(std::trunc(rt[v]));
      temp.Put(x, y, static_cast<std::uint8_t>(std::clamp<std::int16_t>(out, 0, 255)));
      ++x;
    }
    x = FirstCol + h;
    ++y;
  }
  for (int c = 0; c < PixelWidth; ++c)
    for (int r = 0; r < PixelHeight; ++r) image.Put(c, r, temp.Get(c, r));
}

struct LocalCase {
  int cols, rows;  // matrix
  int pixelWidth;  // image width (the matrix may be wider, as DIB rows are)
  int firstCol, firstRow, lastCol, lastRow;
  int N;
  int levels;  // pixel values 0 .. levels - 1
};

void ExpectSameAsReference(const LocalCase& c, std::uint32_t seed) {
  Lcg rng{seed};
  LargeByteMatrix fast, plain;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.cols * c.rows));
  for (auto& p : pixels) p = static_cast<std::uint8_t>(rng.Next() % c.levels);
  auto source = [&](int col, int row) {
    return pixels[static_cast<std::size_t>(row * c.cols + col)];
  };
  MakeImage(fast, c.cols, c.rows, source);
  MakeImage(plain, c.cols, c.rows, source);
  Histogram fastHisto, plainHisto;
  fastHisto.fill(-1);
  plainHisto.fill(-1);
  ASSERT_EQ(HistLocal(fast, TPixelRect{c.firstCol, c.firstRow, c.lastCol, c.lastRow}, c.pixelWidth, c.rows, c.N,
                      fastHisto),
            HistLocalResult::Done);
  ReferenceHistLocal(plain, c.firstCol, c.firstRow, c.lastCol, c.lastRow, c.pixelWidth, c.rows, c.N,
                     plainHisto);
  EXPECT_EQ(Elements(fast), Elements(plain));
  EXPECT_EQ(fastHisto, plainHisto);
}

// Each test below once per path: one thread or rows shared between two (even
// on these small images), the vector paths or the portable ones.
class HistLocalPaths : public ThreadsAndPaths {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(ThreadsAndVectors, HistLocalPaths, EveryThreadsAndPaths(), ThreadsAndPathsName);

// Counting, the running sum and the table, as plainly as they can be
// written, on odd rectangles of an odd-sized image: rows whose count ends
// with single bytes, and windows narrower than a vector or than one step of
// the count.
TEST_P(HistLocalPaths, HistEqualMatchesThePlainLoops) {
  const auto pixel = [](int c, int r) { return (c * c + 7 * r + c * r / 3) % 97 + 60; };
  for (const TPixelRect rect : {TPixelRect{0, 0, 130, 36}, TPixelRect{3, 5, 127, 30}, TPixelRect{9, 1, 300, 300},
                                TPixelRect{50, 2, 70, 20}, TPixelRect{100, 0, 104, 36}}) {
    LargeByteMatrix m;
    MakeImage(m, 131, 37, pixel);
    Histogram h;
    ASSERT_TRUE(HistEqual(m, rect, h));
    const TClippedRect r = m.Clip(rect);
    std::uint64_t counts[256] = {};
    for (int row = r.FirstRow; row <= r.LastRow; ++row)
      for (int col = r.FirstCol; col <= r.LastCol; ++col) ++counts[pixel(col, row)];
    Histogram expected;
    for (int g = 0; g < 256; ++g) expected[g] = RoundToReal(static_cast<long double>(counts[g]) / r.Count());
    EXPECT_EQ(h, expected);
    const LUTType table = HistEqualTable(expected);
    for (int row = 0; row < 37; ++row)
      for (int col = 0; col < 131; ++col) {
        const bool inside = col >= r.FirstCol && col <= r.LastCol && row >= r.FirstRow && row <= r.LastRow;
        ASSERT_EQ(At(m, col, row), inside ? table[pixel(col, row)] : pixel(col, row)) << col << "," << row;
      }
  }
}

TEST_P(HistLocalPaths, MatchesTheReferenceOnOddSizes) {
  const LocalCase cases[] = {
      {1, 1, 1, 0, 0, 0, 0, 1, 256},
      {2, 2, 2, 0, 0, 1, 1, 1, 256},
      {2, 2, 2, 0, 0, 1, 1, 2, 4},
      {3, 1, 3, 0, 0, 2, 0, 1, 256},
      {17, 5, 17, 0, 0, 16, 4, 3, 256},
      {17, 5, 17, 0, 0, 16, 4, 3, 3},
      {17, 5, 17, 0, 0, 16, 4, 2, 5},
      {17, 5, 17, 0, 0, 16, 4, 5, 256},
      {17, 5, 17, 0, 0, 16, 4, 17, 256},
      {20, 9, 17, 2, 1, 16, 7, 3, 7},
      {40, 31, 37, 3, 2, 38, 29, 7, 256},
      {40, 31, 37, 0, 0, 36, 30, 7, 4},
      {40, 31, 40, 0, 0, 39, 30, 4, 6},
      {48, 40, 45, 1, 3, 44, 38, 15, 256},
      {48, 40, 48, 0, 0, 47, 39, 15, 9},
      {48, 40, 48, 0, 0, 47, 39, 14, 2},
      {64, 20, 61, 0, 0, 60, 19, 1, 256},
      // Every side up to 15, some on few levels, as pictures give.
      {70, 40, 70, 0, 0, 69, 39, 9, 32},
      {70, 40, 66, 2, 1, 65, 38, 11, 256},
      {70, 40, 70, 0, 0, 69, 39, 12, 24},
      {90, 30, 90, 0, 0, 89, 29, 13, 256},
      {90, 30, 90, 0, 0, 89, 29, 15, 32},
      {33, 33, 33, 0, 0, 32, 32, 32, 256},
      // Blocks whose counts outgrow a byte, up to the largest side compared
      // pixel by pixel and just beyond it; rows longer than a vector.
      {150, 45, 150, 0, 0, 149, 44, 16, 256},
      {131, 40, 129, 1, 2, 130, 39, 17, 5},
      {140, 80, 140, 0, 0, 139, 79, 33, 256},
      {150, 70, 150, 0, 0, 149, 69, 62, 7},
      {150, 70, 150, 3, 0, 149, 69, 63, 256},
      {150, 70, 150, 0, 0, 149, 69, 64, 256},
      // Rows of 31, 32, 33, 64 and 65 centres, from an odd column: one short
      // of a vector, a whole one, and the last ones taken again as the
      // vector that ends the row.
      {60, 30, 60, 3, 1, 55, 29, 15, 24},
      {60, 30, 60, 3, 1, 56, 29, 15, 24},
      {60, 30, 60, 3, 1, 57, 29, 15, 256},
      {90, 26, 90, 1, 0, 86, 25, 15, 20},
      {90, 26, 90, 1, 0, 87, 25, 15, 256},
      // The largest blocks, where the counts reach 255 x 255.
      {400, 258, 400, 0, 0, 399, 257, 255, 3},
      {400, 258, 400, 0, 0, 399, 257, 254, 256},
  };
  std::uint32_t seed = 1;
  for (const LocalCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.cols << "x" << c.rows << " N " << c.N << " levels " << c.levels);
    ExpectSameAsReference(c, seed++);
  }
}

TEST(HistLocal, UniformImageBlockOf3) {
  LargeByteMatrix m;
  MakeImage(m, 8, 6, [](int, int) { return 50; });
  Histogram h{};
  ASSERT_EQ(HistLocal(m, TPixelRect{0, 0, 7, 5}, 8, 6, 3, h), HistLocalResult::Done);
  // Processed: columns 1 .. 7 - 3 = 4, rows 1 .. 4.
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(At(m, c, r), c >= 1 && c <= 4 && r >= 1 && r <= 4 ? 255 : 0) << c << "," << r;
  EXPECT_EQ(h[50], 9);  // the counts of the last block stay behind
}

TEST(HistLocal, BlockOf1) {
  LargeByteMatrix m;
  MakeImage(m, 6, 4, [](int c, int r) { return 3 * c + 40 * r; });
  Histogram h{};
  ASSERT_EQ(HistLocal(m, TPixelRect{1, 1, 5, 3}, 6, 4, 1, h), HistLocalResult::Done);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(At(m, c, r), c >= 1 && c <= 4 && r >= 1 && r <= 3 ? 255 : 0) << c << "," << r;
}

TEST(HistLocal, BlockAsWideAsTheWindowClearsTheImage) {
  LargeByteMatrix m;
  MakeImage(m, 8, 8, [](int c, int r) { return 1 + c + r; });
  Histogram h{};
  ASSERT_EQ(HistLocal(m, TPixelRect{0, 0, 7, 7}, 8, 8, 8, h), HistLocalResult::Done);
  EXPECT_EQ(Elements(m), std::vector<std::uint8_t>(64, 0));
}

TEST(HistLocal, PaddingColumnsOfDibRowsAreKept) {
  // A 6-pixel-wide image in rows of 8 bytes: the two padding bytes of each
  // row are no pixels and stay as they are.
  LargeByteMatrix m;
  MakeImage(m, 8, 5, [](int c, int) { return c < 6 ? 9 : 77; });
  Histogram h{};
  ASSERT_EQ(HistLocal(m, TPixelRect{0, 0, 7, 4}, 6, 5, 1, h), HistLocalResult::Done);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) EXPECT_EQ(At(m, c, r), c <= 5 ? 255 : 0) << c << "," << r;
    EXPECT_EQ(At(m, 6, r), 77);
    EXPECT_EQ(At(m, 7, r), 77);
  }
}

TEST(HistLocal, RectangleIsCutToTheMatrix) {
  LargeByteMatrix cut, exact;
  auto pixel = [](int c, int r) { return (c * 7 + r * 13) % 11; };
  MakeImage(cut, 12, 10, pixel);
  MakeImage(exact, 12, 10, pixel);
  Histogram a, b;
  ASSERT_EQ(HistLocal(cut, TPixelRect{1, 1, 500, 500}, 12, 10, 3, a), HistLocalResult::Done);
  ASSERT_EQ(HistLocal(exact, TPixelRect{1, 1, 11, 9}, 12, 10, 3, b), HistLocalResult::Done);
  EXPECT_EQ(Elements(cut), Elements(exact));
  EXPECT_EQ(a, b);
}

TEST_P(HistLocalPaths, FailuresLeaveEverythingAsItWas) {
  LargeByteMatrix m;
  MakeImage(m, 9, 9, [](int c, int r) { return c * r; });
  const std::vector<std::uint8_t> before = Elements(m);
  Histogram h;
  h.fill(0.5L);

  EXPECT_EQ(HistLocal(m, TPixelRect{0, 0, 8, 8}, 9, 9, 0, h), HistLocalResult::ZeroBlockSize);

  const std::uint64_t limit = GlobalMaxBlock();
  SetGlobalMaxBlock(80);
  EXPECT_EQ(HistLocal(m, TPixelRect{0, 0, 8, 8}, 9, 9, 3, h), HistLocalResult::NoTempBitmap);
  SetGlobalMaxBlock(limit);

  LargeByteMatrix none;
  EXPECT_EQ(HistLocal(none, TPixelRect{0, 0, 8, 8}, 9, 9, 3, h), HistLocalResult::NotLocked);

  std::vector<std::int32_t> rows;
  auto stopAtThird = [&](std::int32_t row) {
    rows.push_back(row);
    return rows.size() < 3;
  };
  EXPECT_EQ(HistLocal(m, TPixelRect{0, 0, 8, 8}, 9, 9, 3, h, stopAtThird), HistLocalResult::Cancelled);
  EXPECT_EQ(rows, (std::vector<std::int32_t>{1, 2, 3}));

  EXPECT_EQ(Elements(m), before);
  EXPECT_EQ(std::count(h.begin(), h.end(), 0.5L), 256);
}

TEST_P(HistLocalPaths, ReportsEveryRowInOrder) {
  LargeByteMatrix m;
  MakeImage(m, 10, 12, [](int c, int r) { return c ^ r; });
  std::vector<std::int32_t> rows;
  Histogram h;
  ASSERT_EQ(HistLocal(m, TPixelRect{0, 2, 9, 11}, 10, 12, 5, h,
                      [&](std::int32_t row) {
                        rows.push_back(row);
                        return true;
                      }),
            HistLocalResult::Done);
  EXPECT_EQ(rows, (std::vector<std::int32_t>{4, 5, 6, 7, 8, 9}));
}
