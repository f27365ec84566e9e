// The image window model: blank images, Temp2Bitmap, closing.
#include "app_fixture.h"
#include "kernels/filter_kernels.h"

using ImageWindowTest = AppTest;

namespace {
// Fills the matrix with values that tell every element apart.
void Number(LargeByteMatrix& m, std::uint8_t base) {
  MatrixLock<LargeByteMatrix> lock(m);
  // On the 8 x 6 matrices used here the largest value is 5 * 16 + 7 = 87, or 187 with base 100, so
  // nothing wraps at 256. The same element under bases 0 and 100 differs, so every copied element
  // is counted.
  for (int r = 0; r < m.MaxRows; ++r)
    for (int c = 0; c < m.MaxCols; ++c) m.Put(c, r, static_cast<std::uint8_t>(base + r * 16 + c));
}
// Takes its bounds from the first matrix, so the second must be at least as large.
int Differences(const LargeByteMatrix& a, const LargeByteMatrix& b) {
  MatrixLock<LargeByteMatrix> la(a), lb(b);
  int n = 0;
  for (int r = 0; r < a.MaxRows; ++r)
    for (int c = 0; c < a.MaxCols; ++c) n += a.Get(c, r) != b.Get(c, r);
  return n;
}
}  // namespace

TEST(Temp2Bitmap, CopiesOnlyTheInteriorOfTheProcessingWindow) {
  struct Case { std::uint16_t firstCol, firstRow, lastCol, lastRow; int copied; };
  // The border of the window is not copied: columns 2..4 and rows 1..3 leave one element, two by
  // two leaves none, and the whole 8 x 6 leaves 6 * 4 = 24.
  for (const Case& c : {Case{2, 1, 4, 3, 1}, Case{2, 1, 3, 2, 0}, Case{0, 0, 7, 5, 24}, Case{5, 5, 5, 5, 0}}) {
    LargeByteMatrix image, temp, before;
    ASSERT_TRUE(image.Init(8, 6) && temp.Init(8, 6) && before.Init(8, 6));
    Number(image, 0);
    Number(temp, 100);
    Number(before, 0);
    kernels::Temp2Bitmap(temp, image, {c.firstCol, c.firstRow, c.lastCol, c.lastRow});
    EXPECT_EQ(Differences(before, image), c.copied) << c.firstCol << "," << c.lastCol;
  }
}

TEST_F(ImageWindowTest, CanCloseReleasesTheImage) {
  TBMProcess* w = NewImage(10, 10);
  // Asking is enough to free the pixels, palette and bitmap; CloseWindow afterwards must cope with
  // an image already released.
  EXPECT_TRUE(w->CanClose());
  EXPECT_FALSE(w->Picture().Pixels.HasBlock());
  EXPECT_FALSE(w->PaletteHandle());
  EXPECT_FALSE(w->ShownBitmap());
  w->CloseWindow();
}

TEST_F(ImageWindowTest, AdjustScrollerFitsTheRangesToTheClientArea) {
  TBMProcess* w = NewImage(400, 300);
  // The 50 extra pixels need not match the real frame, because the expected ranges come from the
  // client area actually obtained.
  w->SetOuterSize(300 + 50, 200 + 50);
  w->AdjustScroller();
  const TRect client = w->GetClientRect();
  EXPECT_EQ(w->Scroller->XRange, 400 - client.Width());
  EXPECT_EQ(w->Scroller->YRange, 300 - client.Height());
}
