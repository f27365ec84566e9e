/*
 * Tests the dither kernels in two ways. On random images each kernel must give the same bytes as a
 * plain loop written here, once for every set of vector paths; CompareOnRandomImages gives both
 * sides equal copies and the same window. Small images with hand-worked results then cover the
 * table edges, the block placement, cancelling and failures. The ordered dithers, the halftone and
 * the error diffusion change the matrix in place, while Dith16 leaves it alone and fills a
 * separate array of bits, which is compared as raw bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "platform/globalmem.h"
#include "kernels/dither_kernels.h"
#include "matrix/cpu_features.h"
#include "vector_paths.h"

using namespace kernels;

namespace {

// ---------------------------------------------------------------------------
// The dithers as plain loops over Get and Put, step by step as designed.

constexpr int kT4[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};
// Read as [y % 3][x % 3]. The scaled pixel reaches 8 at most, so the cells with 8 and 9 stay black
// at every level.
constexpr int kT3[3][3] = {{3, 7, 5}, {6, 1, 2}, {9, 4, 8}};
// Stored column by column, index dx * 3 + dy. A cell is white when its threshold is below the
// anchor, so the centre with 0 lights first, from anchor 1, and 224 lights last, from 225.
constexpr int kTH[9] = {168, 224, 112, 28, 0, 84, 140, 56, 196};
// Each of 1..16 occurs once, so level L sets exactly L cells.
constexpr int kOrder16[4][4] = {{14, 6, 8, 15}, {5, 1, 2, 10}, {7, 4, 3, 12}, {13, 9, 11, 16}};  // [dy][dx]

// The ordered dithers run over a rectangle inside the matrix.
template <typename Above>
void ReferenceOrdered(LargeByteMatrix& m, const TPixelRect& r, Above above) {
  // Working in place is fine here, because a result depends only on the pixel's own value and
  // position.
  MatrixLock lock(m);
  for (int y = r.FirstRow; y <= r.LastRow; ++y)
    for (int x = r.FirstCol; x <= r.LastCol; ++x) m.Put(x, y, above(m.Get(x, y), x, y) ? 255 : 0);
}
void ReferenceDither4(LargeByteMatrix& m, const TPixelRect& r) {
  // The comparison is strict: a pixel of 48 gives 3, so the entries 1 and 2 turn white and the
  // entry 3 stays black.
  ReferenceOrdered(m, r, [](int p, int x, int y) { return (p >> 4) > kT4[y % 4][x % 4]; });
}
void ReferenceDither3(LargeByteMatrix& m, const TPixelRect& r) {
  ReferenceOrdered(m, r, [](int p, int x, int y) {
    // The factor is slightly below 9 / 255, so 255 gives 8.99997 and is cut to 8, not 9.
    return static_cast<int>(p * 0.035294L) > kT3[y % 3][x % 3];
  });
}

void ReferenceHalftone(LargeByteMatrix& m, const TPixelRect& r) {
  MatrixLock lock(m);
  // The bound of LastCol - 2, like the one for rows, lets a block start only where all three of
  // its columns lie in the window.
  for (int x = r.FirstCol; x <= r.LastCol - 2; ++x) {
    for (int y = r.FirstRow; y <= r.LastRow - 2; ++y) {
      // Blocks start at matrix coordinates 1, 4, 7 and so on, wherever the window begins. At 0 the
      // remainder is -1, which is not 0, so row and column 0 never start a block.
      if ((y - 1) % 3 != 0 || (x - 1) % 3 != 0) continue;
      // The anchor is itself a cell of the block, so it has to be read before the first Put
      // overwrites it.
      const int c = m.Get(x, y);
      for (int dx = 0; dx <= 2; ++dx)
        for (int dy = 0; dy <= 2; ++dy) m.Put(x + dx, y + dy, kTH[dx * 3 + dy] < c ? 255 : 0);
    }
  }
}

void ReferenceDithDiff(LargeByteMatrix& m) {
  const int W = m.MaxCols, H = m.MaxRows;
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(W, H));
  MatrixLock lockM(m), lockT(temp);
  std::vector<std::int16_t> E(static_cast<std::size_t>(W), 0);
  auto pixel = [&](int x, int y, std::int16_t& carry, bool forward) {
    // The sum is clamped before the threshold, so the error passed on is that of a value within
    // 0..255.
    const int v = std::clamp(m.Get(x, y) + carry + E[x], 0, 255);
    const int out = v >= 127 ? 255 : 0;
    temp.Put(x, y, static_cast<std::uint8_t>(out));
    // Each division cuts toward zero, and b and h2 are taken as remainders so that a + b = h and h
    // + h2 = e. For v = 128 the output is 255 and e = -127, which gives h = -63, a = -55, b = -8,
    // h2 = -64 and c = -40. A fast kernel must cut negative errors the same way.
    const int e = v - out, h = e / 2, a = 7 * h / 8, b = h - a, h2 = e - h, c = 5 * h2 / 8;
    carry = static_cast<std::int16_t>(a);
    if (forward) {
      if (x < W - 1) E[x + 1] = static_cast<std::int16_t>(b);
      E[x] = static_cast<std::int16_t>(x == 0 ? c : E[x] + c);
      if (x > 0) E[x - 1] = static_cast<std::int16_t>(E[x - 1] + c);
    } else {
      if (x > 0) E[x - 1] = static_cast<std::int16_t>(b);
      E[x] = static_cast<std::int16_t>(x == W - 1 ? c : E[x] + c);
      if (x < W - 1) E[x + 1] = static_cast<std::int16_t>(E[x + 1] + c);
    }
  };
  // Each pass takes two rows, the even one left to right and the odd one right to left. With an
  // odd height the last pass has no second row. The carry starts at 0 in each row, while E lives
  // on from row to row.
  for (int y = 0; y < H;) {
    std::int16_t carry = 0;
    for (int x = 0; x < W; ++x) pixel(x, y, carry, true);
    if (++y < H) {
      carry = 0;
      for (int x = W - 1; x >= 0; --x) pixel(x, y, carry, false);
    }
    ++y;
  }
  // Both matrices are W x H bytes with no gaps between rows, so one copy moves the whole result.
  // It needs the two locks taken above.
  std::memcpy(m.ArrayAddr, temp.ArrayAddr, static_cast<std::size_t>(W) * H);
}

// The bits of the 16-level dither, set one by one.
std::vector<std::uint8_t> ReferenceDith16(LargeByteMatrix& m, const MonoForm& form) {
  LargeBitArray bits;
  // A function that returns a value cannot use the ASSERT macros, hence EXPECT.
  EXPECT_TRUE(bits.Init(form.PixelWidth, form.PixelHeight));
  MatrixLock lockM(m);
  MatrixLock lockB(bits);
  for (int k = 0; k < m.MaxRows; ++k) {
    for (int j = 0; j < m.MaxCols; ++j) {
      // Adding 1 first makes the level run from 0 to 16: 14 gives 0, 15 gives 1, and only 255
      // reaches 16.
      const int L = (m.Get(j, k) + 1) >> 4;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
          if (kOrder16[dy][dx] <= L) bits.Put(4 * j + dx, 4 * k + dy, true);
      if (L == 0) bits.Put(4 * j, 4 * k, false);
    }
  }
  // Whole rows are copied, so the padding bits to the right of the image take part in the
  // comparison.
  return {bits.ArrayAddr, bits.ArrayAddr + static_cast<std::size_t>(bits.Bytes_Per_Row) * bits.MaxRows};
}

std::vector<std::uint8_t> Bits(const LargeByteMatrix& bits) {
  MatrixLock lock(bits);
  // The returned vector is built before the lock is released, so the pointers are still good while
  // it copies.
  return {bits.ArrayAddr, bits.ArrayAddr + bits.ByteSize()};
}
bool BitAt(const std::vector<std::uint8_t>& bytes, int rowBytes, int col, int row) {
  // The highest bit of a byte is the leftmost pixel: column 9 is byte 1, mask 0x40.
  return bytes[static_cast<std::size_t>(row * rowBytes + col / 8)] & (0x80 >> (col % 8));
}

void Uniform(LargeByteMatrix& m, int cols, int rows, int value) {
  MakeImage(m, cols, rows, [=](int, int) { return value; });
}

// Random images of odd sizes, each kernel run with the vector paths and
// without them.
struct RandomCase {
  int cols, rows;
};
// No width here is a multiple of 16, and the single rows and columns test the narrowest cases.
constexpr RandomCase kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {5, 7}, {37, 23}, {50, 6}, {193, 5}, {517, 11}, {1001, 4}};

class BothPaths : public ::testing::TestWithParam<VectorPaths> {
 protected:
  void SetUp() override { AllowVectorPaths(GetParam()); }
  // The setting outlives the fixture, so it is put back for the tests that follow. TearDown also
  // runs after a failed ASSERT.
  void TearDown() override { AllowVectorPaths(VectorPaths::kAvx512); }
};
// Creates one run of each BothPaths test per entry of kEveryVectorPaths and names it after the
// paths.
INSTANTIATE_TEST_SUITE_P(Dither, BothPaths, ::testing::ValuesIn(kEveryVectorPaths),
                         [](const auto& info) { return PathsName(info.param); });

template <typename Kernel, typename Reference>
void CompareOnRandomImages(Kernel kernel, Reference reference, bool rectMayLeaveMatrix) {
  // The fixed seed gives every run and every set of paths the same images and windows, so a
  // failure can be repeated.
  Lcg rng{2024};
  for (const RandomCase size : kSizes) {
    for (int trial = 0; trial < 6; ++trial) {
      LargeByteMatrix fast, slow;
      // MakeImage keeps only the low byte of each number.
      MakeImage(fast, size.cols, size.rows, [&](int, int) { return rng.Next(); });
      {
        MatrixLock a(fast);
        ASSERT_TRUE(slow.Init(size.cols, size.rows));
        MatrixLock b(slow);
        // The pixels are copied and not drawn again, because the generator has moved on by now.
        std::memcpy(slow.ArrayAddr, fast.ArrayAddr, static_cast<std::size_t>(size.cols) * size.rows);
      }
      const int reach = rectMayLeaveMatrix ? 4 : 0;
      const int c0 = static_cast<int>(rng.Next() % size.cols), r0 = static_cast<int>(rng.Next() % size.rows);
      // The window always holds at least one pixel. With 9 columns and c0 = 4, c1 falls in 4..8,
      // or in 4..12 when the window may reach past the matrix.
      const int c1 = c0 + static_cast<int>(rng.Next() % (size.cols - c0 + reach));
      const int r1 = r0 + static_cast<int>(rng.Next() % (size.rows - r0 + reach));
      const TPixelRect rect{c0, r0, c1, r1};
      ASSERT_TRUE(kernel(fast, rect));
      reference(slow, rect);
      ASSERT_EQ(Elements(fast), Elements(slow))
          << size.cols << " x " << size.rows << ", window " << c0 << "," << r0 << " .. " << c1 << "," << r1;
    }
  }
}

}  // namespace

TEST_P(BothPaths, OrderedDithersAndHalftoneMatchThePlainLoops) {
  CompareOnRandomImages([](auto& m, const TPixelRect& r) { return Dither4(m, r); }, ReferenceDither4, false);
  CompareOnRandomImages([](auto& m, const TPixelRect& r) { return Dither3(m, r); }, ReferenceDither3, false);
  // Only the halftone gets windows that extend beyond the matrix, by up to four columns or rows.
  CompareOnRandomImages([](auto& m, const TPixelRect& r) { return Halftone(m, r); }, ReferenceHalftone, true);
}

TEST_P(BothPaths, ErrorDiffusionMatchesThePlainLoop) {
  // Both sides ignore the window, since the error diffusion covers the whole matrix. The trials
  // still differ in their random pixels.
  CompareOnRandomImages([](auto& m, const TPixelRect&) { return DithDiff(m); },
                        [](auto& m, const TPixelRect&) { ReferenceDithDiff(m); }, false);
}

TEST_P(BothPaths, SixteenLevelsMatchThePlainLoop) {
  Lcg rng{77};
  for (const RandomCase size : kSizes) {
    LargeByteMatrix m;
    MakeImage(m, size.cols, size.rows, [&](int, int) { return rng.Next(); });
    LargeByteMatrix mono;
    MonoForm form;
    ASSERT_EQ(Dith16(m, static_cast<std::uint16_t>(size.cols), static_cast<std::uint16_t>(size.rows), mono, form),
              Dith16Result::Done);
    // The form returned by Dith16 sets the size of the reference array, so a wrong row width would
    // not show here; the 12 x 5 test checks those numbers.
    EXPECT_EQ(Bits(mono), ReferenceDith16(m, form)) << size.cols << " x " << size.rows;
  }
}

// ---------------------------------------------------------------------------
// The tables' edges

TEST(Dither4, ThresholdsAtTheTableEdges) {
  // Below 32, p shr 4 <= 1 never exceeds the smallest entry, 1.
  LargeByteMatrix dark;
  Uniform(dark, 8, 8, 31);
  ASSERT_TRUE(Dither4(dark, TPixelRect{0, 0, 7, 7}));
  EXPECT_EQ(Elements(dark), std::vector<std::uint8_t>(64, 0));

  // 240 and above: white except where the entry is 15 ((2, 1)) or 16 ((0, 3)).
  for (int level : {240, 255}) {
    LargeByteMatrix m;
    Uniform(m, 4, 4, level);
    ASSERT_TRUE(Dither4(m, TPixelRect{0, 0, 3, 3}));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(m, x, y), (x == 2 && y == 1) || (x == 0 && y == 3) ? 0 : 255) << level << " at " << x << "," << y;
  }

  // The table is placed on matrix coordinates: 32 turns white only where
  // the entry is 1, at (0, 0) of every 4 x 4 tile, wherever the window starts.
  LargeByteMatrix m;
  Uniform(m, 9, 9, 32);
  ASSERT_TRUE(Dither4(m, TPixelRect{3, 2, 8, 8}));
  EXPECT_EQ(At(m, 4, 4), 255);
  EXPECT_EQ(At(m, 8, 8), 255);
  // The entry at (5, 4) is 9, while 32 >> 4 is only 2.
  EXPECT_EQ(At(m, 5, 4), 0);
  EXPECT_EQ(At(m, 0, 0), 32);  // outside the window
}

TEST(Dither3, ThresholdsAtTheTableEdges) {
  // The entry is kT3[y][x], so x = 1, y = 2 means row 2, column 1, which holds 4.
  struct Case {
    int level, x, y, expected;
  } const cases[] = {
      {56, 1, 1, 0},    // Trunc(56 * 0.035294) = 1, not above the entry 1
      {57, 1, 1, 255},  // 2.01 -> 2
      {255, 1, 1, 255},
      {255, 0, 0, 255},  // g = 8 > 3
      {255, 2, 2, 0},    // entry 8
      {255, 0, 2, 0},    // entry 9
      {254, 1, 2, 255},  // 8.96 -> 8 > 4
      {227, 1, 0, 255},  // 8.01 -> 8 > 7
      {226, 1, 0, 0},    // 7.98 -> 7
  };
  for (const Case& c : cases) {
    LargeByteMatrix m;
    Uniform(m, 3, 3, c.level);
    ASSERT_TRUE(Dither3(m, TPixelRect{0, 0, 2, 2}));
    EXPECT_EQ(At(m, c.x, c.y), c.expected) << c.level << " at " << c.x << "," << c.y;
  }
  LargeByteMatrix dark;
  Uniform(dark, 6, 6, 56);
  ASSERT_TRUE(Dither3(dark, TPixelRect{0, 0, 5, 5}));
  EXPECT_EQ(Elements(dark), std::vector<std::uint8_t>(36, 0));
}

TEST(Halftone, AnchorValuesLightTheirCells) {
  struct Case {
    int anchor;
    std::vector<std::uint8_t> block;  // rows dy = 0, 1, 2, columns dx = 0, 1, 2
  } const cases[] = {
      {0, std::vector<std::uint8_t>(9, 0)},
      {1, {0, 0, 0, 0, 255, 0, 0, 0, 0}},
      {29, {0, 255, 0, 0, 255, 0, 0, 0, 0}},  // 28 at (1, 0)
      {255, std::vector<std::uint8_t>(9, 255)},
  };
  for (const Case& c : cases) {
    LargeByteMatrix m;
    // Only the anchor at (1, 1) decides: with anchor 0 all nine cells go black although the other
    // eight hold 100. In a 5 x 5 image the next anchor, 4, has no room for a block.
    MakeImage(m, 5, 5, [&](int x, int y) { return x == 1 && y == 1 ? c.anchor : 100; });
    ASSERT_TRUE(Halftone(m, TPixelRect{0, 0, 4, 4}));
    std::vector<std::uint8_t> block;
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx) block.push_back(At(m, 1 + dx, 1 + dy));
    EXPECT_EQ(block, c.block) << c.anchor;
    // Row and column 0 and the last column and row belong to no block.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(At(m, 0, i), 100);
      EXPECT_EQ(At(m, i, 0), 100);
      EXPECT_EQ(At(m, 4, i), 100);
      EXPECT_EQ(At(m, i, 4), 100);
    }
  }
}

TEST(Halftone, WindowsThatHoldNoWholeBlockChangeNothing) {
  // The first window is two columns wide and the second two rows high. In the third the next
  // anchor column is 4, and its block would need column 6 while the window ends at 5. The last
  // holds a single pixel.
  for (const TPixelRect r : {TPixelRect{1, 1, 2, 9}, TPixelRect{1, 1, 9, 2}, TPixelRect{2, 2, 5, 9}, TPixelRect{0, 0, 0, 0}}) {
    LargeByteMatrix m;
    Uniform(m, 10, 10, 200);
    ASSERT_TRUE(Halftone(m, r));
    EXPECT_EQ(Elements(m), std::vector<std::uint8_t>(100, 200)) << r.FirstCol << "," << r.FirstRow;
  }
}

TEST(DithDiff, UniformFieldsAndARowOf128) {
  // Black and white pixels leave an error of 0, so nothing spreads and the field stays as it is.
  for (int level : {0, 255}) {
    LargeByteMatrix m;
    Uniform(m, 31, 9, level);
    ASSERT_TRUE(DithDiff(m));
    EXPECT_EQ(Elements(m), std::vector<std::uint8_t>(31 * 9, level));
  }
  LargeByteMatrix row;
  Uniform(row, 40, 1, 128);
  ASSERT_TRUE(DithDiff(row));
  // The first 128 turns white with an error of -127, and half of it, -63, reaches the next pixel:
  // 65, black. Half of that error, 32, lifts the third to 160, white again, and so it alternates.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(At(row, x, 0), x % 2 == 0 ? 255 : 0) << x;
}

TEST(DithDiff, StopsWhenTheProgressSaysSo) {
  LargeByteMatrix m;
  Uniform(m, 6, 5, 128);
  std::vector<std::int32_t> rows;
  // The callback gets each row number before that row is worked on, so refusing 2 leaves just rows
  // 0 and 1 done.
  EXPECT_FALSE(DithDiff(m, [&](std::int32_t y) {
    rows.push_back(y);
    return y < 2;
  }));
  EXPECT_EQ(rows, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(At(m, 0, 2), 128);  // the third row was not started
  // A matrix that was never given a size has nothing to lock, and the kernels report that as
  // false.
  LargeByteMatrix none;
  EXPECT_FALSE(DithDiff(none));
  EXPECT_FALSE(Dither4(none, TPixelRect{0, 0, 3, 3}));
}

TEST(Dith16, TwelveByFiveImage) {
  // Each pixel becomes 4 x 4 bits: 12 pixels need 48 bits or 6 bytes, padded to a multiple of
  // four, 8 bytes or 64 bits. Five rows become 20, and 20 * 8 = 160 bytes.
  const std::optional<MonoForm> form = Dith16Form(12, 5);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->RowBytes, 8);
  EXPECT_EQ(form->PixelWidth, 64);
  EXPECT_EQ(form->PixelHeight, 20);
  EXPECT_EQ(form->ImageSize, 160u);

  // 255 in the last column and row, 15 (level 1) and 0 beside it.
  LargeByteMatrix m;
  MakeImage(m, 12, 5, [](int x, int y) { return x == 11 && y == 4 ? 255 : (x == 10 && y == 4 ? 15 : 0); });
  LargeByteMatrix mono;
  MonoForm made;
  ASSERT_EQ(Dith16(m, 12, 5, mono, made), Dith16Result::Done);
  EXPECT_EQ(made.PixelWidth, 64);
  EXPECT_EQ(mono.MaxCols * 8, 64);  // the rows of a 1-bit DIB: 8 bytes
  EXPECT_EQ(mono.MaxRows, 20);
  const std::vector<std::uint8_t> bits = Bits(mono);
  // Counts over all 64 columns, so the total of 17 also proves that the padding columns 48..63 are
  // clear.
  int set = 0;
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 64; ++col) {
      const bool white = BitAt(bits, 8, col, row);
      set += white;
      // Pixel (11, 4) covers bit columns 44..47 and bit rows 16..19.
      if (col >= 44 && col < 48 && row >= 16) {
        EXPECT_TRUE(white) << col << "," << row;  // the block of 255
      }
    }
  EXPECT_TRUE(BitAt(bits, 8, 4 * 10 + 1, 16 + 1));  // level 1: cell (1, 1) alone
  EXPECT_EQ(set, 16 + 1);
  EXPECT_EQ(At(m, 11, 4), 255);  // the grey image is only read
}

TEST(Dith16, LevelsSetTheCellsInTheirOrder) {
  // Level L = (p + 1) shr 4 sets exactly the cells whose entry is at most L.
  for (int p = 0; p < 256; ++p) {
    // A single pixel is enough, since each level can be checked on its own block; the rest of the
    // row is padding.
    LargeByteMatrix m;
    Uniform(m, 1, 1, p);
    LargeByteMatrix mono;
    MonoForm form;
    ASSERT_EQ(Dith16(m, 1, 1, mono, form), Dith16Result::Done);
    const std::vector<std::uint8_t> bits = Bits(mono);
    for (int dy = 0; dy < 4; ++dy)
      for (int dx = 0; dx < 4; ++dx)
        ASSERT_EQ(BitAt(bits, form.RowBytes, dx, dy), kOrder16[dy][dx] <= (p + 1) >> 4) << p << ": " << dx << "," << dy;
  }
}

TEST(Dith16, FailuresMakeNothing) {
  LargeByteMatrix m;
  Uniform(m, 4, 2, 255);
  LargeByteMatrix mono;
  // Gives mono a block beforehand, so that the HasBlock check after the failed call shows the old
  // one was released.
  ASSERT_TRUE(mono.Init(8, 8));
  MonoForm form;
  // A width of 16376 gives 65504 bit columns, already a multiple of 32. One pixel more would be
  // padded up to 65536, so it is the largest width accepted.
  EXPECT_FALSE(Dith16Form(16384, 1));  // 65536 bit columns
  EXPECT_TRUE(Dith16Form(16376, 1));
  EXPECT_FALSE(Dith16Form(1, 16384));
  EXPECT_EQ(Dith16(m, 16384, 2, mono, form), Dith16Result::TooLarge);
  EXPECT_FALSE(mono.HasBlock());

  const std::uint64_t limit = GlobalMaxBlock();
  // The 4 x 2 image needs 8 rows of 4 bytes, 32 in all, so a limit of 8 bytes makes the allocation
  // fail. The limit is global and must be restored; the check in between is an EXPECT, so a
  // failure there does not skip that.
  SetGlobalMaxBlock(8);
  EXPECT_EQ(Dith16(m, 4, 2, mono, form), Dith16Result::NoBitArray);
  SetGlobalMaxBlock(limit);
  EXPECT_FALSE(mono.HasBlock());

  // The very first progress call refuses, and the array made by then must be given back.
  EXPECT_EQ(Dith16(m, 4, 2, mono, form, [](std::int32_t) { return false; }), Dith16Result::Cancelled);
  EXPECT_FALSE(mono.HasBlock());
  LargeByteMatrix none;
  EXPECT_EQ(Dith16(none, 4, 2, mono, form), Dith16Result::NotLocked);
  EXPECT_FALSE(mono.HasBlock());
  // None of the failures above may have touched the grey source.
  EXPECT_EQ(Elements(m), std::vector<std::uint8_t>(8, 255));
}
