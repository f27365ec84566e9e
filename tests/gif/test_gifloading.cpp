// Files that announce a screen far larger than their data, and reading that
// is stopped: a large screen is allocated only once the data has filled an
// eighth of it, and a stopped read leaves nothing.
#include <gtest/gtest.h>

#include <string>

#include "gif/gifread.h"
#include "gif_support.h"

namespace {

// A code stream of at least `pixels` pixels of value 1 from few codes: each
// code is the string of the one before plus one more pixel, up to the full
// table, whose last code then stands for 3839 pixels at a time.
Codes OnesCodes(std::uint64_t pixels) {
  std::vector<int> codes{256, 1};
  std::uint64_t sent = 1;
  for (int code = 258; sent < pixels; code = std::min(code + 1, 4095)) {
    codes.push_back(code);
    sent += static_cast<std::uint64_t>(code - 256);
  }
  codes.push_back(257);
  return Coded(8, codes);
}

GifFile Screen(int screenWidth, int screenHeight, int imageWidth, int imageHeight, const Codes& codes,
               bool interlaced = false) {
  GifFile gif;
  gif.screenWidth = screenWidth;
  gif.screenHeight = screenHeight;
  gif.imageWidth = imageWidth;
  gif.imageHeight = imageHeight;
  gif.interlaced = interlaced;
  gif.global = {{0, 0, 0}, {255, 255, 255}};
  gif.data = SubBlocks(PackCodes(codes));
  return gif;
}

}  // namespace

TEST(GifLoading, ALargeScreenIsMadeOnlyWhenTheDataFillsAnEighthOfIt) {
  // 65532 x 1100 is 68.7 MiB: an eighth is 9010650 pixels, 137.5 rows.
  struct Case {
    const char* name;
    GifFile gif;
    bool read;
  };
  const Case cases[] = {
      // A 4 KB file announcing a 65532 x 65535 screen whose data gives 55 rows.
      {"65532 x 65535 screen, 4 KB of data", Screen(65532, 65535, 65532, 65535, OnesCodes(3'600'000)), false},
      {"one pixel on a 65532 x 65535 screen", Screen(65532, 65535, 1, 1, OnesCodes(1)), false},
      {"empty image on a large screen", Screen(65532, 1100, 0, 0, OnesCodes(1)), false},
      {"137 of 1100 rows", Screen(65532, 1100, 65532, 137, OnesCodes(65532ull * 137)), false},
      {"138 of 1100 rows", Screen(65532, 1100, 65532, 138, OnesCodes(65532ull * 138)), true},
      {"interlaced 140 of 1100 rows", Screen(65532, 1100, 65532, 140, OnesCodes(65532ull * 140), true), true},
  };
  for (const Case& c : cases) {
    const Bytes file = c.gif.Build();
    ReadResult r = ReadBytes(file);
    if (!c.read) {
      EXPECT_LT(file.size(), 8192u) << c.name;  // a few KB each
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.problem, "The GIF file's data fills less than an eighth of its " +
                               std::to_string(c.gif.screenWidth) + " x " + std::to_string(c.gif.screenHeight) +
                               " screen: it is not opened, to spare the " +
                               std::to_string((65532ull * c.gif.screenHeight) >> 20) + " MB the rest would take")
          << c.name;
      EXPECT_FALSE(r.picture.Pixels.HasBlock()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.name << ": " << r.problem;
    const int h = c.gif.imageHeight;
    // The rows held before the matrix was made landed where they belong, the
    // rows decoded after it too; the screen above the image stays black.
    for (int y : {0, 1, h / 2, h - 1}) EXPECT_EQ(ImageRow(r.picture, h, y, 65532), Bytes(65532, 1)) << c.name << y;
    EXPECT_EQ(ImageRow(r.picture, h, -1, 4), Bytes(4, 0)) << c.name;
    EXPECT_EQ(ImageRow(r.picture, h, h - 1100, 4), Bytes(4, 0)) << c.name;
  }
}

TEST(GifLoading, ProgressHearsOfEachRowAndItsNoStopsTheRead) {
  // Small screens are allocated at once, large ones held first: both stop.
  const GifFile files[] = {Screen(3, 5, 3, 5, OnesCodes(15)),
                           Screen(65532, 1100, 65532, 140, OnesCodes(65532ull * 140))};
  for (const GifFile& gif : files) {
    for (int stopAt : {-1, 0, 3}) {
      Bytes file = gif.Build();
      std::FILE* f = fmemopen(file.data(), file.size(), "rb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fseek(f, 6, SEEK_SET), 0);
      GifPicture picture;
      std::string problem;
      std::vector<std::int32_t> asked;
      const bool ok = ReadGIF(f, picture, problem, [&](std::int32_t row) {
        EXPECT_EQ(picture.Height, gif.screenHeight);
        asked.push_back(row);
        return row != stopAt;
      });
      std::fclose(f);
      if (stopAt < 0) {
        EXPECT_TRUE(ok) << problem;
        EXPECT_EQ(asked.size(), static_cast<std::size_t>(gif.imageHeight));
        EXPECT_EQ(asked.back(), gif.imageHeight - 1);
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_TRUE(picture.Cancelled);
      EXPECT_EQ(problem, "");
      EXPECT_EQ(asked.size(), static_cast<std::size_t>(stopAt + 1));
      EXPECT_FALSE(picture.Pixels.HasBlock());
    }
  }
}
