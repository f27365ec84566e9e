// The picture as a value: made, copied and compared without any window.
#include <gtest/gtest.h>

#include "matrix/picture.h"

namespace {

void SetByte(TPicture& p, int col, int row, std::uint8_t value) {
  MatrixLock lock(p.Pixels);
  p.Pixels.Put(col, row, value);
}

TEST(Picture, ABlankPictureIsEightBitGreyWithItsWidthRoundedUpToWholeRows) {
  const TPicture p = TPicture::Blank(5, 3);
  EXPECT_EQ(p.Width, 8);
  EXPECT_EQ(p.Height, 3);
  EXPECT_EQ(p.BitCount(), 8u);
  EXPECT_EQ(p.Info.bmiHeader.biWidth, 8);
  EXPECT_EQ(p.Info.bmiHeader.biSizeImage, 24u);
  ASSERT_EQ(p.Info.bmiColors.size(), 256u);
  EXPECT_EQ(p.Info.bmiColors[200].rgbGreen, 200);
  ASSERT_EQ(p.PaletteSize(), 256);
  EXPECT_EQ(p.Display.palPalEntry[200].peRed, 200);
  EXPECT_EQ(p.Display.palPalEntry[200].peFlags, PC_NOCOLLAPSE);
  ASSERT_TRUE(p.HasPixels());
  EXPECT_EQ(p.Pixels.MaxCols, 8);

  // Sizes the header cannot describe give a picture without pixels.
  for (auto [cols, rows] : {std::pair<int, int>{0, 3}, {5, 0}, {65533, 1}}) {
    EXPECT_FALSE(TPicture::BlankSizeFits(cols, rows)) << cols << " x " << rows;
    EXPECT_FALSE(TPicture::Blank(cols, rows).HasPixels()) << cols << " x " << rows;
  }
  EXPECT_TRUE(TPicture::BlankSizeFits(65532, 1));
}

TEST(Picture, ACopyIsEqualAndIndependentOfItsOriginal) {
  TPicture original = TPicture::Blank(4, 2);
  SetByte(original, 1, 1, 77);
  TPicture copy = original;
  EXPECT_EQ(copy, original);
  EXPECT_NE(copy.Pixels.ArrayHandle, original.Pixels.ArrayHandle);

  // Each part of the value counts: pixels, header, colour table, display.
  SetByte(copy, 1, 1, 78);
  EXPECT_NE(copy, original);
  copy = original;
  copy.Info.bmiHeader.biXPelsPerMeter = 1;
  EXPECT_NE(copy, original);
  copy = original;
  copy.Info.bmiColors[3].rgbBlue = 9;
  EXPECT_NE(copy, original);
  copy = original;
  copy.Display.palPalEntry[3].peBlue = 9;
  EXPECT_NE(copy, original);
  copy = original;
  copy.Width = 3;
  EXPECT_NE(copy, original);

  // A moved-from picture holds nothing; the one moved to is the original.
  copy = original;
  TPicture moved = std::move(copy);
  EXPECT_EQ(moved, original);
  EXPECT_FALSE(copy.HasPixels());
}

TEST(Picture, TakingAMatrixMakesItThePixelsAndTheSizeFollows) {
  TPicture p = TPicture::Blank(4, 4);
  LargeByteMatrix made;
  ASSERT_TRUE(made.Init(12, 2));
  p.TakeMatrix(std::move(made));
  EXPECT_EQ(p.Width, 12);
  EXPECT_EQ(p.Height, 2);
  EXPECT_EQ(p.Info.bmiHeader.biWidth, 12);
  EXPECT_EQ(p.Info.bmiHeader.biHeight, 2);
  EXPECT_EQ(p.Info.bmiHeader.biSizeImage, 24u);
  EXPECT_EQ(p.Info.bmiColors.size(), 256u);  // the colours stay
}

TEST(Picture, TheDisplayPaletteIsMadeFromTheColourTableOrTheGreyRamp) {
  TPicture p;
  p.Info.bmiColors = {RGBQUAD{1, 2, 3, 0}, RGBQUAD{4, 5, 6, 0}};
  p.DisplayFromTable(4);  // entries the table lacks are black
  ASSERT_EQ(p.PaletteSize(), 4);
  EXPECT_EQ(p.Display.palPalEntry[1].peRed, 6);
  EXPECT_EQ(p.Display.palPalEntry[1].peBlue, 4);
  EXPECT_EQ(p.Display.palPalEntry[3].peRed, 0);
  p.DisplayGreyRamp();
  ASSERT_EQ(p.PaletteSize(), 256);
  EXPECT_EQ(p.Display.palPalEntry[17].peGreen, 17);
  EXPECT_EQ(p.Info.bmiColors.size(), 2u);  // the table is not touched
}

}  // namespace
