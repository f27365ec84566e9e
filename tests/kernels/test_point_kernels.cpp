/*
 * Checks the kernels that change each pixel by its own value. Lookup tables are tested entry by
 * entry, then LookupTable applies one to a rectangle of a matrix; bit slicing and bit reduction
 * are tried on single pixels, and XpandGray on an image holding each level once. The matrices are
 * changed in place, so a test copies the elements first or fills the image again before the next
 * call.
 */
#include <gtest/gtest.h>

#include "kernel_test_util.h"
#include "kernels/point_kernels.h"

using namespace kernels;

namespace {

struct TableCase {
  int in, out;
};

void ExpectTable(const LUTType& t, std::initializer_list<TableCase> cases) {
  for (const TableCase& c : cases) EXPECT_EQ(t[c.in], c.out) << "input " << c.in;
}

// Every pixel value once, in a 16 x 16 image.
void AllLevels(LargeByteMatrix& m) {
  // Value v lies at column v % 16 and row v / 16, which is how the tests below find it.
  MakeImage(m, 16, 16, [](int c, int r) { return r * 16 + c; });
}

}  // namespace

// The first segment runs from (0, 0) to (127, V) and its results are cut: for V = 100, 64 * 100 /
// 127 = 50.39 gives 50. For V = 255 the slope is again held slightly low, so 127 maps to 254.
TEST(GrayMapTable, SegmentsThroughTheChosenPoint) {
  ExpectTable(GrayMapTable(127), {{0, 0}, {64, 64}, {127, 127}, {128, 128}, {255, 255}});
  // The slope 100 / 127 is held as a real just below it: 127 maps to 99.
  ExpectTable(GrayMapTable(100), {{64, 50}, {127, 99}, {128, 101}, {255, 255}});
  ExpectTable(GrayMapTable(0), {{0, 0}, {127, 0}, {128, 2}, {254, 254}, {255, 255}});
  ExpectTable(GrayMapTable(255), {{1, 2}, {64, 128}, {127, 254}, {128, 255}, {255, 255}});
}

TEST(GrayMapTable, SecondSegmentEndsAt255ForEveryV) {
  for (int v = 0; v <= 255; ++v) {
    const LUTType t = GrayMapTable(static_cast<std::uint8_t>(v));
    EXPECT_EQ(t[255], 255) << v;
    // The table must not fall anywhere, including the step from 127 to 128 where the segments
    // meet.
    for (int g = 1; g <= 255; ++g) EXPECT_LE(t[g - 1], t[g]) << v << " at " << g;
  }
}

// The entries fit 45 * ln(1 + g) cut to a whole number: g = 1 gives 31.19, and g = 255 gives
// 249.53, which is why 250 is out of reach.
TEST(LogarithmTable, KnownEntriesAndNeverReaches250) {
  const LUTType t = LogarithmTable();
  ExpectTable(t, {{0, 0}, {1, 31}, {2, 49}, {127, 218}, {255, 249}});
  for (int g = 1; g <= 255; ++g) EXPECT_LE(t[g - 1], t[g]);
  // Applied twice, 255 goes to 249 and then to 248.
  EXPECT_EQ(t[t[255]], 248);
}

TEST(LookupTable, ChangesOnlyTheRectangle) {
  LargeByteMatrix m;
  MakeImage(m, 7, 5, [](int c, int r) { return 10 * r + c; });
  const std::vector<std::uint8_t> before = Elements(m);
  // Rectangles hold left, top, right and bottom, with the last two included, so this one covers
  // the single pixel at column 3, row 2, whose value is 23.
  ASSERT_TRUE(LookupTable(m, TPixelRect{3, 2, 3, 2}, LogarithmTable()));
  const std::vector<std::uint8_t> after = Elements(m);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i == 2 * 7 + 3) {
      EXPECT_EQ(after[i], LogarithmTable()[23]);
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  LUTType identity;
  for (int g = 0; g < 256; ++g) identity[g] = static_cast<std::uint8_t>(g);
  ASSERT_TRUE(LookupTable(m, TPixelRect{0, 0, 6, 4}, identity));
  // Compared with the state after the first call, as the identity table must keep that change.
  EXPECT_EQ(Elements(m), after);
}

TEST(LookupTable, UnlockableMatrixAnswersFalse) {
  LargeByteMatrix none;
  EXPECT_FALSE(LookupTable(none, TPixelRect{0, 0, 0, 0}, LogarithmTable()));
}

// With x = 1 the lowest bit decides, so 201 gives 255 and 200 gives 0. An x outside 1..8 turns any
// pixel to 255.
TEST(BitPlaneSlice, AnswerNamesTheBitFromTheLeastSignificant) {
  struct Case {
    std::uint8_t x;
    int pixel, out;
  };
  for (const Case& c :
       {Case{8, 128, 255}, Case{8, 255, 255}, Case{8, 127, 0}, Case{8, 0, 0}, Case{1, 1, 255},
        Case{1, 201, 255}, Case{1, 200, 0}, Case{0, 0, 255}, Case{0, 77, 255},  // cancelled prompt
        Case{9, 0, 255}, Case{255, 77, 255}}) {                                 // no such bit
    LargeByteMatrix m;
    MakeImage(m, 1, 1, [&](int, int) { return c.pixel; });
    ASSERT_TRUE(BitPlaneSlice(m, TPixelRect{0, 0, 0, 0}, c.x));
    EXPECT_EQ(At(m, 0, 0), c.out) << "x " << int(c.x) << " pixel " << c.pixel;
  }
}

// Keeping 3 bits masks with 224, so 31 drops to 0. Unlike BitPlaneSlice, an x outside 1..8 gives
// 0.
TEST(NBitsPerPixel, KeepsTheHighBits) {
  struct Case {
    std::uint8_t x;
    int pixel, out;
  };
  for (const Case& c : {Case{3, 255, 224}, Case{3, 31, 0}, Case{8, 173, 173}, Case{1, 200, 128},
                        Case{1, 127, 0}, Case{0, 255, 0}, Case{9, 255, 0}, Case{200, 255, 0}}) {
    LargeByteMatrix m;
    MakeImage(m, 1, 1, [&](int, int) { return c.pixel; });
    ASSERT_TRUE(NBitsPerPixel(m, TPixelRect{0, 0, 0, 0}, c.x));
    EXPECT_EQ(At(m, 0, 0), c.out) << "x " << int(c.x) << " pixel " << c.pixel;
  }
}

// The expansion is the matrix's; these are the cases the command relies on.
TEST(XpandGray, CommandCases) {
  LargeByteMatrix m;
  AllLevels(m);
  ASSERT_TRUE(m.XpandGray(TPixelRect{0, 0, 15, 15}, 10, 20));
  EXPECT_EQ(At(m, 9, 0), 0);
  EXPECT_EQ(At(m, 10, 0), 0);
  // 10..20 is stretched to 0..255: (15 - 10) * 25.5 = 127.5, cut to 127.
  EXPECT_EQ(At(m, 15, 0), 127);
  EXPECT_EQ(At(m, 4, 1), 255);  // 20
  EXPECT_EQ(At(m, 5, 1), 255);  // 21

  AllLevels(m);
  ASSERT_TRUE(m.XpandGray(TPixelRect{0, 0, 15, 15}, 0, 255));
  for (int g = 0; g < 256; ++g) EXPECT_EQ(At(m, g % 16, g / 16), g);

  // Equal limits: a threshold at the limit.
  AllLevels(m);
  ASSERT_TRUE(m.XpandGray(TPixelRect{0, 0, 15, 15}, 100, 100));
  EXPECT_EQ(At(m, 99 % 16, 99 / 16), 0);
  EXPECT_EQ(At(m, 100 % 16, 100 / 16), 255);
  EXPECT_EQ(At(m, 101 % 16, 101 / 16), 255);
}

TEST(MarkScaleCentre, SetsOnlyTheCentrePixel) {
  LargeByteMatrix m;
  // Levels stay below 200, so a 255 in the result can only be the mark. The centre of 256 x 255 is
  // column 128, row 127.
  MakeImage(m, 256, 255, [](int c, int r) { return (c + r) % 200; });
  const std::vector<std::uint8_t> before = Elements(m);
  ASSERT_TRUE(MarkScaleCentre(m, 256, 255));
  const std::vector<std::uint8_t> after = Elements(m);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i], i == 127u * 256 + 128 ? 255 : before[i]) << i;
  }
}

TEST(MarkScaleCentre, CentreOutsideTheMatrixChangesNothing) {
  LargeByteMatrix m;
  MakeImage(m, 2, 2, [](int, int) { return 5; });
  // The centre (4, 4) is taken from the sizes passed in and lies outside the 2 x 2 matrix.
  EXPECT_FALSE(MarkScaleCentre(m, 8, 8));
  EXPECT_EQ(Elements(m), std::vector<std::uint8_t>(4, 5));
}
