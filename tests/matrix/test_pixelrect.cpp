// The processing rectangle: cut to a matrix, and its interior.
#include <gtest/gtest.h>

#include "matrix/pixelrect.h"

namespace {

struct Bounds {
  std::int32_t firstCol, firstRow, lastCol, lastRow;
};
Bounds Of(const TClippedRect& r) { return {r.FirstCol, r.FirstRow, r.LastCol, r.LastRow}; }
bool operator==(const Bounds& a, const Bounds& b) {
  return a.firstCol == b.firstCol && a.firstRow == b.firstRow && a.lastCol == b.lastCol && a.lastRow == b.lastRow;
}

TEST(PixelRect, ClipToAMatrix) {
  struct Case { TPixelRect rect; Bounds clipped; std::uint64_t count; };
  const Case cases[] = {
      {{0, 0, 7, 3}, {0, 0, 7, 3}, 32},        // the whole 8 x 4 matrix
      {{2, 1, 100, 100}, {2, 1, 7, 3}, 18},    // reaching beyond it: cut
      {{5, 2, 5, 2}, {5, 2, 5, 2}, 1},         // one element
      {{6, 0, 2, 3}, {6, 0, 2, 3}, 0},         // last column before the first: empty
      {{9, 0, 12, 3}, {9, 0, 7, 3}, 0},        // wholly to the right: empty
  };
  for (const Case& c : cases) {
    const TClippedRect r = c.rect.ClipTo(8, 4);
    EXPECT_TRUE(Of(r) == c.clipped) << c.rect.FirstCol << "," << c.rect.FirstRow;
    EXPECT_EQ(r.Count(), c.count);
    EXPECT_EQ(r.Empty(), c.count == 0);
  }
}

TEST(PixelRect, InteriorLeavesTheBorderAndStaysInTheMatrix) {
  EXPECT_TRUE(Of(TPixelRect(0, 0, 7, 3).InteriorIn(8, 4)) == (Bounds{1, 1, 6, 2}));
  EXPECT_TRUE(Of(TPixelRect(2, 1, 500, 500).InteriorIn(8, 4)) == (Bounds{3, 2, 7, 3}));
  // Two columns wide or a single row: nothing inside.
  EXPECT_TRUE(TPixelRect(3, 0, 4, 3).InteriorIn(8, 4).Empty());
  EXPECT_TRUE(TPixelRect(0, 0, 0, 0).InteriorIn(8, 4).Empty());
}

TEST(PixelRect, BoundsAreHeldAsSixteenBitFields) {
  const TPixelRect r(-1, 65536, 65535, 70000);
  EXPECT_EQ(r, TPixelRect(65535, 0, 65535, 70000 - 65536));
}

}  // namespace
