// GIF files through the image window: open, show, save and open again.
#include <filesystem>

#include "app_fixture.h"
#include "temp_path.h"

using GifWindowTest = AppTest;

namespace {
std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

// The colour the display shows for matrix element (col, row), row 0 at the bottom.
TColorRef TableColour(TBMProcess& w, int col, int row) {
  // The matrix is read under a lock that lasts until the function returns; the colour has then
  // already been built by value.
  MatrixLock<LargeByteMatrix> lock(w.Picture().Pixels);
  const RGBQUAD& q = w.Picture().Info.bmiColors.at(w.Picture().Pixels.Get(col, row));
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}
}  // namespace

TEST_F(GifWindowTest, OpensAGifAsAn8BitImageWithItsColours) {
  user.File(Fixture("gif_magick_7x5.gif"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* w = Active();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(app->MessageBoxes.empty());
  EXPECT_EQ(w->PixelWidth(), 8);  // the screen width padded to 4
  EXPECT_EQ(w->PixelHeight(), 5);
  EXPECT_EQ(w->Picture().PaletteSize(), 256);
  EXPECT_EQ(w->Picture().Info.bmiHeader.biClrImportant, 256u);
  EXPECT_NE(w->Caption().find("gif_magick_7x5.gif 8X5X8"), std::string::npos);
  // The loop below stops at x = 6: column 7 exists only because the width of 7 is padded to 8, so
  // the file has no colour for it.
  ASSERT_TRUE(w->ShownBitmap());
  // The top screen line shows matrix row 4.
  for (int x = 0; x < 7; ++x) EXPECT_EQ(w->ShownBitmap()->Pixel(x, 0), TableColour(*w, x, 4)) << x;
  EXPECT_EQ(w->ShownBitmap()->Pixel(0, 4), TableColour(*w, 0, 0));
}

TEST_F(GifWindowTest, SavedGifAndBmpOpenToTheSamePixels) {
  user.File(Fixture("gif_magick_interlaced_9x11.gif"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* original = Active();
  const std::string gif = TempPath("window-copy.Gif");
  const std::string bmp = TempPath("window-copy.bmp");
  // The answers are used up in order: the two saves take the GIF and the BMP path, then the two
  // opens take them again.
  user.File(gif).File(bmp).File(gif).File(bmp);
  app->SendCommand(CM_FILESAVE);
  app->SendCommand(CM_FILESAVE);
  // Stops here if a save complained, since the opens below would then have no sound files to read.
  ASSERT_TRUE(app->MessageBoxes.empty());
  app->SendCommand(CM_MDIFILEOPEN);
  app->SendCommand(CM_MDIFILEOPEN);
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 3u);
  // Each copy is compared with the original, so the two copies also agree with each other.
  for (TWindow* copy : {windows[1], windows[2]}) {
    auto* c = static_cast<TBMProcess*>(copy);
    ASSERT_EQ(c->PixelHeight(), original->PixelHeight());
    // Only the picture's own 11 rows and 9 columns count, not the padding. Colours are compared
    // instead of matrix values, so a format may number its palette differently.
    for (int row = 0; row < 11; ++row)
      for (int col = 0; col < 9; ++col) EXPECT_EQ(TableColour(*c, col, row), TableColour(*original, col, row));
  }
}

TEST_F(GifWindowTest, ADamagedGifSaysSoAndOpensBlank) {
  const std::string path = TempPath("damaged.gif");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Seven bytes in all: a valid signature and the first byte of the screen description, after
  // which the data ends.
  std::fputs("GIF87a\x05", f);
  std::fclose(f);
  user.File(path);
  app->SendCommand(CM_MDIFILEOPEN);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Caption, "Graventa");
  // rfind with position 0 matches only at the start of the text, so the reason that follows may
  // vary.
  EXPECT_EQ(app->MessageBoxes[0].Text.rfind("Unable to load GIF from file", 0), 0u);
  EXPECT_EQ(Active()->PixelWidth(), 256);
  EXPECT_TRUE(Active()->Picture().Pixels.HasBlock());
}
