// The image window model: blank images, Temp2Bitmap, closing.
#include "app_fixture.h"

using ImageWindowTest = AppTest;

namespace {
// Fills the matrix with values that tell every element apart.
void Number(LargeByteMatrix& m, std::uint8_t base) {
  MatrixLock<LargeByteMatrix> lock(m);
  for (int r = 0; r < m.MaxRows; ++r)
    for (int c = 0; c < m.MaxCols; ++c) m.Put(c, r, static_cast<std::uint8_t>(base + r * 16 + c));
}
int Differences(LargeByteMatrix& a, LargeByteMatrix& b) {
  MatrixLock<LargeByteMatrix> la(a), lb(b);
  int n = 0;
  for (int r = 0; r < a.MaxRows; ++r)
    for (int c = 0; c < a.MaxCols; ++c) n += a.Get(c, r) != b.Get(c, r);
  return n;
}
}  // namespace

TEST_F(ImageWindowTest, Temp2BitmapCopiesOnlyTheInteriorOfTheProcessingWindow) {
  TBMProcess* w = NewImage(8, 6);
  struct Case { std::uint16_t firstCol, firstRow, lastCol, lastRow; int copied; };
  for (const Case& c : {Case{2, 1, 4, 3, 1}, Case{2, 1, 3, 2, 0}, Case{0, 0, 7, 5, 24}, Case{5, 5, 5, 5, 0}}) {
    Number(w->BitmapArray, 0);
    ASSERT_TRUE(w->TempBitmap.Init(8, 6));
    Number(w->TempBitmap, 100);
    w->FirstCol = c.firstCol; w->FirstRow = c.firstRow; w->LastCol = c.lastCol; w->LastRow = c.lastRow;
    LargeByteMatrix before;
    ASSERT_TRUE(before.Init(8, 6));
    Number(before, 0);
    {
      MatrixLock<LargeByteMatrix> a(w->BitmapArray), t(w->TempBitmap);
      w->Temp2Bitmap();
    }
    EXPECT_EQ(Differences(before, w->BitmapArray), c.copied) << c.firstCol << "," << c.lastCol;
    w->TempBitmap.Done();
  }
}

TEST_F(ImageWindowTest, CanCloseReleasesTheImage) {
  TBMProcess* w = NewImage(10, 10);
  EXPECT_TRUE(w->CanClose());
  EXPECT_FALSE(w->BitmapArray.HasBlock());
  EXPECT_FALSE(w->hActivePal);
  EXPECT_FALSE(w->BitmapHandle);
  w->CloseWindow();
}

TEST_F(ImageWindowTest, AdjustScrollerFitsTheRangesToTheClientArea) {
  TBMProcess* w = NewImage(400, 300);
  w->SetOuterSize(300 + 50, 200 + 50);
  w->AdjustScroller();
  const TRect client = w->GetClientRect();
  EXPECT_EQ(w->Scroller->XRange, 400 - client.Width());
  EXPECT_EQ(w->Scroller->YRange, 300 - client.Height());
}
