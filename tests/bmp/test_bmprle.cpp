// Run-length encoded files: every escape, runs that overrun their row,
// streams that end early, and headers that announce more than the file holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp/bmpfile.h"
#include "bmp_support.h"

namespace {

constexpr char kEndsEarly[] = "The bitmap file ends before all its pixels: the rest are left at 0";
constexpr char kPastRow[] =
    "The bitmap file's run-length data runs past the end of a row: the pixels beyond it are dropped";
constexpr char kPastPicture[] =
    "The bitmap file's run-length data goes on past its last row: what lies beyond is dropped";
constexpr char kNoEndCode[] =
    "The bitmap file's run-length data ends without its end-of-bitmap code: the file may have been cut short";

// Pixel values of each row, bottom row first.
using Rows = std::vector<Bytes>;

// The matrix a picture of these rows should have: each row packed at `bits`
// (high nibble first) into DibRowBytes bytes, padding 0.
Bytes Packed(const Rows& rows, int width, unsigned bits) {
  const std::size_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(width), bits);
  Bytes out(rowBytes * rows.size(), 0);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      std::uint8_t& byte = out[y * rowBytes + (bits == 8 ? x : x / 2)];
      byte |= bits == 8 ? rows[y][x] : static_cast<std::uint8_t>(rows[y][x] << (x % 2 == 0 ? 4 : 0));
    }
  }
  return out;
}

struct Case {
  const char* what;
  Bytes stream;
  Rows rows;
  std::string warning;  // empty for whole data
};

void ExpectDecoded(const std::vector<Case>& cases, int width, std::uint16_t bits) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int height = static_cast<int>(c.rows.size());
    ReadResult r = ReadBytes(MakeFile(width, height, bits, bits == 8 ? 1 : 2, c.stream));
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Warning, c.warning);
    EXPECT_EQ(MatrixBytes(r.picture), Packed(c.rows, width, bits));
    // The picture now holds plain rows.
    const BITMAPINFOHEADER& h = r.picture.Info.bmiHeader;
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biBitCount, bits);
    EXPECT_EQ(h.biSizeImage, DibRowBytes(static_cast<std::uint64_t>(width), bits) * height);
    EXPECT_EQ(r.picture.Info.bmiColors.size(), std::size_t{1} << bits);
  }
}

}  // namespace

TEST(BmpRleTest, EightBitStreamsAreDecodedIntoPlainRows) {
  // Five pixels wide (rows of 8 bytes), three rows.
  const std::vector<Case> cases{
      {"runs, row ends and the end",
       {3, 7, 2, 9, 0, 0, 5, 1, 0, 0, 1, 4, 0, 1},
       {{7, 7, 7, 9, 9}, {1, 1, 1, 1, 1}, {4, 0, 0, 0, 0}},
       ""},
      {"absolute runs, an odd one padded to 16 bits",
       {0, 3, 1, 2, 3, 0, 2, 8, 0, 0, 0, 4, 5, 6, 7, 8, 1, 9, 0, 1},
       {{1, 2, 3, 8, 8}, {5, 6, 7, 8, 9}, {0, 0, 0, 0, 0}},
       ""},
      {"a move leaves the pixels it skips at 0",
       {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 1, 3, 0, 1},
       {{1, 0, 0, 0, 0}, {0, 0, 0, 2, 0}, {3, 0, 0, 0, 0}},
       ""},
      {"runs past the row end are cut there, and said to be",
       {2, 1, 9, 2, 0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 2, 3, 0, 1},
       {{1, 1, 2, 2, 2}, {1, 2, 3, 4, 5}, {3, 3, 0, 0, 0}},
       kPastRow},
      {"a move past the row end writes nothing more on that row",
       {0, 2, 200, 0, 1, 9, 0, 0, 1, 5, 0, 1},
       {{0, 0, 0, 0, 0}, {5, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       kPastRow},
      {"a move past the last row ends the picture, and is said to",
       {1, 1, 0, 2, 0, 200, 3, 3},
       {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       kPastPicture},
      {"data after the last row is not decoded, and said to be there",
       {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0, 5, 4, 0, 0, 0, 9},
       {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}},
       kPastPicture},
      {"an early end leaves the rest at 0",
       {2, 6, 0, 1, 5, 5},
       {{6, 6, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       ""},
      {"every row ended, then the end code",
       {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0, 0, 1},
       {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}},
       ""},
      {"every row ended, and no end code",
       {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0},
       {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}},
       kNoEndCode},
      {"runs into the padding of a row, as some programs write whole padded rows",
       {8, 1, 0, 0, 0, 1},
       {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       ""},
      {"a run past the row end, then the data ends",
       {9, 4},
       {{4, 4, 4, 4, 4}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       std::string(kPastRow).append("\n").append(kEndsEarly)},
      {"no data", {}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, kEndsEarly},
      {"ends without the end escape",
       {2, 6, 0, 0, 1, 7},
       {{6, 6, 0, 0, 0}, {7, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       kEndsEarly},
      {"ends inside an absolute run", {0, 5, 1, 2}, {{1, 2, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, kEndsEarly},
      {"ends before the pad byte", {0, 3, 1, 2, 3}, {{1, 2, 3, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, kEndsEarly},
      {"ends inside a move", {1, 1, 0, 2, 3}, {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, kEndsEarly},
      {"ends after a count", {1, 1, 4}, {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, kEndsEarly},
  };
  ExpectDecoded(cases, 5, 8);
}

TEST(BmpRleTest, FourBitStreamsAreDecodedIntoPlainRows) {
  // Seven pixels wide (rows of 4 bytes), two rows.
  const std::vector<Case> cases{
      {"runs alternate the two pixels of their value",
       {5, 0x12, 2, 0x34, 0, 0, 7, 0xAB, 0, 1},
       {{1, 2, 1, 2, 1, 3, 4}, {0xA, 0xB, 0xA, 0xB, 0xA, 0xB, 0xA}},
       ""},
      {"absolute runs: two pixels a byte, padded to 16 bits",
       {0, 3, 0x12, 0x30, 0, 4, 0x45, 0x67, 0, 0, 0, 5, 0x89, 0xAB, 0xC0, 0, 2, 0xDE, 0, 1},
       {{1, 2, 3, 4, 5, 6, 7}, {8, 9, 0xA, 0xB, 0xC, 0xD, 0xE}},
       ""},
      {"odd positions keep their neighbours; runs are cut at the row end",
       {1, 0x50, 0, 2, 2, 0, 9, 0x12, 0, 0, 1, 0x70, 1, 0x90, 0, 2, 1, 0, 0, 3, 0x12, 0x30, 4, 0xAB, 0, 1},
       {{5, 0, 0, 1, 2, 1, 2}, {7, 9, 0, 1, 2, 3, 0xA}},
       kPastRow},
      {"an absolute run past the row end", {0, 9, 0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0, 1, 0x10, 0, 1},
       {{1, 2, 3, 4, 5, 6, 7}, {1, 0, 0, 0, 0, 0, 0}},
       kPastRow},
      {"ends without the end escape", {3, 0x12}, {{1, 2, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}}, kEndsEarly},
  };
  ExpectDecoded(cases, 7, 4);
}

TEST(BmpRleTest, TheCompressedLengthIsTheFilesNotTheHeaders) {
  // The header claims 4 GiB of compressed data; memory is only allowed the
  // picture itself.
  Bytes file = MakeFile(300, 200, 8, 1, {0, 2, 10, 20, 3, 6, 0, 1});
  Put32(file, kImageSize, 0xFFFFFFFF);
  const std::uint64_t saved = GlobalMaxBlock();
  SetGlobalMaxBlock(300 * 200);
  ReadResult r = ReadBytes(file);
  SetGlobalMaxBlock(saved);
  ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
  EXPECT_EQ(r.picture.Warning, "");
  EXPECT_EQ(r.picture.Info.bmiHeader.biSizeImage, 300u * 200u);
  const Bytes pixels = MatrixBytes(r.picture);
  EXPECT_EQ(pixels[20 * 300 + 10], 6);
  EXPECT_EQ(pixels[20 * 300 + 12], 6);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 300 * 200 - 3);
}
