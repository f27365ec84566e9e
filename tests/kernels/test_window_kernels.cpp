/*
 * Checks operations that combine whole matrices: arithmetic between two images, splitting and
 * joining of 24-bit rows, colour table copies and the YIQ recombination. Most tests give a fast
 * kernel and a plain reference loop the same random input and compare all elements, including
 * those neither should touch. The parameterised tests repeat this for each vector path and thread
 * count. Matrices also appear in several roles at once, where the reference's order of reading and
 * writing defines the right result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kernel_test_util.h"
#include "matrix/cpu_features.h"
#include "kernels/window_kernels.h"
#include "matrix/bands.h"
#include "platform/globalmem.h"
#include "vector_paths.h"

using namespace kernels;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Plain loops, written straight from the description of each operation,
// element by element through Get and Put.

int ReferenceElement(BmpOp op, int a, int b) {
  // Stays 0 for a code outside the list, unlike BmpOpBmp, which then leaves the output alone; the
  // two can only be compared for real operations.
  int v = 0;
  switch (op) {
    case BmpOp::Add: v = a + b; break;
    case BmpOp::Sub: v = a - b; break;
    case BmpOp::Mul: v = a * b; break;
    // Division by zero answers 255, even for 0 / 0.
    case BmpOp::Div: v = b > 0 ? a / b : 255; break;
    case BmpOp::And: v = a & b; break;
    case BmpOp::Or: v = a | b; break;
    case BmpOp::Xor: v = a ^ b; break;
    case BmpOp::Min: v = a < b ? a : b; break;
    case BmpOp::Max: v = a > b ? a : b; break;
    // The sum is an int and cannot wrap: 255 + 254 = 509 gives 254.
    case BmpOp::Ave: v = (a + b) / 2; break;
    case BmpOp::Compare: v = a > b ? a - b : b - a; break;
    case BmpOp::Mask: v = b > 0 ? a : 0; break;
    case BmpOp::Overlay: v = b > 0 ? b : a; break;
  }
  // One clamp at the end serves all operations: Add and Mul can pass 255, and Sub can fall below
  // 0.
  return v > 255 ? 255 : v < 0 ? 0 : v;
}

void ReferenceBmpOpBmp(LargeByteMatrix& first, LargeByteMatrix& second, LargeByteMatrix& output, BmpOp op) {
  // The larger input decides how far the loop runs. It relies on Get answering 0 outside a matrix
  // and on Put ignoring such places. Output elements beyond both inputs keep their old value.
  const int rows = std::max(first.MaxRows, second.MaxRows);
  const int cols = std::max(first.MaxCols, second.MaxCols);
  MatrixLock l1(first), l2(second), l3(output);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int a = first.Get(c, r), b = second.Get(c, r);
      output.Put(c, r, static_cast<std::uint8_t>(ReferenceElement(op, a, b)));
    }
  }
}

void ReferenceDecomp24(LargeByteMatrix& s, LargeByteMatrix& red, LargeByteMatrix& green, LargeByteMatrix& blue) {
  MatrixLock l1(s), l2(red), l3(green), l4(blue);
  // Red's size alone bounds the loop, so a green or blue plane that is larger keeps its remaining
  // elements.
  for (int r = 0; r < red.MaxRows; ++r) {
    for (int c = 0; c < red.MaxCols; ++c) {
      // Bytes lie in the order blue, green, red. All three are read before the first Put, since
      // the source may also be one of the planes; the order of the Puts decides which value stays
      // when two planes are the same matrix.
      const std::uint8_t b = s.Get(3 * c, r), g = s.Get(3 * c + 1, r), rr = s.Get(3 * c + 2, r);
      red.Put(c, r, rr);
      green.Put(c, r, g);
      blue.Put(c, r, b);
    }
  }
}

void ReferenceComb24(LargeByteMatrix& red, LargeByteMatrix& green, LargeByteMatrix& blue, LargeByteMatrix& out) {
  MatrixLock l1(red), l2(green), l3(blue), l4(out);
  for (int r = 0; r < red.MaxRows; ++r) {
    for (int c = 0; c < red.MaxCols; ++c) {
      // Again all reads come first, because the output may be one of the planes. Bytes of an
      // output row past three times red's width are not written.
      const std::uint8_t rr = red.Get(c, r), g = green.Get(c, r), b = blue.Get(c, r);
      out.Put(3 * c, r, b);
      out.Put(3 * c + 1, r, g);
      out.Put(3 * c + 2, r, rr);
    }
  }
}

int Clamp(int v) { return v > 255 ? 255 : v < 0 ? 0 : v; }

void ReferenceYIQ(LargeByteMatrix& y, LargeByteMatrix& i, LargeByteMatrix& q, LargeByteMatrix& out,
                  const std::vector<RGBQUAD>& table, int tableSize) {
  // Only the first tableSize entries take part, and no more than the table has.
  const std::vector<RGBQUAD> used(table.begin(), table.begin() + std::min<std::size_t>(tableSize, table.size()));
  MatrixLock l1(y), l2(i), l3(q), l4(out);
  for (int r = 0; r < y.MaxRows; ++r) {
    for (int c = 0; c < y.MaxCols; ++c) {
      const std::int32_t yv = y.Get(c, r), iv = i.Get(c, r), qv = q.Get(c, r);
      // Maps 0..255 to -1530..1530, ten times a component of -153..153. The middle value 127 gives
      // -6, not 0, so there is no input that stands for exactly no chrominance.
      const std::int32_t I = 12 * iv - 1530, Q = 12 * qv - 1530;
      const int R = Clamp((10000 * yv + 956 * I + 620 * Q) / 10000);
      const int G = Clamp((10000 * yv - 272 * I - 647 * Q) / 10000);
      const int B = Clamp((10000 * yv - 1108 * I + 1705 * Q) / 10000);
      // The index has to fit a byte, so callers must not ask for more than 256 entries.
      out.Put(c, r, static_cast<std::uint8_t>(NearestPaletteIndex(used, R, G, B)));
    }
  }
}

// ---------------------------------------------------------------------------

constexpr BmpOp kOps[] = {BmpOp::Add, BmpOp::Sub,     BmpOp::Mul,  BmpOp::Div,    BmpOp::And,
                          BmpOp::Or,  BmpOp::Xor,     BmpOp::Min,  BmpOp::Max,    BmpOp::Ave,
                          BmpOp::Compare, BmpOp::Mask, BmpOp::Overlay};

// The number is the enumerator's value, enough to find the operation from a failure message.
std::string OpName(BmpOp op) { return "op " + std::to_string(static_cast<int>(op)); }

void RandomImage(LargeByteMatrix& m, int cols, int rows, Lcg& rng) {
  // Zeros and ones are frequent, so that division, mask and overlay meet them.
  MakeImage(m, cols, rows, [&](int, int) {
    // The lowest three bits pick the case, so 0 and 1 each come up about once in eight; shifting
    // by 8 keeps those bits out of the pixel value.
    const std::uint32_t v = rng.Next();
    return (v & 7) == 0 ? 0 : (v & 7) == 1 ? 1 : v >> 8;
  });
}

void Copy(LargeByteMatrix& from, LargeByteMatrix& to) {
  // Elements lists the matrix row by row without padding, hence the index r * MaxCols + c.
  const Bytes e = Elements(from);
  MakeImage(to, from.MaxCols, from.MaxRows, [&](int c, int r) { return e[r * from.MaxCols + c]; });
}

struct Size {
  int cols, rows;
};

// Each test runs on every vector path, with one thread and with two; two
// threads share the rows of any image, however small.
class WindowPaths : public ThreadsAndPaths {};
// Only the TEST_P cases run once per combination; the plain TEST cases in between run once.
INSTANTIATE_TEST_SUITE_P(Windows, WindowPaths, EveryThreadsAndPaths(), ThreadsAndPathsName);

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic between windows

TEST_P(WindowPaths, ArithmeticExamples) {
  struct Case {
    BmpOp op;
    int a, b, out;
  };
  const Case cases[] = {
      {BmpOp::Add, 200, 100, 255},   {BmpOp::Sub, 50, 80, 0},       {BmpOp::Mul, 2, 100, 200},
      {BmpOp::Mul, 200, 200, 255},   {BmpOp::Mul, 16, 16, 255},     {BmpOp::Div, 255, 2, 127},
      {BmpOp::Div, 7, 0, 255},       {BmpOp::Div, 0, 0, 255},       {BmpOp::Div, 200, 1, 200},
      {BmpOp::Ave, 255, 254, 254},   {BmpOp::Compare, 10, 250, 240}, {BmpOp::Mask, 90, 0, 0},
      {BmpOp::Mask, 90, 1, 90},      {BmpOp::Overlay, 90, 0, 90},   {BmpOp::Overlay, 90, 3, 3},
      {BmpOp::And, 0xF0, 0x3C, 0x30}, {BmpOp::Or, 0xF0, 0x3C, 0xFC}, {BmpOp::Xor, 0xF0, 0x3C, 0xCC},
      {BmpOp::Min, 7, 9, 7},         {BmpOp::Max, 7, 9, 9},
  };
  // One element, and a row long enough for whole vectors and a tail.
  for (const Size size : {Size{1, 1}, Size{131, 2}}) {
    for (const Case& k : cases) {
      LargeByteMatrix a, b, out;
      MakeImage(a, size.cols, size.rows, [&](int, int) { return k.a; });
      MakeImage(b, size.cols, size.rows, [&](int, int) { return k.b; });
      // No case expects 77, so an element the kernel skipped would show up.
      MakeImage(out, size.cols, size.rows, [](int, int) { return 77; });
      ASSERT_TRUE(BmpOpBmp(a, b, out, k.op));
      EXPECT_EQ(Elements(out), Bytes(size.cols * size.rows, k.out))
          << OpName(k.op) << " " << k.a << ", " << k.b << " in " << size.cols << " x " << size.rows;
    }
  }
}

// All 65536 pairs are covered, so any slip in a vector formula, such as rounding in Div or
// saturation in Mul, is found without relying on random values.
TEST_P(WindowPaths, EveryPairOfBytesMatchesTheFormula) {
  // first(c, r) = c and second(c, r) = r: every pair once.
  LargeByteMatrix a, b;
  MakeImage(a, 256, 256, [](int c, int) { return c; });
  MakeImage(b, 256, 256, [](int, int r) { return r; });
  for (const BmpOp op : kOps) {
    LargeByteMatrix out;
    ASSERT_TRUE(out.Init(256, 256));
    ASSERT_TRUE(BmpOpBmp(a, b, out, op));
    const Bytes got = Elements(out);
    for (int r = 0; r < 256; ++r) {
      for (int c = 0; c < 256; ++c) {
        // ASSERT stops at the first wrong pair instead of reporting thousands.
        ASSERT_EQ(got[r * 256 + c], ReferenceElement(op, c, r)) << OpName(op) << " a " << c << " b " << r;
      }
    }
  }
}

TEST_P(WindowPaths, MatchesThePlainLoopOnAnySizes) {
  // first, second, output
  const Size cases[][3] = {
      {{1, 1}, {1, 1}, {1, 1}},       {{2, 2}, {2, 2}, {2, 2}},     {{3, 1}, {1, 3}, {3, 3}},
      {{3, 1}, {3, 1}, {1, 1}},       {{1, 1}, {5, 4}, {2, 7}},     {{101, 7}, {67, 9}, {80, 5}},
      {{100, 50}, {60, 80}, {100, 80}}, {{60, 80}, {100, 50}, {130, 90}}, {{199, 3}, {200, 4}, {301, 2}},
      {{64, 2}, {129, 3}, {193, 3}},  {{0, 0}, {7, 3}, {7, 3}},     {{7, 3}, {7, 3}, {0, 0}},
      {{31, 3}, {33, 3}, {95, 2}},    {{97, 4}, {40, 4}, {97, 4}},  {{33, 5}, {127, 5}, {127, 5}},
  };
  // A fixed seed makes a failure repeatable.
  Lcg rng{7};
  for (const auto& sizes : cases) {
    LargeByteMatrix a, b, start;
    RandomImage(a, sizes[0].cols, sizes[0].rows, rng);
    RandomImage(b, sizes[1].cols, sizes[1].rows, rng);
    RandomImage(start, sizes[2].cols, sizes[2].rows, rng);
    for (const BmpOp op : kOps) {
      // Both outputs start with the same random content, so elements that should be left alone are
      // compared too. With inputs of 1 x 1 and 5 x 4 and an output of 2 x 7, rows 4 to 6 must keep
      // what they held.
      LargeByteMatrix fast, slow;
      Copy(start, fast);
      Copy(start, slow);
      ASSERT_TRUE(BmpOpBmp(a, b, fast, op));
      ReferenceBmpOpBmp(a, b, slow, op);
      EXPECT_EQ(Elements(fast), Elements(slow))
          << OpName(op) << " sizes " << sizes[0].cols << "x" << sizes[0].rows << ", " << sizes[1].cols << "x"
          << sizes[1].rows << " -> " << sizes[2].cols << "x" << sizes[2].rows;
      EXPECT_EQ(fast.MaxCols, sizes[2].cols);
      EXPECT_EQ(fast.MaxRows, sizes[2].rows);
    }
  }
}

namespace {

// Random bytes, a fifth of them 0 or 1, and all of a matrix's bytes: filled
// and compared through the block itself, as element by element would take
// long on large matrices.
void RandomBlock(LargeByteMatrix& m, int cols, int rows, std::uint32_t seed) {
  // ASSERT needs a function that returns void. It leaves only this helper, not the test that
  // called it.
  ASSERT_TRUE(m.Init(cols, rows));
  Lcg rng{seed};
  std::uint8_t* p = m.Lock();
  // The block holds its rows one after another without gaps, so cols * rows bytes are all there
  // is. The cast makes the product a size_t before it is compared.
  for (std::size_t k = 0; k < static_cast<std::size_t>(cols) * rows; ++k) {
    p[k] = static_cast<std::uint8_t>(rng.Next() % 5 == 0 ? rng.Next() % 2 : rng.Next());
  }
  m.Unlock();
}

Bytes Block(LargeByteMatrix& m) {
  const std::uint8_t* p = m.Lock();
  // The bytes are copied while the lock is held, as the pointer must not be used after Unlock.
  Bytes out(p, p + static_cast<std::size_t>(m.MaxCols) * m.MaxRows);
  m.Unlock();
  return out;
}

}  // namespace

TEST_P(WindowPaths, LargeOutputsMatchThePlainLoop) {
  // Outputs of 8 MiB and more are written past the caches; an odd width puts
  // each row at a different alignment.
  LargeByteMatrix a, b;
  // 4097 x 2049 is 8,394,753 bytes, just over 8 MiB. The second input is narrower and taller than
  // the output, so columns from 4000 on read as zero and its rows from 2049 on have nowhere to go.
  RandomBlock(a, 4097, 2049, 13);
  RandomBlock(b, 4000, 2060, 14);
  for (const BmpOp op : {BmpOp::Add, BmpOp::Div, BmpOp::Mul, BmpOp::Overlay}) {
    LargeByteMatrix fast, slow;
    RandomBlock(fast, 4097, 2049, 15);
    RandomBlock(slow, 4097, 2049, 15);
    ASSERT_TRUE(BmpOpBmp(a, b, fast, op));
    ReferenceBmpOpBmp(a, b, slow, op);
    // Compared as a bool, since EXPECT_EQ would try to print millions of bytes on failure.
    EXPECT_TRUE(Block(fast) == Block(slow)) << OpName(op);
  }
}

TEST_P(WindowPaths, OneMatrixInSeveralRoles) {
  // Which of first, second and output are the same matrix (0 = x, 1 = y).
  const int roles[][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
  for (const Size size : {Size{1, 1}, Size{2, 2}, Size{3, 1}, Size{131, 5}}) {
    for (const auto& role : roles) {
      for (const BmpOp op : kOps) {
        // Seeded again for each combination, so all operations and roles see the same images.
        Lcg rng{99};
        LargeByteMatrix x, y, xs, ys;
        RandomImage(x, size.cols, size.rows, rng);
        RandomImage(y, size.cols, size.rows, rng);
        Copy(x, xs);
        Copy(y, ys);
        LargeByteMatrix* fast[] = {&x, &y};
        LargeByteMatrix* slow[] = {&xs, &ys};
        ASSERT_TRUE(BmpOpBmp(*fast[role[0]], *fast[role[1]], *fast[role[2]], op));
        ReferenceBmpOpBmp(*slow[role[0]], *slow[role[1]], *slow[role[2]], op);
        // Both matrices are compared, which also shows that one used only as input is left
        // unchanged.
        EXPECT_EQ(Elements(x), Elements(xs)) << OpName(op) << " roles " << role[0] << role[1] << role[2];
        EXPECT_EQ(Elements(y), Elements(ys)) << OpName(op) << " roles " << role[0] << role[1] << role[2];
        // One matrix may be locked up to three times in a call; each lock must be given back.
        EXPECT_EQ(GlobalLockCount(x.ArrayHandle), 0);
      }
    }
  }
}

TEST_P(WindowPaths, InputsOfDifferentSizesReadZeroOutside) {
  LargeByteMatrix a, b, out;
  // The first input holds 1..100 and the second 101..200, so a result tells which of them it came
  // from, and 0 means neither.
  MakeImage(a, 100, 50, [](int c, int r) { return 1 + (c + r) % 100; });
  MakeImage(b, 60, 80, [](int c, int r) { return 101 + (c * 3 + r) % 100; });
  ASSERT_TRUE(out.Init(100, 80));
  ASSERT_TRUE(BmpOpBmp(a, b, out, BmpOp::Overlay));
  // Overlay shows b where it is non-zero, a elsewhere, 0 where neither is.
  for (int r = 0; r < 80; ++r) {
    for (int c = 0; c < 100; ++c) {
      const int want = c < 60 ? 101 + (c * 3 + r) % 100 : r < 50 ? 1 + (c + r) % 100 : 0;
      ASSERT_EQ(At(out, c, r), want) << c << ", " << r;
    }
  }
  ASSERT_TRUE(BmpOpBmp(a, b, out, BmpOp::Sub));
  EXPECT_EQ(At(out, 99, 49), 1 + (99 + 49) % 100);  // a - 0
  EXPECT_EQ(At(out, 10, 79), 0);                    // 0 - b
  EXPECT_EQ(At(out, 99, 79), 0);
}

TEST_P(WindowPaths, SmallerOutputKeepsItsSize) {
  LargeByteMatrix a, b, out;
  // Rows step by 10, so the output shows that rows are matched by their number: its second row
  // starts at 11, not at the fifth element of the input's first row.
  MakeImage(a, 9, 9, [](int c, int r) { return c + 10 * r; });
  MakeImage(b, 9, 9, [](int, int) { return 1; });
  ASSERT_TRUE(out.Init(4, 3));
  ASSERT_TRUE(BmpOpBmp(a, b, out, BmpOp::Add));
  EXPECT_EQ(out.MaxCols, 4);
  EXPECT_EQ(out.MaxRows, 3);
  EXPECT_EQ(out.ByteSize(), 12u);
  EXPECT_EQ(Elements(out), (Bytes{1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}));
}

// The output is also both inputs. A kernel that read an element again after writing it, or let
// vectors overlap at the end of the 257-wide rows, has to get 0 all the same.
TEST_P(WindowPaths, SameWindowSubtractedFromItselfIsBlack) {
  LargeByteMatrix m;
  Lcg rng{5};
  MakeImage(m, 257, 31, [&](int, int) { return rng.Next(); });
  ASSERT_TRUE(BmpOpBmp(m, m, m, BmpOp::Sub));
  EXPECT_EQ(Elements(m), Bytes(257 * 31, 0));
  EXPECT_EQ(GlobalLockCount(m.ArrayHandle), 0);
}

TEST(BmpOpBmp, UnlockableMatrixChangesNothing) {
  LargeByteMatrix a, none, out;
  MakeImage(a, 4, 4, [](int, int) { return 9; });
  MakeImage(out, 4, 4, [](int, int) { return 3; });
  // The missing matrix is tried in each position. The output must stay as it was, and locks
  // already taken on the other matrices must be released before the call answers false.
  EXPECT_FALSE(BmpOpBmp(a, none, out, BmpOp::Add));
  EXPECT_FALSE(BmpOpBmp(none, a, out, BmpOp::Add));
  EXPECT_FALSE(BmpOpBmp(a, a, none, BmpOp::Add));
  EXPECT_EQ(Elements(out), Bytes(16, 3));
  EXPECT_EQ(GlobalLockCount(a.ArrayHandle), 0);
  EXPECT_EQ(GlobalLockCount(out.ArrayHandle), 0);
}

TEST(BmpOpBmp, UnknownCodeChangesNothing) {
  LargeByteMatrix a, out;
  MakeImage(a, 3, 3, [](int, int) { return 9; });
  MakeImage(out, 3, 3, [](int, int) { return 3; });
  // Codes 0 and 14 name no operation. The answer is still true, as it only reports whether the
  // matrices could be locked.
  EXPECT_TRUE(BmpOpBmp(a, a, out, static_cast<BmpOp>(14)));
  EXPECT_TRUE(BmpOpBmp(a, a, out, static_cast<BmpOp>(0)));
  EXPECT_EQ(Elements(out), Bytes(9, 3));
}

// ---------------------------------------------------------------------------
// Colour tables

TEST(CopyColourTable, SixteenEntriesIntoTwoHundredFiftySix) {
  std::vector<RGBQUAD> source(16), destination(256);
  // The reserved byte 55 differs from the destination's 7, so the check below shows that only the
  // three colours are copied.
  for (int k = 0; k < 16; ++k) source[k] = {static_cast<std::uint8_t>(k), 100, 200, 55};
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    destination[k] = {v, v, v, 7};
  }
  const std::vector<RGBQUAD> before = destination;
  CopyColourTable(source, destination, 256);
  for (int k = 0; k < 256; ++k) {
    const RGBQUAD& want = k < 16 ? source[k] : before[k];
    EXPECT_EQ(destination[k].rgbBlue, want.rgbBlue) << k;
    EXPECT_EQ(destination[k].rgbGreen, want.rgbGreen) << k;
    EXPECT_EQ(destination[k].rgbRed, want.rgbRed) << k;
    EXPECT_EQ(destination[k].rgbReserved, 7) << k;
  }
}

TEST(CopyColourTable, NeverBeyondEitherTable) {
  std::vector<RGBQUAD> source(8, RGBQUAD{1, 2, 3, 4}), destination(4);
  // The count is cut to the shorter table: 300 asked, 8 in the source, 4 in the destination, so 4
  // are copied.
  CopyColourTable(source, destination, 300);  // more than the destination holds
  ASSERT_EQ(destination.size(), 4u);
  for (const RGBQUAD& e : destination) EXPECT_EQ(e.rgbRed, 3);
  std::vector<RGBQUAD> three(3);
  CopyColourTable(source, three, 2);  // only the first two asked for
  EXPECT_EQ(three[1].rgbGreen, 2);
  EXPECT_EQ(three[2].rgbGreen, 0);
  std::vector<RGBQUAD> none;
  CopyColourTable(none, three, 3);  // a 24-bit window gives nothing
  CopyColourTable(source, none, 3);  // and takes nothing
  EXPECT_TRUE(none.empty());
  // A negative count copies nothing; the third entry still has its initial 0 where the source has
  // 2.
  CopyColourTable(source, three, -1);
  EXPECT_EQ(three[2].rgbGreen, 0);
}

// ---------------------------------------------------------------------------
// Colour planes

TEST_P(WindowPaths, SplitOf101PixelsWide) {
  // A 24-bit row of 101 pixels takes 304 bytes, the last one padding.
  LargeByteMatrix source, red, green, blue;
  // 3 * 101 = 303, so byte 303 is the padding. Its values of 248 to 250 make it easy to recognise
  // where it ends up.
  MakeImage(source, 304, 3, [](int c, int r) { return c == 303 ? 250 - r : (c * 7 + r) % 251; });
  for (LargeByteMatrix* plane : {&red, &green, &blue}) ASSERT_TRUE(plane->Init(104, 3));
  std::vector<int> rowsSeen;
  // The callback's answer has no effect: it returns false from the first row on and all three rows
  // are still split.
  ASSERT_TRUE(Decomp24(source, red, green, blue, [&](std::int32_t r) {
    rowsSeen.push_back(r);
    return false;  // not consulted
  }));
  EXPECT_EQ(rowsSeen, (std::vector<int>{0, 1, 2}));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 101; ++c) {
      ASSERT_EQ(At(blue, c, r), (3 * c * 7 + r) % 251) << c;
      ASSERT_EQ(At(green, c, r), ((3 * c + 1) * 7 + r) % 251) << c;
      ASSERT_EQ(At(red, c, r), ((3 * c + 2) * 7 + r) % 251) << c;
    }
    // Column 101 of blue is the row's padding byte; the rest lies outside.
    EXPECT_EQ(At(blue, 101, r), 250 - r);
    // Pixel 101 would take bytes 303 to 305, but the row ends at 303. Only blue finds a byte
    // there; green and red read 0, as do all planes from column 102 on.
    for (int c = 101; c < 104; ++c) {
      EXPECT_EQ(At(red, c, r), 0);
      EXPECT_EQ(At(green, c, r), 0);
      if (c > 101) {
        EXPECT_EQ(At(blue, c, r), 0);
      }
    }
  }
}

TEST_P(WindowPaths, SplitThenJoinGivesTheSameBytes) {
  // More rows than one step of progress: each row is told once, in order, on
  // the calling thread, whichever thread works it.
  for (const Size size : {Size{4, 1}, Size{64, 3}, Size{100, 7}, Size{200, 2}, Size{36, 150}}) {
    // A width that is a multiple of 4 has no row padding.
    LargeByteMatrix source, red, green, blue, joined;
    Lcg rng{3};
    MakeImage(source, 3 * size.cols, size.rows, [&](int, int) { return rng.Next(); });
    for (LargeByteMatrix* plane : {&red, &green, &blue}) ASSERT_TRUE(plane->Init(size.cols, size.rows));
    std::vector<int> rows(size.rows);
    for (int r = 0; r < size.rows; ++r) rows[r] = r;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> told;
    const auto tell = [&](std::int32_t r) {
      // Worker threads may do the rows, but the callback runs on the caller's thread, so it can
      // add to the vector without a lock.
      EXPECT_EQ(std::this_thread::get_id(), caller);
      told.push_back(r);
      return true;
    };
    ASSERT_TRUE(Decomp24(source, red, green, blue, tell));
    EXPECT_EQ(told, rows);
    ASSERT_TRUE(joined.Init(3 * size.cols, size.rows));
    // Emptied so that the join's reports are counted on their own.
    told.clear();
    ASSERT_TRUE(Comb24(red, green, blue, joined, tell));
    EXPECT_EQ(told, rows);
    // The join output is not filled beforehand. The bytes agree because its width is exactly three
    // times the planes', which leaves no byte unwritten.
    EXPECT_EQ(Elements(joined), Elements(source)) << size.cols;
  }
}

TEST_P(WindowPaths, SplitAndJoinMatchThePlainLoopOnAnySizes) {
  // source, red, green, blue (for the join: red, green, blue, output)
  const Size cases[][4] = {
      {{3, 1}, {1, 1}, {1, 1}, {1, 1}},       {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
      {{6, 2}, {2, 2}, {2, 2}, {2, 2}},       {{3, 1}, {3, 1}, {3, 1}, {3, 1}},
      {{304, 5}, {104, 5}, {104, 5}, {104, 5}}, {{192, 3}, {64, 3}, {64, 3}, {64, 3}},
      {{200, 4}, {70, 6}, {60, 3}, {71, 4}},  {{500, 2}, {130, 3}, {200, 1}, {129, 3}},
      {{7, 9}, {9, 7}, {4, 8}, {10, 2}},      {{0, 0}, {5, 2}, {5, 2}, {5, 2}},
      {{389, 3}, {131, 3}, {131, 3}, {131, 3}}, {{285, 3}, {95, 3}, {95, 3}, {95, 3}},
      {{99, 2}, {33, 2}, {33, 2}, {33, 2}},   {{96, 4}, {63, 4}, {31, 4}, {40, 4}},
  };
  Lcg rng{11};
  for (const auto& sizes : cases) {
    LargeByteMatrix m[4], slow[4];
    for (int k = 0; k < 4; ++k) {
      // Matrix 0 is the 24-bit image and 1 to 3 are the planes. In the case with 200 source bytes
      // and a red plane 70 wide, pixel 66 takes bytes 198 to 200: blue and green exist, red lies
      // outside and reads 0.
      RandomImage(m[k], sizes[k].cols, sizes[k].rows, rng);
      Copy(m[k], slow[k]);
    }
    ASSERT_TRUE(Decomp24(m[0], m[1], m[2], m[3]));
    ReferenceDecomp24(slow[0], slow[1], slow[2], slow[3]);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(Elements(m[k]), Elements(slow[k])) << "split, plane " << k;

    // Join into the source's shape: the output rows may be short or long.
    ASSERT_TRUE(Comb24(m[1], m[2], m[3], m[0]));
    ReferenceComb24(slow[1], slow[2], slow[3], slow[0]);
    EXPECT_EQ(Elements(m[0]), Elements(slow[0])) << "join " << sizes[0].cols << "x" << sizes[0].rows;
  }
}

TEST_P(WindowPaths, LargeSplitAndJoinMatchThePlainLoop) {
  // Planes of 8 MiB and more are written past the caches, and so is a joined
  // image of as many bytes: odd widths put each row at a different alignment;
  // a blue plane one column wider starts its lines at other pixels than red's.
  for (const int blueCols : {1399, 1400}) {
    // Three planes of 1399 x 2000 hold 8,394,000 bytes together and the joined image of 4199 x
    // 2000 holds 8,398,000, both only just above 8 MiB; smaller sizes would no longer reach that
    // path.
    LargeByteMatrix source, fast[3], slow[3];
    RandomBlock(source, 3 * 1399 + 2, 2000, 31);
    for (int k = 0; k < 3; ++k) {
      // Equal seeds give both sides the same start. That matters when blue is 1400 wide: its last
      // column lies beyond red's width and must not change.
      RandomBlock(fast[k], k == 2 ? blueCols : 1399, 2000, 32 + k);
      RandomBlock(slow[k], k == 2 ? blueCols : 1399, 2000, 32 + k);
    }
    ASSERT_TRUE(Decomp24(source, fast[0], fast[1], fast[2]));
    ReferenceDecomp24(source, slow[0], slow[1], slow[2]);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(Block(fast[k]) == Block(slow[k])) << "split, plane " << k;

    LargeByteMatrix joined, expected;
    // The last two bytes of each row belong to no pixel, so they must come through the join as
    // they were.
    RandomBlock(joined, 3 * 1399 + 2, 2000, 35);
    RandomBlock(expected, 3 * 1399 + 2, 2000, 35);
    ASSERT_TRUE(Comb24(fast[0], fast[1], fast[2], joined));
    ReferenceComb24(slow[0], slow[1], slow[2], expected);
    EXPECT_TRUE(Block(joined) == Block(expected)) << "join, blue " << blueCols << " wide";
  }
}

TEST_P(WindowPaths, SplitAndJoinWithOneMatrixInSeveralRoles) {
  for (const Size size : {Size{1, 1}, Size{2, 2}, Size{3, 1}, Size{131, 3}}) {
    // Roles, by matrix 0..2: source, red, green, blue / red, green, blue, output.
    const int roles[][4] = {{0, 0, 1, 2}, {0, 1, 0, 2}, {0, 1, 2, 0}, {0, 0, 0, 0}, {1, 0, 0, 2}, {0, 1, 1, 1}};
    // The order of the work matters here. In a join with roles 0, 1, 1, 1 pixel 0 writes bytes 0
    // to 2 of matrix 1, which pixels 1 and 2 then read as their green and blue. In a split with
    // the same roles all planes are one matrix, and blue stays because it is put last.
    for (const auto& role : roles) {
      for (const bool join : {false, true}) {
        Lcg rng{21};
        LargeByteMatrix fast[3], slow[3];
        for (int k = 0; k < 3; ++k) {
          // Matrix 0 is three times as wide, so that it can serve as the 24-bit image. In other
          // roles the sizes do not fit each other, and reads outside a matrix give 0.
          RandomImage(fast[k], k == 0 ? 3 * size.cols : size.cols, size.rows, rng);
          Copy(fast[k], slow[k]);
        }
        if (join) {
          ASSERT_TRUE(Comb24(fast[role[0]], fast[role[1]], fast[role[2]], fast[role[3]]));
          ReferenceComb24(slow[role[0]], slow[role[1]], slow[role[2]], slow[role[3]]);
        } else {
          ASSERT_TRUE(Decomp24(fast[role[0]], fast[role[1]], fast[role[2]], fast[role[3]]));
          ReferenceDecomp24(slow[role[0]], slow[role[1]], slow[role[2]], slow[role[3]]);
        }
        // All three matrices are compared, so that writing to one that is only an input is
        // noticed.
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(Elements(fast[k]), Elements(slow[k]))
              << (join ? "join" : "split") << " roles " << role[0] << role[1] << role[2] << role[3] << " matrix "
              << k << " width " << size.cols;
          EXPECT_EQ(GlobalLockCount(fast[k].ArrayHandle), 0);
        }
      }
    }
  }
}

TEST(ColourPlanes, UnlockableMatrixAnswersFalse) {
  LargeByteMatrix a, b, c, none;
  MakeImage(a, 6, 2, [](int, int) { return 1; });
  MakeImage(b, 2, 2, [](int, int) { return 2; });
  MakeImage(c, 2, 2, [](int, int) { return 3; });
  // The last matrix is the one that fails, so the planes before it must not have been written by
  // then; b, the red plane here, is checked below.
  EXPECT_FALSE(Decomp24(a, b, c, none));
  EXPECT_FALSE(Decomp24(none, a, b, c));
  EXPECT_FALSE(Comb24(b, c, none, a));
  EXPECT_FALSE(Comb24(b, c, c, none));
  EXPECT_EQ(Elements(a), Bytes(12, 1));
  EXPECT_EQ(Elements(b), Bytes(4, 2));
  EXPECT_EQ(GlobalLockCount(a.ArrayHandle), 0);
}

// ---------------------------------------------------------------------------
// Nearest entries and the YIQ recombination

TEST(NearestPaletteIndex, LeastSquaredDistanceFirstOfEquals) {
  const std::vector<RGBQUAD> table = {
      {0, 0, 0, 0}, {10, 10, 10, 0}, {20, 0, 0, 0}, {0, 0, 20, 0}, {10, 10, 10, 9},
  };  // blue, green, red, reserved
  EXPECT_EQ(NearestPaletteIndex(table, 0, 0, 0), 0);
  // The entries are written blue first, but the arguments are red, green, blue. The distance to
  // entry 1 is 1 + 1 + 1 = 3.
  EXPECT_EQ(NearestPaletteIndex(table, 9, 9, 11), 1);   // entry 4 is the same colour, later
  EXPECT_EQ(NearestPaletteIndex(table, 0, 0, 10), 0);  // entries 0 and 2 both at 100: the first
  EXPECT_EQ(NearestPaletteIndex(table, 0, 0, 18), 2);   // red 0, green 0, blue 18
  EXPECT_EQ(NearestPaletteIndex(table, 19, 0, 0), 3);
  // An empty table answers 0, so the result need not be a valid index.
  EXPECT_EQ(NearestPaletteIndex({}, 5, 5, 5), 0);
}

namespace {

// Entry k = k in one channel and 0 in the others: the nearest entry of any
// colour is that channel's value.
std::vector<RGBQUAD> Ramp(int channel) {
  // The channels not set are 0 in each entry, so they add the same amount to each distance and do
  // not affect which entry is nearest.
  std::vector<RGBQUAD> t(256);
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    if (channel == 0) t[k].rgbRed = v;
    if (channel == 1) t[k].rgbGreen = v;
    if (channel == 2) t[k].rgbBlue = v;
  }
  return t;
}

std::vector<RGBQUAD> Grey() {
  std::vector<RGBQUAD> t(256);
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    t[k] = {v, v, v, 0};
  }
  return t;
}

// Random colours with repeats, so that ties occur.
std::vector<RGBQUAD> RandomColours(int n, std::uint32_t seed) {
  Lcg rng{seed};
  std::vector<RGBQUAD> t(n);
  for (int k = 0; k < n; ++k) {
    // The first five entries are drawn freely, so there is something to repeat; later ones copy an
    // entry with a lower index about once in five. Of two equal entries the lower index must win.
    if (k > 4 && rng.Next() % 5 == 0) {
      t[k] = t[rng.Next() % k];
    } else {
      t[k] = {static_cast<std::uint8_t>(rng.Next()), static_cast<std::uint8_t>(rng.Next()),
              static_cast<std::uint8_t>(rng.Next()), 0};
    }
  }
  return t;
}

// The (R, G, B) that y, i, q stand for, read through three ramp palettes.
std::vector<int> Colour(int y, int i, int q) {
  std::vector<int> rgb;
  for (int channel = 0; channel < 3; ++channel) {
    LargeByteMatrix ym, im, qm, out;
    MakeImage(ym, 1, 1, [&](int, int) { return y; });
    MakeImage(im, 1, 1, [&](int, int) { return i; });
    MakeImage(qm, 1, 1, [&](int, int) { return q; });
    // EXPECT is used because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(out.Init(1, 1));
    // Each palette reveals one channel: the index written to the output is the value of that
    // channel after clamping.
    EXPECT_TRUE(YIQToRGB(ym, im, qm, out, Ramp(channel), 256));
    rgb.push_back(At(out, 0, 0));
  }
  return rgb;
}

}  // namespace

TEST(YIQToRGB, Examples) {
  EXPECT_EQ(Colour(128, 127, 127), (std::vector<int>{127, 128, 127}));
  // Components of +153: R = y + 241, clamped.
  for (int y : {0, 1, 7, 14}) EXPECT_EQ(Colour(y, 255, 255)[0], y + 241) << y;
  for (int y : {15, 100, 255}) EXPECT_EQ(Colour(y, 255, 255)[0], 255) << y;
  // Components of -153 on black: R = -241 and B = -91 clamp to 0, G = 140.
  EXPECT_EQ(Colour(0, 0, 0), (std::vector<int>{0, 140, 0}));
}

TEST(YIQToRGB, MatchesThePlainLoopForEveryChrominance) {
  // i and q take every pair of values; y is random.
  Lcg rng{42};
  LargeByteMatrix y, i, q;
  // Random y means each chrominance pair is seen at one brightness only, while the 65536 pixels
  // together spread over dark and light colours.
  MakeImage(y, 256, 256, [&](int, int) { return rng.Next(); });
  MakeImage(i, 256, 256, [](int c, int) { return c; });
  MakeImage(q, 256, 256, [](int, int r) { return r; });
  struct Palette {
    std::vector<RGBQUAD> table;
    int size;
  };
  std::vector<RGBQUAD> wide = RandomColours(300, 8);
  // The sizes cover a full table, a short one, 7 used out of 40, 300 entries of which 256 can be
  // used, and a single entry that every pixel must pick.
  const Palette palettes[] = {{Grey(), 256}, {RandomColours(256, 1), 256}, {RandomColours(16, 2), 16},
                              {RandomColours(40, 3), 7}, {wide, 300}, {{RGBQUAD{1, 2, 3, 0}}, 1}};
  for (const Palette& p : palettes) {
    LargeByteMatrix fast, slow;
    ASSERT_TRUE(fast.Init(256, 256));
    ASSERT_TRUE(slow.Init(256, 256));
    ASSERT_TRUE(YIQToRGB(y, i, q, fast, p.table, p.size));
    // At most 256 entries: an index must fit a byte.
    ReferenceYIQ(y, i, q, slow, p.table, std::min(p.size, 256));
    EXPECT_EQ(Elements(fast), Elements(slow)) << p.table.size() << " entries, " << p.size << " used";
  }
}

TEST(YIQToRGB, TieAtTheCornerOfANeighbourhoodOfColours) {
  // y = 8, i = q = 127 is the colour (7, 8, 7), a corner of its cube of
  // colours. Both entries lie 147 from it: the first wins, although it is
  // only just near enough to the cube to be considered at all.
  const std::vector<RGBQUAD> table = {{14, 1, 14, 0}, {0, 15, 0, 0}};  // (14, 1, 14) and (0, 15, 0)
  LargeByteMatrix y, iq, out;
  // With y = 8 the sums are 70544, 85514 and 76418; divided by 10000 they give (7, 8, 7). Each
  // channel is then 7 away from both entries: 3 * 49 = 147.
  MakeImage(y, 1, 1, [](int, int) { return 8; });
  MakeImage(iq, 1, 1, [](int, int) { return 127; });
  ASSERT_TRUE(out.Init(1, 1));
  ASSERT_TRUE(YIQToRGB(y, iq, iq, out, table, 2));
  EXPECT_EQ(NearestPaletteIndex(table, 7, 8, 7), 0);
  EXPECT_EQ(At(out, 0, 0), 0);
}

TEST(YIQToRGB, OddSizesAndOneMatrixInSeveralRoles) {
  const std::vector<RGBQUAD> table = RandomColours(64, 5);
  // y, i, q, output
  const Size cases[][4] = {
      {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {{2, 2}, {2, 2}, {2, 2}, {2, 2}}, {{3, 1}, {1, 3}, {3, 3}, {2, 1}},
      {{37, 5}, {20, 9}, {40, 3}, {39, 6}}, {{5, 4}, {5, 4}, {5, 4}, {0, 0}},
  };
  for (const auto& sizes : cases) {
    // Where i or q is smaller than y it reads as 0, which stands for a strong negative component
    // and not for a neutral one.
    Lcg rng{17};
    LargeByteMatrix fast[4], slow[4];
    for (int k = 0; k < 4; ++k) {
      RandomImage(fast[k], sizes[k].cols, sizes[k].rows, rng);
      Copy(fast[k], slow[k]);
    }
    std::vector<int> rowsSeen;
    ASSERT_TRUE(YIQToRGB(fast[0], fast[1], fast[2], fast[3], table, 64, [&](std::int32_t r) {
      rowsSeen.push_back(r);
      return true;
    }));
    // The number of reports follows the rows of y, even for an output of 0 x 0.
    EXPECT_EQ(static_cast<int>(rowsSeen.size()), sizes[0].rows);
    ReferenceYIQ(slow[0], slow[1], slow[2], slow[3], table, 64);
    EXPECT_EQ(Elements(fast[3]), Elements(slow[3])) << sizes[0].cols;
  }
  // Writes the output over y, i or q in turn. Each pixel's three values must be read before its
  // index is stored, and the two matrices that are only input must not change.
  for (const int role : {0, 1, 2}) {
    Lcg rng{18};
    LargeByteMatrix fast[3], slow[3];
    for (int k = 0; k < 3; ++k) {
      RandomImage(fast[k], 67, 3, rng);
      Copy(fast[k], slow[k]);
    }
    ASSERT_TRUE(YIQToRGB(fast[0], fast[1], fast[2], fast[role], table, 64));
    ReferenceYIQ(slow[0], slow[1], slow[2], slow[role], table, 64);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Elements(fast[k]), Elements(slow[k])) << "output is input " << role;
    EXPECT_EQ(GlobalLockCount(fast[role].ArrayHandle), 0);
  }
}

TEST(YIQToRGB, EmptyTableAndUnlockableMatrix) {
  LargeByteMatrix y, out, none;
  MakeImage(y, 3, 2, [](int c, int) { return 50 * c; });
  MakeImage(out, 3, 2, [](int, int) { return 9; });
  // With no entries the index is 0. The output held 9 before, so the zeros were really written and
  // the call counts as a success.
  ASSERT_TRUE(YIQToRGB(y, y, y, out, {}, 256));
  EXPECT_EQ(Elements(out), Bytes(6, 0));
  EXPECT_FALSE(YIQToRGB(y, none, y, out, Grey(), 256));
  EXPECT_FALSE(YIQToRGB(y, y, y, none, Grey(), 256));
}
