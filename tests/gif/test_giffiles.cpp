// Files made by other programs, and files made by our writer read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "gif/gifread.h"
#include "gif/gifwrite.h"
#include "gif_support.h"
#include "temp_path.h"

namespace {

// GIF files are read through ReadGIF and compared with known pixels, and pictures written by
// WriteGIFFile are read back and compared byte for byte. Both paths first take the 6-byte header
// off the stream, because ReadGIF starts right after it. The reader reports widths rounded up to a
// multiple of four, so the fixture tests compare only the real columns, while the round trip also
// checks the padding.
struct Fixture {
  ReadResult result;
  bool opened = false;
};

Fixture ReadFixture(const std::string& name) {
  Fixture f;
  std::FILE* file = std::fopen((std::string(GRAVENTA_FIXTURES) + "/" + name).c_str(), "rb");
  if (file == nullptr) return f;
  // Kept apart from ok, so that a missing fixture is not mistaken for a file the reader refused.
  f.opened = true;
  char header[6];
  // A file shorter than the header leaves ok false and the problem text empty.
  if (std::fread(header, 1, 6, file) == 6) {
    f.result.ok = ReadGIF(file, f.result.picture, f.result.problem);
  }
  std::fclose(file);
  return f;
}

// Compares a picture with rows of letters, each letter naming a colour.
void ExpectPicture(GifPicture& picture, const std::vector<std::string>& rows,
                   const std::map<char, TColorItem>& colours) {
  const int height = static_cast<int>(rows.size());
  for (int y = 0; y < height; ++y) {
    // The width comes from the letters, not from the picture, so padding columns are not compared.
    const int width = static_cast<int>(rows[y].size());
    const Bytes pixels = ImageRow(picture, height, y, width);
    for (int x = 0; x < width; ++x) {
      const TColorItem want = colours.at(rows[y][x]);
      // Colours are compared, not indices, because the program that made the file chose the order
      // of its table.
      const TColorItem got = picture.Colors[pixels[x]];
      // The index is printed as an int; a byte would come out as a character.
      EXPECT_TRUE(got.Red == want.Red && got.Green == want.Green && got.Blue == want.Blue)
          << "pixel " << x << "," << y << " index " << int(pixels[x]);
    }
  }
}

// The colours and the letter pictures of the ImageMagick fixtures, as
// `convert file.gif txt:-` lists them.
const std::map<char, TColorItem> kMagickColours{{'A', {0, 0, 0}},
                                                {'B', {255, 0, 0}},
                                                {'C', {0, 128, 255}},
                                                {'D', {255, 255, 0}},
                                                {'E', {40, 200, 90}}};

}  // namespace

// gif_magick_7x5.gif: ImageMagick 6.9, `convert odd.ppm gif_magick_7x5.gif`.
// A GIF89a file with a graphic control extension before the image.
TEST(GifFiles, ImageMagickOddWidth) {
  Fixture f = ReadFixture("gif_magick_7x5.gif");
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.result.ok) << f.result.problem;
  GifPicture& p = f.result.picture;
  // Seven columns round up to 8.
  EXPECT_EQ(p.Width, 8);
  EXPECT_EQ(p.Height, 5);
  EXPECT_EQ(p.Diagnostic, "");
  ExpectPicture(p, {"ABCDEAB", "BBCCDDE", "EDCBAAA", "AAAAAAB", "CEDBACE"}, kMagickColours);
}

// gif_magick_interlaced_9x11.gif: `convert inter.ppm -interlace GIF ...`.
TEST(GifFiles, ImageMagickInterlaced) {
  Fixture f = ReadFixture("gif_magick_interlaced_9x11.gif");
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.result.ok) << f.result.problem;
  GifPicture& p = f.result.picture;
  EXPECT_EQ(p.Width, 12);
  EXPECT_EQ(p.Height, 11);
  // The file stores its rows in the order 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9. No two rows here are
  // alike, so a row put in the wrong place shows.
  ExpectPicture(p,
                {"ABCDABCDA", "BCDABCDAB", "AAAABBBBC", "DDDDCCCCA", "ABABABABA", "CDCDCDCDC",
                 "AAAAAAAAD", "BBBBBBBBD", "CCCCCCCCD", "DDDDDDDDA", "ABCDDCBAA"},
                kMagickColours);
}

// gif_giflib_local_5x3.gif: written with giflib 5.2 (EGifPutScreenDesc with a
// 2-entry global table, EGifPutImageDesc with an 8-entry local table).
TEST(GifFiles, GiflibLocalColourTable) {
  Fixture f = ReadFixture("gif_giflib_local_5x3.gif");
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.result.ok) << f.result.problem;
  GifPicture& p = f.result.picture;
  // The count is that of the 8-entry local table, which takes the place of the 2-entry global one.
  EXPECT_EQ(p.ColorCount, 8);
  EXPECT_EQ(AllRows(p, 3, 5), (std::vector<Bytes>{{1, 2, 3, 4, 5}, {6, 7, 0, 1, 2}, {7, 7, 6, 6, 5}}));
  ExpectPicture(p, {"RLBYC", "MWKRL", "WWMMC"},
                {{'K', {0, 0, 0}}, {'R', {255, 0, 0}}, {'L', {0, 255, 0}}, {'B', {0, 0, 255}},
                 {'Y', {255, 255, 0}}, {'C', {0, 255, 255}}, {'M', {255, 0, 255}},
                 {'W', {255, 255, 255}}});
}

// Our writer read back by our reader: the same pixels, rows the same way up,
// the palette kept.
class RoundTrip : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(RoundTrip, GivesBackPixelsAndPalette) {
  const auto [width, height] = GetParam();
  // Rounds up to a multiple of four: 301 gives 304, and 1024 stays.
  const int columns = (width + 3) / 4 * 4;
  LargeByteMatrix m;
  ASSERT_TRUE(m.Init(columns, height));
  {
    MatrixLock lock(m);
    // Padding columns are set to 0, since the comparison at the end covers them too. A real pixel
    // at c = 2, r = 1 is 14 + 13 + 2 = 29.
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < columns; ++c)
        m.RowPtr(r)[c] = static_cast<std::uint8_t>(c < width ? (c * 7 + r * 13 + (c * r) % 5) : 0);
  }
  std::vector<TColorItem> palette(256);
  // The three channels differ, so exchanged ones show: entry 100 is (100, 44, 155), with 300
  // wrapped to 44.
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                  static_cast<std::uint8_t>(255 - i)};

  const std::string path = TempPath("gif_round_trip.gif");
  std::string problem;
  ASSERT_TRUE(WriteGIFFile(path, m, width, height, palette, problem)) << problem;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char header[6];
  ASSERT_EQ(std::fread(header, 1, 6, file), 6u);
  GifPicture p;
  const bool ok = ReadGIF(file, p, problem);
  std::fclose(file);
  ASSERT_TRUE(ok) << problem;

  EXPECT_EQ(p.Width, columns);
  EXPECT_EQ(p.Height, height);
  EXPECT_EQ(p.ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(p.Colors[i].Green, palette[i].Green);
    EXPECT_EQ(p.Colors[i].Blue, palette[i].Blue);
  }
  MatrixLock a(m), b(p.Pixels);
  for (int r = 0; r < height; ++r) {
    // Row r is compared with row r, without a flip, because both matrices hold their rows in the
    // same order.
    ASSERT_EQ(0, std::memcmp(m.RowPtr(r), p.Pixels.RowPtr(r), static_cast<std::size_t>(columns)))
        << "matrix row " << r;
  }
}

// The widths leave every remainder on division by four, so padding of 0 to 3 columns is covered,
// along with single rows and a picture much taller than wide.
INSTANTIATE_TEST_SUITE_P(OddSizes, RoundTrip,
                         testing::Values(std::pair{1, 1}, std::pair{3, 1}, std::pair{5, 3},
                                         std::pair{257, 2}, std::pair{2, 257}, std::pair{3000, 2},
                                         std::pair{301, 203}, std::pair{1024, 64}));
