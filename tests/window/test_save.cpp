// Save: GIF from images of 1, 4 and 8 bits per pixel, a clear refusal for
// 24-bit images and for a window without an image; a save that fails
// part-way keeps the old file, and a save keeps the file's mode and links.
#include <filesystem>

#include "app_fixture.h"
#include "temp_path.h"
#include "write_faults.h"

namespace {

using SaveTest = AppTest;

// Joins the fixture folder, a compile-time string literal, to a bare file name.
std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

// The colour of every pixel, top row first, through the window's colour table.
std::vector<std::uint32_t> Colours(TBMProcess* w) {
  std::vector<std::uint32_t> out;
  // The height comes from the shown bitmap but the width from the image header, so any columns the
  // bitmap has beyond biWidth are left out.
  const HBITMAP shown = w->ShownBitmap();
  for (int y = 0; y < shown->Height(); ++y)
    for (int x = 0; x < w->Picture().Info.bmiHeader.biWidth; ++x) out.push_back(shown->Pixel(x, y));
  return out;
}

TEST_F(SaveTest, ImagesOfOneAndFourBitsSaveAsGifWithOneIndexPerPixel) {
  for (const char* name : {"bmp_magick_1bit_11x3.bmp", "bmp_magick_4bit_5x3.bmp"}) {
    user.File(Fixture(name));
    app->SendCommand(CM_MDIFILEOPEN);
    TBMProcess* bmp = Active();
    const std::string gif = TempPath(std::string(name) + ".gif");
    user.File(gif);
    app->SendCommand(CM_FILESAVE);
    ASSERT_TRUE(app->MessageBoxes.empty()) << app->MessageBoxes.front().Text;
    user.File(gif);
    app->SendCommand(CM_MDIFILEOPEN);
    TBMProcess* reread = Active();
    // The reopened GIF must be a window of its own; otherwise the loop below would compare the
    // image with itself and pass.
    ASSERT_NE(reread, bmp);
    EXPECT_EQ(reread->PixelHeight(), bmp->PixelHeight()) << name;
    const std::vector<std::uint32_t> a = Colours(bmp);
    // An 11 by 3 image gives 33 entries. Without this check an empty list would skip the pixel
    // loop and pass unnoticed.
    ASSERT_EQ(a.size(), static_cast<size_t>(bmp->Picture().Info.bmiHeader.biWidth) * bmp->PixelHeight());
    for (size_t i = 0; i < a.size(); ++i) {
      // Turns the flat index back into a position: with width 11, i = 25 is x = 3, y = 2.
      const int x = static_cast<int>(i % bmp->Picture().Info.bmiHeader.biWidth), y = static_cast<int>(i / bmp->Picture().Info.bmiHeader.biWidth);
      ASSERT_EQ(reread->ShownBitmap()->Pixel(x, y), a[i]) << name << " at " << x << "," << y;
    }
  }
}

TEST_F(SaveTest, TwentyFourBitImagesAndEmptyWindowsAreRefusedWithAReason) {
  user.File(Fixture("bmp_magick_24bit_5x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  const std::string gif = TempPath("24bit.gif");
  user.File(gif);
  app->SendCommand(CM_FILESAVE);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_NE(app->MessageBoxes[0].Text.find("save it as .bmp"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(gif));

  NewImageWithoutPixels();
  // Drops the refusal of the 24-bit image, so that the count of one below belongs to the empty
  // window.
  app->MessageBoxes.clear();
  app->SendCommand(CM_FILESAVE);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text, "This window holds no image to save");
}

TEST_F(SaveTest, ASaveThatFillsTheDiskSaysWhyAndKeepsTheOldFile) {
  TBMProcess* w = NewImage(300, 300);
  SetPixels(w, [](int c, int r) { return c ^ r; });  // 90 KB of BMP
  // The old content is 900 equal letters, far smaller than the new image, so a partly written or
  // truncated target is easy to tell from it.
  const std::string folder = TempPath("save-full"), target = folder + "/picture.bmp", old(900, 'o');
  const ChildOutcome outcome = OnSmallDisk(folder, [&](const char* reason) {
    MakeFile(target, old);
    user.File(target);
    app->SendCommand(CM_FILESAVE);
    const std::string told = MessagesShown();
    // The expected message shrinks to a fixed phrase; another text goes into the report as it is,
    // so a failure shows what was said. Disturbed has to add nothing for the report to match.
    return (told == "Unable to write " + target + ": " + reason + "\n" ? "told why\n" : told) +
           Disturbed(folder, target, old);
  });
  EXPECT_EQ(outcome.report, "told why\n");
  std::filesystem::remove_all(folder);
}

TEST_F(SaveTest, ASaveKeepsTheFilesModeAndTheLinkItWasGiven) {
  NewImage(8, 8);
  const std::string real = TempPath("kept.gif"), link = TempPath("link-to-kept.gif");
  MakeFile(real, "old");
  // Owner read and write, group read: not the 0644 a new file gets under the usual umask of 022,
  // so a replacement file with default permissions would show.
  std::filesystem::permissions(real, std::filesystem::perms(0640));
  std::filesystem::create_symlink(real, link);
  for (const std::string& path : {real, link}) {
    user.File(path);
    app->SendCommand(CM_FILESAVE);
    ASSERT_TRUE(app->MessageBoxes.empty()) << app->MessageBoxes.front().Text;
    // Read through the real path in both rounds, which in the second proves that the save went
    // through the link to its target.
    EXPECT_EQ(FileText(real).substr(0, 6), "GIF87a") << path;
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << path;
    // Puts the old text back, so the second round cannot pass on the GIF written by the first.
    MakeFile(real, "old");
  }
  std::filesystem::remove(link);
  std::filesystem::remove(real);
}

}  // namespace
