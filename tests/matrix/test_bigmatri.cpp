/*
 * Checks the large matrices and the bit array, whose elements live in a block reached through a
 * global memory handle: Init gets the block, Lock makes its address available, and element access
 * is refused without it. Most tests follow one path: build a matrix from a function of column and
 * row, run an operation in place, then lock it and compare each element with the value worked out
 * from the same function. The later part runs the bulk operations over many rectangles under each
 * thread and vector setting and compares them with a 256-entry table built one level at a time.
 * The block size limit is shared state, so the test that lowers it puts it back.
 */
#include "matrix/bigmatri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "matrix/bands.h"
#include "matrix/cpu_features.h"
#include "platform/runtime.h"
#include "vector_paths.h"

namespace {

// A Cols x Rows byte matrix whose element (c, r) holds fill(c, r).
LargeByteMatrix MakeMatrix(std::int32_t cols, std::int32_t rows,
                           const std::function<std::uint8_t(int, int)>& fill) {
  LargeByteMatrix m;
  // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
  // function that returns a matrix.
  EXPECT_TRUE(m.Init(cols, rows));
  // Put returns false while the block is unlocked, so without this lock the matrix would stay all
  // zero.
  MatrixLock lock(m);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m.Put(c, r, fill(c, r));
  return m;
}

// Copies the elements out row by row, so element (c, r) lands at index r * MaxCols + c. The matrix
// comes by non-const reference because it has to be locked for reading.
std::vector<std::uint8_t> Contents(LargeByteMatrix& m) {
  MatrixLock lock(m);
  std::vector<std::uint8_t> v;
  for (int r = 0; r < m.MaxRows; ++r)
    for (int c = 0; c < m.MaxCols; ++c) v.push_back(m.Get(c, r));
  return v;
}

// Every byte value once: element c of a 256 x 1 matrix holds c.
LargeByteMatrix AllLevels() {
  // The column number is the input level, so after a point operation column p shows directly what
  // level p turned into.
  return MakeMatrix(256, 1, [](int c, int) { return static_cast<std::uint8_t>(c); });
}

}  // namespace

// Reads outside the matrix give 0 and writes outside return false, on either side of both
// dimensions.
TEST(LargeMatrix, FreshMatrixReadsZeroAndRefusesOutsideAccess) {
  LargeByteMatrix m;
  ASSERT_TRUE(m.Init(3, 2));
  MatrixLock lock(m);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.Get(c, r), 0);
  EXPECT_EQ(m.Get(3, 0), 0);
  EXPECT_EQ(m.Get(0, 2), 0);
  EXPECT_EQ(m.Get(-1, 0), 0);
  EXPECT_FALSE(m.Put(3, 0, 7));
  EXPECT_FALSE(m.Put(0, -1, 7));
  EXPECT_TRUE(m.Put(2, 1, 9));
  // Rows follow each other without padding: column 2 of row 1 in a matrix 3 wide is at 1 * 3 + 2 =
  // 5, the last of the 6 bytes.
  EXPECT_EQ(m.ArrayAddr[1 * 3 + 2], 9);
  EXPECT_EQ(m.ByteSize(), 6u);
  // Five zeros beside the single 9 show that the refused writes did not land on some other
  // element.
  EXPECT_EQ(std::count(m.ArrayAddr, m.ArrayAddr + 6, 0), 5);
}

// Init alone leaves the address null. Until Lock is called, even element (0, 0) of a valid matrix
// refuses a write and reads as 0.
TEST(LargeMatrix, PutAndGetNeedALockedBlock) {
  LargeByteMatrix m;
  ASSERT_TRUE(m.Init(2, 2));
  EXPECT_EQ(m.ArrayAddr, nullptr);
  EXPECT_FALSE(m.Put(0, 0, 1));
  EXPECT_EQ(m.Get(0, 0), 0);
}

TEST(LargeMatrix, SingleMatrixStoresFloats) {
  LargeSingleMatrix m;
  ASSERT_TRUE(m.Init(4, 3));
  // Sizes are in bytes, not elements: 4 columns * 3 rows * 4 bytes per float = 48.
  EXPECT_EQ(m.ByteSize(), 48u);
  MatrixLock lock(m);
  EXPECT_TRUE(m.Put(3, 2, -1.5f));
  EXPECT_EQ(m.Get(3, 2), -1.5f);
  EXPECT_EQ(m.Get(0, 0), 0.0f);
  EXPECT_EQ(m.Get(4, 2), 0.0f);
  EXPECT_FALSE(m.Put(0, 3, 2.0f));
}

// Each size defeats a different shortcut. Two negative dimensions have a positive product, so each
// must be checked by itself. 65536 x 65537 elements come to 65536 when cut to 32 bits, which would
// look like a modest request.
TEST(LargeMatrix, InitRefusesImpossibleSizes) {
  struct Case {
    std::int32_t cols, rows;
  } cases[] = {{-1, 5}, {5, -1}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {65536, 65537}};
  for (const Case& c : cases) {
    LargeSingleMatrix m;
    EXPECT_FALSE(m.Init(c.cols, c.rows)) << c.cols << " x " << c.rows;
    EXPECT_FALSE(m.HasBlock());
    // The refused dimensions are still recorded, so MaxCols and MaxRows do not tell whether there
    // is a block; HasBlock does.
    EXPECT_EQ(m.MaxCols, c.cols);
    EXPECT_EQ(m.MaxRows, c.rows);
    EXPECT_EQ(m.Lock(), nullptr);
  }
}

TEST(LargeMatrix, InitFailsWhenMemoryIsShort) {
  // The limit outlives this test, so it is saved here and restored on the last line. The checks
  // between are EXPECTs, which carry on after a failure and so always reach that line.
  const std::uint64_t limit = GlobalMaxBlock();
  SetGlobalMaxBlock(1000);
  LargeByteMatrix m;
  // 100 * 11 = 1100 bytes is over the limit of 1000. The 100 * 10 = 1000 bytes further down are
  // exactly at it and must be granted, so the limit is inclusive.
  EXPECT_FALSE(m.Init(100, 11));
  EXPECT_FALSE(m.HasBlock());
  // A bulk operation reports failure when there is no block, unlike one on a matrix with zero
  // columns, which succeeds.
  EXPECT_FALSE(m.Fill(TPixelRect{0, 0, 10, 10}, 1));
  EXPECT_TRUE(m.Init(100, 10));
  SetGlobalMaxBlock(limit);
}

TEST(LargeMatrix, InitAgainReleasesTheOldBlockAndMoveTransfersIt) {
  LargeByteMatrix m;
  ASSERT_TRUE(m.Init(10, 10));
  // The handle is kept past the second Init so that its size can be asked for afterwards; 0 shows
  // that the old block was released and not leaked.
  const HGLOBAL first = m.ArrayHandle;
  ASSERT_TRUE(m.Init(4, 4));
  EXPECT_EQ(GlobalSize(first), 0u);

  LargeByteMatrix n = std::move(m);
  // Reading the moved-from matrix is intended: it must have given up the block, so that one object
  // alone is left to release it.
  EXPECT_FALSE(m.HasBlock());
  EXPECT_TRUE(n.HasBlock());
  EXPECT_EQ(n.MaxCols, 4);
  const HGLOBAL handle = n.ArrayHandle;
  n.Done();
  EXPECT_EQ(GlobalSize(handle), 0u);
  EXPECT_FALSE(n.HasBlock());
}

// Zero columns is a legal size, not an error: Init succeeds and the operations return true with
// nothing to do.
TEST(LargeMatrix, EmptyMatrixIsValid) {
  LargeByteMatrix m;
  ASSERT_TRUE(m.Init(0, 5));
  EXPECT_TRUE(m.Fill(TPixelRect{0, 0, 10, 10}, 3));
  EXPECT_TRUE(m.VertMirror());
  EXPECT_TRUE(m.HorzMirror());
}

TEST(LargeByteMatrix, BulkOperationsUnlockAndKeepTheAddress) {
  LargeByteMatrix m;
  ASSERT_TRUE(m.Init(3, 3));
  // No lock is taken here, since the operation locks the block itself. Afterwards the lock count
  // is back to 0 but the address stays set, which is why Get works below without a MatrixLock.
  EXPECT_TRUE(m.Invert(TPixelRect{0, 0, 2, 2}, 0));
  EXPECT_EQ(GlobalLockCount(m.ArrayHandle), 0);
  EXPECT_NE(m.ArrayAddr, nullptr);
  EXPECT_EQ(m.Get(1, 1), 255);
}

// Planes count from the top bit, so plane 0 tests 0x80 and plane 7 tests 0x01. From plane 8 on the
// mask is empty and every level passes, giving 255. NBits clears low bits instead: 3 turns 255
// into 248 and 9 into 8. XpandGray cuts fractions off: between 100 and 200, level 150 becomes 127.
// The upper limit itself may give 254 or 255 depending on the range, so the expected values pin
// that down as well.
TEST(LargeByteMatrix, PointOperationsGiveTheirTableValues) {
  using Op = std::function<bool(LargeByteMatrix&)>;
  struct Case {
    const char* name;
    Op op;
    // Pairs of input level and expected result; they sample the edges of each operation, not all
    // 256 levels.
    std::vector<std::pair<int, int>> inOut;
  } cases[] = {
      {"Fill 7", [](auto& m) { return m.Fill(TPixelRect{0, 0, 255, 0}, 7); }, {{0, 7}, {7, 7}, {255, 7}}},
      {"Bias -300", [](auto& m) { return m.Bias(TPixelRect{0, 0, 255, 0}, -300); }, {{0, 0}, {255, 0}}},
      {"Bias 300", [](auto& m) { return m.Bias(TPixelRect{0, 0, 255, 0}, 300); }, {{0, 255}, {255, 255}}},
      {"Bias 10", [](auto& m) { return m.Bias(TPixelRect{0, 0, 255, 0}, 10); }, {{5, 15}, {245, 255}, {250, 255}}},
      {"Bias -10", [](auto& m) { return m.Bias(TPixelRect{0, 0, 255, 0}, -10); }, {{5, 0}, {10, 0}, {200, 190}}},
      // The sum wraps in 16 bits before the clamp.
      {"Bias 32767", [](auto& m) { return m.Bias(TPixelRect{0, 0, 255, 0}, 32767); }, {{0, 255}, {1, 0}, {255, 0}}},
      {"Bias -32768", [](auto& m) { return m.Bias(TPixelRect{0, 0, 255, 0}, -32768); }, {{0, 0}, {255, 0}}},
      {"CMin 50", [](auto& m) { return m.CMin(TPixelRect{0, 0, 255, 0}, 50); }, {{10, 50}, {50, 50}, {60, 60}}},
      {"CMax 50", [](auto& m) { return m.CMax(TPixelRect{0, 0, 255, 0}, 50); }, {{10, 10}, {50, 50}, {60, 50}}},
      {"Kodalith 128", [](auto& m) { return m.Kodalith(TPixelRect{0, 0, 255, 0}, 128); },
       {{127, 0}, {128, 128}, {129, 255}}},
      {"Threshold 0", [](auto& m) { return m.Threshold(TPixelRect{0, 0, 255, 0}, 0); }, {{0, 0}, {5, 5}, {255, 255}}},
      {"Threshold 10", [](auto& m) { return m.Threshold(TPixelRect{0, 0, 255, 0}, 10); }, {{9, 0}, {10, 10}}},
      {"Invert 0", [](auto& m) { return m.Invert(TPixelRect{0, 0, 255, 0}, 0); }, {{0, 255}, {200, 55}, {255, 0}}},
      {"Invert 128", [](auto& m) { return m.Invert(TPixelRect{0, 0, 255, 0}, 128); },
       {{127, 127}, {128, 127}, {255, 0}}},
      {"BitPlane 0", [](auto& m) { return m.BitPlane(TPixelRect{0, 0, 255, 0}, 0); }, {{128, 255}, {127, 0}}},
      {"BitPlane 7", [](auto& m) { return m.BitPlane(TPixelRect{0, 0, 255, 0}, 7); }, {{1, 255}, {254, 0}}},
      {"BitPlane 8", [](auto& m) { return m.BitPlane(TPixelRect{0, 0, 255, 0}, 8); }, {{0, 255}, {77, 255}}},
      {"BitPlane 200", [](auto& m) { return m.BitPlane(TPixelRect{0, 0, 255, 0}, 200); }, {{0, 255}, {77, 255}}},
      {"NBits 0", [](auto& m) { return m.NBits(TPixelRect{0, 0, 255, 0}, 0); }, {{77, 77}, {255, 255}}},
      {"NBits 3", [](auto& m) { return m.NBits(TPixelRect{0, 0, 255, 0}, 3); }, {{255, 248}, {7, 0}, {9, 8}}},
      {"NBits 8", [](auto& m) { return m.NBits(TPixelRect{0, 0, 255, 0}, 8); }, {{255, 0}}},
      {"NBits 9", [](auto& m) { return m.NBits(TPixelRect{0, 0, 255, 0}, 9); }, {{255, 0}}},
      {"XpandGray 0 13", [](auto& m) { return m.XpandGray(TPixelRect{0, 0, 255, 0}, 0, 13); },
       {{0, 0}, {12, 235}, {13, 254}, {14, 255}}},
      {"XpandGray 100 200", [](auto& m) { return m.XpandGray(TPixelRect{0, 0, 255, 0}, 100, 200); },
       {{99, 0}, {100, 0}, {150, 127}, {200, 254}, {201, 255}}},
      {"XpandGray 10 20", [](auto& m) { return m.XpandGray(TPixelRect{0, 0, 255, 0}, 10, 20); },
       {{9, 0}, {15, 127}, {20, 255}}},
      {"XpandGray 50 50", [](auto& m) { return m.XpandGray(TPixelRect{0, 0, 255, 0}, 50, 50); },
       {{49, 0}, {50, 255}, {51, 255}}},
  };
  for (const Case& c : cases) {
    // A new matrix for each case, because the operations overwrite their input.
    LargeByteMatrix m = AllLevels();
    ASSERT_TRUE(c.op(m)) << c.name;
    MatrixLock lock(m);
    for (auto [in, out] : c.inOut) EXPECT_EQ(m.Get(in, 0), out) << c.name << ": " << in;
  }
}

TEST(LargeByteMatrix, XpandGrayWholeRangeIsIdentityAndReversedRangeIsTwoLevels) {
  LargeByteMatrix m = AllLevels();
  // Taken before the first call, as the operation works in place and leaves nothing to compare
  // with.
  const std::vector<std::uint8_t> before = Contents(m);
  ASSERT_TRUE(m.XpandGray(TPixelRect{0, 0, 255, 0}, 0, 255));
  EXPECT_EQ(Contents(m), before);

  // This relies on the call before having changed nothing, so column p still holds p. With the
  // limits reversed, the first one alone is the cut: 199 gives 0 and 200 gives 255.
  ASSERT_TRUE(m.XpandGray(TPixelRect{0, 0, 255, 0}, 200, 100));
  MatrixLock lock(m);
  for (int p = 0; p < 256; ++p) EXPECT_EQ(m.Get(p, 0), p < 200 ? 0 : 255) << p;
}

TEST(LargeByteMatrix, RectangleBoundsWhatChangesAndIsCutToTheMatrix) {
  struct Case {
    std::uint16_t firstCol, firstRow, lastCol, lastRow;
    // The part of the rectangle expected to change, last column and row included. A last column
    // and row of -1 match no element, which stands for nothing changed.
    int insideFirstCol, insideFirstRow, insideLastCol, insideLastRow;
  } cases[] = {
      {1, 1, 3, 2, 1, 1, 3, 2},        // inner rectangle
      {0, 0, 4, 3, 0, 0, 4, 3},        // whole matrix
      {3, 2, 100, 100, 3, 2, 4, 3},    // beyond the far corner
      {0, 0, 65535, 65535, 0, 0, 4, 3},
      {3, 0, 2, 3, 0, 0, -1, -1},      // last column below the first: nothing
      {0, 3, 4, 2, 0, 0, -1, -1},      // last row below the first: nothing
      {5, 0, 9, 3, 0, 0, -1, -1},      // wholly outside
  };
  for (const Case& c : cases) {
    LargeByteMatrix m = MakeMatrix(5, 4, [](int, int) { return std::uint8_t{1}; });
    // The result must be true even for rectangles that miss the matrix: having nothing to fill is
    // not a failure.
    ASSERT_TRUE(m.Fill(TPixelRect{c.firstCol, c.firstRow, c.lastCol, c.lastRow}, 9));
    MatrixLock lock(m);
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 5; ++col) {
        const bool inside = col >= c.insideFirstCol && col <= c.insideLastCol &&
                            r >= c.insideFirstRow && r <= c.insideLastRow;
        EXPECT_EQ(m.Get(col, r), inside ? 9 : 1)
            << c.firstCol << "," << c.firstRow << "," << c.lastCol << "," << c.lastRow
            << " at " << col << "," << r;
      }
  }
}

// The word-at-a-time table loop against a plain per-element one, on odd
// widths and offsets that leave every kind of tail.
TEST(LargeByteMatrix, ApplyTableMatchesThePlainLoop) {
  std::uint8_t table[256];
  // The multiplier is odd, so the 256 results are all different, and since i * 36 + 11 is odd no
  // level maps to itself. An element that was skipped, or looked up twice, therefore shows.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const auto fill = [](int c, int r) { return static_cast<std::uint8_t>(c * 7 + r * 13); };
  // Widths just below, at and just above 8, 16 and 64, besides some very short rows.
  for (int cols : {1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 100}) {
    for (int rows : {1, 2, 3}) {
      for (int margin : {0, 1}) {
        // A margin of 1 takes a column off both ends, which leaves nothing at widths 1 and 2.
        if (2 * margin >= cols) continue;
        LargeByteMatrix m = MakeMatrix(cols, rows, fill);
        const int firstCol = margin;
        const int lastCol = cols - 1 - margin;
        ASSERT_TRUE(m.ApplyTable(TPixelRect{firstCol, 0, lastCol, rows - 1}, table));
        MatrixLock lock(m);
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < cols; ++c) {
            const bool inside = c >= firstCol && c <= lastCol;
            EXPECT_EQ(m.Get(c, r), inside ? table[fill(c, r)] : fill(c, r))
                << cols << "x" << rows << " margin " << margin << " at " << c << "," << r;
          }
      }
    }
  }
}

// VertMirror reverses the columns within each row and HorzMirror reverses the order of the rows.
// In the 5 x 3 matrix element (0, 0) becomes 4 under the first and 10 under the second. Odd sizes
// keep their middle column or row in place.
TEST(LargeByteMatrix, MirrorsExchangeColumnsAndRows) {
  for (auto [cols, rows] : {std::pair{1, 1}, {5, 3}, {4, 4}, {9, 2}, {1, 7}, {64, 5}, {131, 4}, {600, 3}}) {
    const auto fill = [cols](int c, int r) { return static_cast<std::uint8_t>(r * cols + c); };
    LargeByteMatrix v = MakeMatrix(cols, rows, fill);
    LargeByteMatrix h = MakeMatrix(cols, rows, fill);
    ASSERT_TRUE(v.VertMirror());
    ASSERT_TRUE(h.HorzMirror());
    MatrixLock lv(v), lh(h);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        EXPECT_EQ(v.Get(c, r), fill(cols - 1 - c, r)) << cols << "x" << rows;
        EXPECT_EQ(h.Get(c, r), fill(c, rows - 1 - r)) << cols << "x" << rows;
      }
  }
}

TEST(LargeByteMatrix, StatsGivesMinMaxAndAverage) {
  std::uint8_t lo, hi;
  long double average;

  LargeByteMatrix m = MakeMatrix(3, 3, [](int c, int) { return c == 1 ? 77 : 1; });
  m.Stats(TPixelRect{1, 1, 1, 1}, lo, hi, average);
  EXPECT_EQ(lo, 77);
  EXPECT_EQ(hi, 77);
  EXPECT_EQ(average, 77);

  // Two rows of 1, 77, 1 add up to 158 over 6 elements, which is 79 / 3. The expected value goes
  // through RoundToReal because the unrounded long double quotient would not compare equal.
  m.Stats(TPixelRect{0, 0, 2, 1}, lo, hi, average);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 77);
  EXPECT_EQ(average, RoundToReal(79.0L / 3));  // held as a real

  // 65536 elements, one more than a 16-bit count can hold.
  LargeByteMatrix ones = MakeMatrix(256, 256, [](int, int) { return std::uint8_t{1}; });
  ones.Stats(TPixelRect{0, 0, 255, 255}, lo, hi, average);
  EXPECT_EQ(average, 1);

  // Cut to the matrix, the count included.
  m.Stats(TPixelRect{1, 0, 500, 500}, lo, hi, average);
  // Columns 1 and 2 of three rows remain: 3 * (77 + 1) / 6 = 39. Dividing by the area of the uncut
  // rectangle would give nearly 0.
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 77);
  EXPECT_EQ(average, 39);
}

TEST(LargeByteMatrix, StatsOverNothingDividesByNothing) {
  std::uint8_t lo = 0, hi = 0;
  // Starts at -1 so that the 0 expected below has to be written by Stats.
  long double average = -1;
  LargeByteMatrix m = MakeMatrix(3, 3, [](int, int) { return std::uint8_t{5}; });
  // The last column lies below the first, so no element is visited: low stays at 255, high at 0,
  // and the average is 0 with no division by a zero count.
  m.Stats(TPixelRect{2, 0, 1, 2}, lo, hi, average);
  EXPECT_EQ(lo, 255);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(average, 0);

  // Never initialized, so there is no block to read; the outcome must be the same as for an empty
  // rectangle.
  LargeByteMatrix none;
  average = -1;
  none.Stats(TPixelRect{0, 0, 2, 2}, lo, hi, average);
  EXPECT_EQ(lo, 255);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(average, 0);
}

// The width is rounded up to whole bytes, so 10 columns take 2 bytes and become 16 usable ones.
// Column 13 of row 1 is in byte 1 * 2 + 13 / 8 = 3 at bit 13 % 8 = 5, and counting from the top
// that is 0x80 >> 5 = 0x04.
TEST(LargeBitArray, RowsAreWholeBytesAndBitsRunFromTheTop) {
  LargeBitArray b;
  ASSERT_TRUE(b.Init(10, 4));
  EXPECT_EQ(b.Bytes_Per_Row, 2);
  EXPECT_EQ(b.MaxCols, 16);
  EXPECT_EQ(b.MaxRows, 4);
  EXPECT_EQ(GlobalSize(b.ArrayHandle), 8u);
  EXPECT_EQ(b.ByteNo(13, 1), 3);
  EXPECT_EQ(b.BitNo(13, 1), 5);
  EXPECT_EQ(b.ByteNo(0, 0), 0);
  EXPECT_EQ(b.ByteNo(15, 3), 7);

  ASSERT_NE(b.Lock(), nullptr);
  EXPECT_TRUE(b.Put(13, 1, true));
  EXPECT_TRUE(b.Put(0, 0, true));
  EXPECT_EQ(b.ArrayAddr[3], 0x04);
  EXPECT_EQ(b.ArrayAddr[0], 0x80);
  EXPECT_TRUE(b.Put(13, 1, false));
  EXPECT_EQ(b.ArrayAddr[3], 0x00);
  b.Unlock();
}

TEST(LargeBitArray, PutRefusesOutsideTheBlock) {
  LargeBitArray b;
  ASSERT_TRUE(b.Init(10, 4));
  EXPECT_FALSE(b.Put(0, 0, true));  // not locked yet
  ASSERT_NE(b.Lock(), nullptr);
  // Column 16 of row 0 would work out to byte 2, which is inside the block but belongs to row 1,
  // so the column has to be checked by itself and not just the byte offset.
  for (auto [col, row] : {std::pair{16, 0}, {0, 4}, {-1, 0}, {0, -1}, {INT32_MAX, INT32_MAX}}) {
    EXPECT_FALSE(b.Put(col, row, true)) << col << "," << row;
  }
  EXPECT_EQ(std::count(b.ArrayAddr, b.ArrayAddr + 8, 0), 8);
  b.Unlock();
}

TEST(LargeBitArray, InitRefusesImpossibleSizes) {
  // INT32_MAX columns cannot be rounded up to a multiple of 8 within 32 signed bits. INT32_MAX - 7
  // is already a multiple of 8, but 100 rows of 268435455 bytes are far more than 32 bits can
  // count.
  for (auto [cols, rows] : {std::pair{-1, 1}, {1, -1}, {INT32_MAX, 1}, {INT32_MAX - 7, 100}}) {
    LargeBitArray b;
    EXPECT_FALSE(b.Init(cols, rows)) << cols << " x " << rows;
    EXPECT_FALSE(b.HasBlock());
  }
}

// ---------------------------------------------------------------------------
// The fast paths against the plain table loops they replace: on an odd-sized
// matrix, over odd rectangles, with one thread and with rows shared between
// two even on a small matrix, with the vector row kernels and without.

namespace {

using TableOf = std::function<void(std::uint8_t (&)[256])>;

// Each bulk operation and the table its plain loop applies.
struct BulkCase {
  const char* name;
  std::function<bool(LargeByteMatrix&, const TPixelRect&)> run;
  // Left empty for XpandGray, whose table the test then obtains from the operation itself.
  TableOf table;
};

// Turns a rule for one level into a function that fills the whole table. The rule is captured by
// value because the result is stored in a BulkCase and called after this function has returned.
TableOf Levelwise(std::function<int(int)> f) {
  return [f](std::uint8_t (&t)[256]) {
    for (int p = 0; p < 256; ++p) t[p] = static_cast<std::uint8_t>(f(p));
  };
}

std::vector<BulkCase> BulkCases() {
  std::vector<BulkCase> cases;
  for (int v : {0, 9, 255}) {
    cases.push_back({"Fill", [v](auto& m, auto& r) { return m.Fill(r, static_cast<std::uint8_t>(v)); },
                     Levelwise([v](int) { return v; })});
  }
  // 32512 is the largest amount that cannot wrap, as 255 + 32512 = 32767. With 32513 level 255
  // wraps to -32768 and is clamped to 0, while level 254 still gives 255.
  for (int a : {-32768, -300, -255, -17, 0, 1, 200, 255, 256, 32512, 32513, 32767}) {
    cases.push_back({"Bias", [a](auto& m, auto& r) { return m.Bias(r, static_cast<std::int16_t>(a)); },
                     Levelwise([a](int p) {
                       return std::clamp<std::int16_t>(static_cast<std::int16_t>(p + a), 0, 255);
                     })});
  }
  for (int l : {0, 1, 77, 128, 254, 255}) {
    const auto level = static_cast<std::uint8_t>(l);
    cases.push_back({"CMin", [level](auto& m, auto& r) { return m.CMin(r, level); },
                     Levelwise([l](int p) { return p < l ? l : p; })});
    cases.push_back({"CMax", [level](auto& m, auto& r) { return m.CMax(r, level); },
                     Levelwise([l](int p) { return p > l ? l : p; })});
    cases.push_back({"Kodalith", [level](auto& m, auto& r) { return m.Kodalith(r, level); },
                     Levelwise([l](int p) { return p > l ? 255 : p < l ? 0 : p; })});
    cases.push_back({"Threshold", [level](auto& m, auto& r) { return m.Threshold(r, level); },
                     Levelwise([l](int p) { return p < l ? 0 : p; })});
    cases.push_back({"Invert", [level](auto& m, auto& r) { return m.Invert(r, level); },
                     Levelwise([l](int p) { return p >= l ? 255 - p : p; })});
    // The upper limit is fixed at 200, so levels 254 and 255 also exercise the reversed range.
    cases.push_back({"XpandGray", [level](auto& m, auto& r) { return m.XpandGray(r, level, 200); }, {}});
  }
  for (int k : {0, 3, 7, 8, 9, 200}) {
    const auto n = static_cast<std::uint8_t>(k);
    cases.push_back({"BitPlane", [n](auto& m, auto& r) { return m.BitPlane(r, n); },
                     Levelwise([k](int p) {
                       // Shifting an int by 32 or more is undefined, so large planes such as 200
                       // get their empty mask without a shift. With a mask of 0 the test on the
                       // next line holds for every level.
                       const int mask = k < 16 ? (0x80 >> k) & 0xFFFF : 0;
                       return (p & mask) == mask ? 255 : 0;
                     })});
    // For k = 3 the mask is 0xFF << 3 cut to a byte, 0xF8. From 8 on no bit is left.
    cases.push_back({"NBits", [n](auto& m, auto& r) { return m.NBits(r, n); },
                     Levelwise([k](int p) { return k < 8 ? p & (0xFF << k) & 0xFF : 0; })});
  }
  return cases;
}

class BulkFastPaths : public ThreadsAndPaths {};

// 131 is 4 * 32 + 3, so whole rows leave a tail after 32-byte steps. Both sizes are odd, which
// gives the mirrors a middle column and row.
constexpr int kCols = 131, kRows = 37;
// The whole matrix, whole rows from row 3 (cut to the matrix: one run per
// band), windows starting past column 0 and running past the matrix, one
// column, one row, nothing, and windows just narrower and just wider than an
// AVX2 vector (the AVX2 paths work such rows through a buffer, or with both
// ends overlapping the body).
const TPixelRect kRects[] = {{0, 0, kCols - 1, kRows - 1}, {0, 3, 500, 20},  {3, 5, 128, 30},
                             {100, 20, 500, 500},          {64, 0, 64, kRows - 1}, {1, 36, 129, 36},
                             {9, 9, 8, 20},                {70, 2, 100, 33},  {97, 0, 129, 10}};

// The start value follows from the position alone, so the tests can recompute any original element
// after the matrix has been overwritten.
std::uint8_t Start(int c, int r) { return static_cast<std::uint8_t>(c * 29 + r * 71 + (c * r) % 5); }

}  // namespace

TEST_P(BulkFastPaths, PointOperationsMatchThePlainTableLoop) {
  for (const BulkCase& bulk : BulkCases()) {
    for (const TPixelRect& rect : kRects) {
      LargeByteMatrix m = MakeMatrix(kCols, kRows, Start);
      ASSERT_TRUE(bulk.run(m, rect));
      // XpandGray keeps its table: the plain loop applies the same table
      // through ApplyTable's reference below.
      std::uint8_t table[256];
      if (bulk.table) {
        bulk.table(table);
      } else {
        // Running the operation on all levels in a single row yields its table. For XpandGray this
        // shows only that rectangle, threads and row position make no difference; its actual
        // values are pinned by the earlier XpandGray tests.
        LargeByteMatrix levels = AllLevels();
        ASSERT_TRUE(bulk.run(levels, TPixelRect{0, 0, 255, 0}));
        MatrixLock lock(levels);
        for (int p = 0; p < 256; ++p) table[p] = levels.Get(p, 0);
      }
      const TClippedRect r = m.Clip(rect);
      MatrixLock lock(m);
      for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kCols; ++col) {
          const bool inside = col >= r.FirstCol && col <= r.LastCol && row >= r.FirstRow && row <= r.LastRow;
          // An ASSERT, so the first wrong element ends the test instead of reporting up to 131 *
          // 37 = 4847 of them.
          ASSERT_EQ(m.Get(col, row), inside ? table[Start(col, row)] : Start(col, row))
              << bulk.name << " rect " << rect.FirstCol << "," << rect.FirstRow << "," << rect.LastCol << ","
              << rect.LastRow << " at " << col << "," << row;
        }
      }
    }
  }
}

TEST_P(BulkFastPaths, TableStatsAndMirrorsMatchThePlainLoops) {
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const TPixelRect& rect : kRects) {
    LargeByteMatrix m = MakeMatrix(kCols, kRows, Start);
    ASSERT_TRUE(m.ApplyTable(rect, table));
    const TClippedRect r = m.Clip(rect);
    // These starting values are also what Stats reports for an empty rectangle, so that case needs
    // no branch here.
    std::uint8_t low = 255, high = 0;
    std::uint64_t sum = 0;
    MatrixLock lock(m);
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kCols; ++col) {
        const bool inside = col >= r.FirstCol && col <= r.LastCol && row >= r.FirstRow && row <= r.LastRow;
        ASSERT_EQ(m.Get(col, row), inside ? table[Start(col, row)] : Start(col, row)) << col << "," << row;
        if (inside) {
          // The figures are gathered from the elements after translation, as Stats below reads the
          // matrix in that state.
          low = std::min(low, m.Get(col, row));
          high = std::max(high, m.Get(col, row));
          sum += m.Get(col, row);
        }
      }
    }
    std::uint8_t gotLow, gotHigh;
    long double average;
    // Called while the MatrixLock above is still held, so Stats must also work on a block that is
    // already locked.
    m.Stats(rect, gotLow, gotHigh, average);
    EXPECT_EQ(gotLow, low);
    EXPECT_EQ(gotHigh, high);
    // The empty case is split off because the count would be 0 in the division.
    EXPECT_EQ(average, r.Empty() ? 0 : RoundToReal(static_cast<long double>(sum) / r.Count()));
  }
  // One row leaves HorzMirror nothing to exchange, two make a single pair, and 37 leave a middle
  // row.
  for (int rows : {1, 2, kRows}) {
    LargeByteMatrix m = MakeMatrix(kCols, rows, Start);
    ASSERT_TRUE(m.VertMirror());
    // Both mirrors in turn amount to a half turn, so one comparison covers the two: element (0, 0)
    // must hold what was at the far corner.
    ASSERT_TRUE(m.HorzMirror());
    MatrixLock lock(m);
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < kCols; ++col)
        ASSERT_EQ(m.Get(col, row), Start(kCols - 1 - col, rows - 1 - row)) << rows << ": " << col << "," << row;
  }
}

// Supplies the parameter values for both TEST_P bodies, which have none of their own, so each runs
// once for every thread and path setting.
INSTANTIATE_TEST_SUITE_P(ThreadsAndVectors, BulkFastPaths, EveryThreadsAndPaths(), ThreadsAndPathsName);
