// Files as other programs write them: every kind of info header, rows top
// down, 16- and 32-bit pixels with and without masks, and the bad variants
// of each, built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp/bmpfile.h"
#include "bmp_support.h"

namespace {

// The reader's exact warning for a short file. It comes with BmpRead::Done, not with a failure, so
// the picture is still usable and the test compares the text in its Warning.
constexpr char kEndsEarly[] = "The bitmap file ends before all its pixels: the rest are left at 0";

// A file's rows in the order it stores them: bottom-up rows reversed when
// the file is top down.
Bytes Stored(const Bytes& bottomUp, std::size_t rowBytes, bool topDown) {
  if (!topDown) return bottomUp;
  Bytes out;
  // Counts r down from the last row to 0; testing before the decrement keeps the unsigned index
  // from wrapping below 0. The data has to be whole rows: the division drops a remainder, and
  // those bytes would be missing from the result.
  for (std::size_t r = bottomUp.size() / rowBytes; r-- > 0;)
    out.insert(out.end(), bottomUp.begin() + r * rowBytes, bottomUp.begin() + (r + 1) * rowBytes);
  return out;
}

// A full colour table of 2^bits entries: 2, 16 or 256 for 1, 4 or 8 bits. Callers ask for it only
// up to 8 bits, as deeper pixels hold their colours themselves.
std::vector<RGBQUAD> Table(unsigned bits) {
  std::vector<RGBQUAD> table;
  for (unsigned i = 0; i < (1u << bits); ++i) table.push_back(TableEntry(i));
  return table;
}

// Pixels of 16 or 32 bits, top row first, as rows of a file of `width`
// pixels.
Bytes PixelRows(const std::vector<std::uint32_t>& pixels, int width, unsigned bits, bool topDown) {
  // Rows are padded to a multiple of 4 bytes: three 16-bit pixels are 6 bytes of data in a row of
  // 8. The padding keeps the 0 that the buffer is filled with.
  const std::size_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(width), bits);
  // The number of pixels must be a multiple of width; with a remainder, the row count would be too
  // small for the last index below.
  const std::size_t rows = pixels.size() / width;
  Bytes out(rowBytes * rows, 0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Pixel i lies in picture row i / width, counted from the top. With 3 x 2 pixels, i = 4 is row
    // 1, column 1: the file's row 1 when top down, its row 0 when bottom up.
    const std::size_t fileRow = topDown ? i / width : rows - 1 - i / width;
    // The lowest byte goes first, as BMP files store numbers, whatever the byte order of the
    // machine: 0x7C00 becomes 00 7C.
    for (unsigned b = 0; b < bits / 8; ++b)
      out[fileRow * rowBytes + (i % width) * (bits / 8) + b] = static_cast<std::uint8_t>(pixels[i] >> (8 * b));
  }
  return out;
}

// The 24-bit matrix (bottom row first) of colours 0xRRGGBB, top row first.
Bytes Rgb(const std::vector<std::uint32_t>& colours, int width) {
  const std::size_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(width), 24);
  const std::size_t rows = colours.size() / width;
  // The padding stays 0 and is part of what the tests compare, so the matrix read must have zeros
  // there too: 3 pixels are 9 bytes of colour in a row of 12.
  Bytes out(rowBytes * rows, 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::uint8_t* p = &out[(rows - 1 - i / width) * rowBytes + (i % width) * 3];
    // Blue, green, red is the order of 24-bit pixels in memory: 0x112233 is stored as 33 22 11.
    p[0] = static_cast<std::uint8_t>(colours[i]);
    p[1] = static_cast<std::uint8_t>(colours[i] >> 8);
    p[2] = static_cast<std::uint8_t>(colours[i] >> 16);
  }
  return out;
}

}  // namespace

// The same picture under every header and in both directions reads as the
// same bottom-up matrix and colour table, with a 40-byte header.
TEST(BmpHeaderTest, EveryHeaderKindAndDirectionGivesTheSamePicture) {
  // Seven headers, four depths and two directions, less the four top-down cases of the 12-byte
  // header, make 52 files.
  for (std::uint32_t headerSize : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    for (std::uint16_t bits : {1, 4, 8, 24}) {
      for (bool topDown : {false, true}) {
        if (topDown && headerSize == 12) continue;  // its height is unsigned
        SCOPED_TRACE(std::to_string(headerSize) + "-byte header, " + std::to_string(bits) + " bits" +
                     (topDown ? ", top down" : ""));
        // These rows serve twice: as the source of the file's pixels and as the matrix expected
        // back. Five pixels do not fill a row at any of the depths, so padding is covered as well:
        // 20 bits in 4 bytes, or 15 bytes in 16.
        const Bytes rows = PatternData(5, 3, bits);
        BmpBuilder file;
        file.headerSize = headerSize;
        file.width = 5;
        // A negative height is how a BMP header says that its rows run from the top down.
        file.height = topDown ? -3 : 3;
        file.bits = bits;
        if (bits <= 8) file.table = Table(bits);
        // Only the order of the rows in the file changes with the direction; the expected matrix
        // does not.
        file.pixels = Stored(rows, DibRowBytes(5, bits), topDown);
        ReadResult r = ReadBytes(file.Build());
        ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
        EXPECT_EQ(r.picture.Warning, "");
        EXPECT_EQ(MatrixBytes(r.picture), rows);
        const BITMAPINFOHEADER& h = r.picture.Info.bmiHeader;
        EXPECT_EQ(h.biSize, 40u);
        // The height comes back positive for the files that said -3 too, since the matrix is
        // bottom up by then.
        EXPECT_EQ(h.biHeight, 3);
        EXPECT_EQ(h.biBitCount, bits);
        EXPECT_EQ(h.biSizeImage, rows.size());
        // Fatal on purpose of the loop below, which indexes by this size: 2^bits entries up to 8
        // bits, none at 24.
        ASSERT_EQ(r.picture.Info.bmiColors.size(), bits <= 8 ? std::size_t{1} << bits : 0);
        for (std::size_t i = 0; i < r.picture.Info.bmiColors.size(); ++i) {
          EXPECT_EQ(r.picture.Info.bmiColors[i].rgbRed, TableEntry(i).rgbRed) << i;
          EXPECT_EQ(r.picture.Info.bmiColors[i].rgbGreen, TableEntry(i).rgbGreen) << i;
          EXPECT_EQ(r.picture.Info.bmiColors[i].rgbBlue, TableEntry(i).rgbBlue) << i;
        }
      }
    }
  }
}

// The 12-byte header's table has 3-byte entries, as many as fit before the
// pixel offset.
TEST(BmpHeaderTest, AnOs2TableShorterThanItsBitsEndsAtThePixelOffset) {
  BmpBuilder file;
  file.headerSize = 12;
  file.width = 4;
  file.height = 1;
  file.bits = 8;
  // Three entries take 9 bytes, where a full table of 256 would take 768. A reader that trusted
  // the bit count alone would take pixels for colours.
  file.table = {TableEntry(0), TableEntry(1), TableEntry(2)};
  // One row of four pixels, which needs no padding, using only the entries the file has.
  file.pixels = {2, 1, 0, 2};
  ReadResult r = ReadBytes(file.Build());
  ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
  // The table is filled up to 256 entries, so that every 8-bit pixel value has a colour. Entry 2
  // is the last one from the file and entry 3 the first one added, which is black.
  ASSERT_EQ(r.picture.Info.bmiColors.size(), 256u);
  EXPECT_EQ(r.picture.Info.bmiColors[2].rgbRed, 14);
  EXPECT_EQ(r.picture.Info.bmiColors[3].rgbGreen, 0);
  EXPECT_EQ(MatrixBytes(r.picture), file.pixels);
}

// 16- and 32-bit pixels become 24-bit ones: each colour v of a mask whose
// largest value is max gives round(v * 255 / max); bits outside the masks
// (alpha, unused) are dropped.
TEST(BmpHeaderTest, SixteenAndThirtyTwoBitPixelsAreScaledThroughTheirMasks) {
  struct Case {
    const char* what;
    std::uint32_t headerSize;
    std::uint16_t bits;
    // 0 stands for plain pixels, while 3 and 6 make the reader use the masks.
    std::uint32_t compression;
    // In the order red, green, blue and, where there is a fourth, alpha. Empty for the files that
    // rely on the default layout of their depth.
    std::vector<std::uint32_t> masks;
    bool topDown;
    std::vector<std::uint32_t> pixels;  // 3 x 2, top row first
    std::vector<std::uint32_t> rgb;     // 0xRRGGBB
  };
  // Some values traced: 0xC210 as 5-5-5 has 16 in each colour, and 16 * 255 / 31 = 131.6 gives
  // 132, or 0x84. In 5-6-5, 0x0400 is green 32, and 32 * 255 / 63 = 129.5 gives 130, or 0x82. With
  // a 16-bit red mask, 0x8000 gives 127.502 and so 0x80, but 0x7FFF gives 127.498 and so 0x7F:
  // cutting off the low byte would give the same here, yet plain truncation of the quotient would
  // fail on the first.
  const std::vector<Case> cases{
      {"16 bits, 5-5-5, the top bit unused", 40, 16, 0, {}, false,
       {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0001, 0xC210},
       {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000008, 0x848484}},
      {"16 bits, 5-6-5 masks after a 40-byte header", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, false,
       {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0020, 0x0400},
       {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000400, 0x008200}},
      {"16 bits, 4-4-4 and alpha after a 40-byte header", 40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, false,
       {0xF123, 0x0FFF, 0x0000, 0x0800, 0x00F0, 0xF00F},
       {0x112233, 0xFFFFFF, 0x000000, 0x880000, 0x00FF00, 0x0000FF}},
      {"16 bits, 5-6-5 in a 56-byte header, top down", 56, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, true,
       {0xF800, 0x07E0, 0x001F, 0x0841, 0x0000, 0xFFFF},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x080808, 0x000000, 0xFFFFFF}},
      {"16 bits in a 124-byte header without bit fields: its masks do not count", 124, 16, 0,
       {0xF800, 0x07E0, 0x001F, 0}, false,
       {0x7C00, 0x03E0, 0x001F, 0x0000, 0x7FFF, 0x4210},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x848484}},
      {"32 bits under the 12-byte OS/2 header: 8-8-8", 12, 32, 0, {}, false,
       {0xAB123456, 0x00FFFFFF, 0xFF000000, 0x00010203, 0x80FF0000, 0x000000FF},
       {0x123456, 0xFFFFFF, 0x000000, 0x010203, 0xFF0000, 0x0000FF}},
      {"16 bits under the 12-byte OS/2 header: 5-5-5", 12, 16, 0, {}, false,
       {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0001, 0xC210},
       {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000008, 0x848484}},
      {"32 bits, 8-8-8, the high byte unused", 40, 32, 0, {}, false,
       {0xAB123456, 0x00FFFFFF, 0xFF000000, 0x00010203, 0x80FF0000, 0x000000FF},
       {0x123456, 0xFFFFFF, 0x000000, 0x010203, 0xFF0000, 0x0000FF}},
      {"32 bits, 10-10-10 and alpha in a 108-byte header", 108, 32, 3,
       {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, false,
       {0x3FFFFFFF, 0x20000000, 0x00000C00, 0x000003FF, 0xC0000000, 0x20080200},
       {0xFFFFFF, 0x800000, 0x000100, 0x0000FF, 0x000000, 0x808080}},
      {"32 bits, blue-green-red-alpha in a 124-byte header, top down", 124, 32, 3,
       {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, true,
       {0x11223344, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFFFFFF00},
       {0x332211, 0x0000FF, 0x00FF00, 0xFF0000, 0x000000, 0xFFFFFF}},
      {"32 bits, 8-8-8 masks after a 40-byte header, top down", 40, 32, 3, {0xFF0000, 0xFF00, 0xFF}, true,
       {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00D0E0F0, 0xFF000000},
       {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x000000}},
      {"32 bits, 16-8-8 in a 52-byte header", 52, 32, 3, {0xFFFF0000, 0x0000FF00, 0x000000FF}, false,
       {0x80000000, 0xFFFF0000, 0x00000001, 0x00000100, 0x00010000, 0x7FFF0000},
       {0x800000, 0xFF0000, 0x000001, 0x000100, 0x000000, 0x7F0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpBuilder file;
    file.headerSize = c.headerSize;
    file.width = 3;
    file.height = c.topDown ? -2 : 2;
    file.bits = c.bits;
    file.compression = c.compression;
    file.masks = c.masks;
    // Both pixel lists are written top row first; the direction is applied only here, so one
    // expected list fits either kind of file.
    file.pixels = PixelRows(c.pixels, 3, c.bits, c.topDown);
    ReadResult r = ReadBytes(file.Build());
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Warning, "");
    // The picture remembers the depth of the file, although its own header below says 24 bits.
    EXPECT_EQ(r.picture.FileBitCount, c.bits);
    const BITMAPINFOHEADER& h = r.picture.Info.bmiHeader;
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    // Three 24-bit pixels are 9 bytes, padded to 12, in each of two rows.
    EXPECT_EQ(h.biSizeImage, 2u * 12u);
    EXPECT_TRUE(r.picture.Info.bmiColors.empty());
    EXPECT_EQ(MatrixBytes(r.picture), Rgb(c.rgb, 3));
  }
}

// A file cut short keeps the rows it holds: the first ones it stores, which
// are the top ones when it is top down; a row cut inside keeps its whole
// pixels and the bytes it has of the next.
TEST(BmpHeaderTest, AFileCutShortKeepsTheRowsItStores) {
  struct Case {
    const char* what;
    std::uint16_t bits;
    bool topDown;
    // Counted in stored bytes, padding included. At 32 bits a row is 8 bytes, so 12 keep the
    // bottom row and the first pixel above it. Top down, 10 keep the top row and the bytes 99 88
    // of 0x778899, which read as 0x008899. At 24 bits a row is 6 bytes padded to 8.
    std::size_t keep;  // bytes of pixels kept
    std::vector<std::uint32_t> rgb;
  };
  // 2 x 2: pixels 0x112233, 0x445566 / 0x778899, 0xAABBCC, top row first.
  const std::vector<std::uint32_t> pixels{0x112233, 0x445566, 0x778899, 0xAABBCC};
  const Case cases[] = {
      {"32 bits, a row and a half", 32, false, 12, {0x112233, 0x000000, 0x778899, 0xAABBCC}},
      {"32 bits, top down, a row and two bytes", 32, true, 10, {0x112233, 0x445566, 0x008899, 0x000000}},
      {"24 bits, top down, one row", 24, true, 8, {0x112233, 0x445566, 0x000000, 0x000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpBuilder file;
    file.width = 2;
    file.height = c.topDown ? -2 : 2;
    file.bits = c.bits;
    file.pixels = PixelRows(pixels, 2, c.bits, c.topDown);
    // Only the pixels are cut: the height was set for two rows and still announces them.
    file.pixels.resize(c.keep);
    ReadResult r = ReadBytes(file.Build());
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Warning, kEndsEarly);
    EXPECT_EQ(MatrixBytes(r.picture), Rgb(c.rgb, 2));
  }
}

TEST(BmpHeaderTest, WhatCannotBeReadIsRefusedSayingWhy) {
  // A file of 4 pixels a row that is well formed except for what the arguments spoil. The height
  // goes into the header alone: the data is two rows whatever it says, so a height of 0 or
  // INT32_MIN needs no special pixels.
  auto built = [](std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression,
                  std::vector<std::uint32_t> masks, std::int32_t height = 2) {
    BmpBuilder file;
    file.headerSize = headerSize;
    file.width = 4;
    file.height = height;
    file.bits = bits;
    file.compression = compression;
    file.masks = std::move(masks);
    if (bits <= 8) file.table = Table(bits);
    file.pixels = Bytes(DibRowBytes(4, bits) * 2, 0x11);
    return file.Build();
  };
  // Works on its own copy. The sizes used with it are shorter than the file, as a longer one would
  // add zeros instead of cutting.
  auto cut = [](Bytes b, std::size_t size) {
    b.resize(size);
    return b;
  };
  // Overwrites just the size field of a good 40-byte header, so nothing else in the file can be
  // the reason for the refusal.
  auto headerSized = [&](std::uint32_t size) { return With(built(40, 8, 0, {}), kHeaderSize, size); };
  auto sizeProblem = [](std::uint32_t size) {
    return "The bitmap's header is " + std::to_string(size) +
           " bytes long: only headers of 12, 40, 52, 56, 64, 108 and 124 bytes can be read";
  };
  // The end shared by the messages for kinds of compression the reader can name. The others give
  // only the number, without this list.
  const std::string only = ": only uncompressed, run-length and bit-field bitmaps can be read";
  struct Case {
    const char* what;
    Bytes file;
    std::string problem;
  };
  // The same compression number means different things by header and depth: 4 is JPEG under the
  // 124-byte header but 24-bit run lengths under the 64-byte one, and 3 on 1 bit is Huffman coding
  // only under the latter. In the mask cases, 0xF800 and 0x0FE0 share the bit 0x0800, and a cut at
  // 14 + 40 + 8 leaves two of three 4-byte masks. The last case would have 21845 * 3 = 65535 bytes
  // a row at 24 bits, which padding makes 65536.
  const std::vector<Case> cases{
      {"a header of 0 bytes", headerSized(0), sizeProblem(0)},
      {"a header of 41 bytes", headerSized(41), sizeProblem(41)},
      {"a header of 100 bytes", headerSized(100), sizeProblem(100)},
      {"a header of 4 GiB", headerSized(0xFFFFFFFF), sizeProblem(0xFFFFFFFF)},
      {"a 124-byte header in a shorter file", cut(built(124, 24, 0, {}), 14 + 100),
       "The bitmap file ends inside its header"},
      {"a 12-byte header cut short", cut(built(12, 8, 0, {}), 20), "The bitmap file ends inside its header"},
      {"masks cut short after a 40-byte header", cut(built(40, 16, 3, {0xF800, 0x7E0, 0x1F}), 14 + 40 + 8),
       "The bitmap file ends inside its colour masks"},
      {"a 12-byte header with no rows", built(12, 8, 0, {}, 0),
       "The bitmap's width and height must each be 1 to 65535 pixels"},
      {"overlapping masks", built(40, 16, 3, {0xF800, 0x0FE0, 0x001F}),
       "The bitmap's red and green masks overlap (0xF800, 0xFE0)"},
      {"overlapping masks in a 124-byte header", built(124, 32, 3, {0xFF0000, 0xFF00, 0xFF0000, 0}),
       "The bitmap's red and blue masks overlap (0xFF0000, 0xFF0000)"},
      {"an empty mask", built(40, 16, 3, {0xF800, 0, 0x001F}), "The bitmap's green mask is empty"},
      {"an empty mask in a 108-byte header", built(108, 32, 3, {0, 0, 0, 0}), "The bitmap's red mask is empty"},
      {"a mask of two runs", built(56, 32, 6, {0xFF0000, 0xF00F, 0xF0, 0xFF000000}),
       "The bitmap's green mask 0xF00F is not one run of bits"},
      {"a mask past 16 bits", built(40, 16, 3, {0x1F0000, 0x07E0, 0x001F}),
       "The bitmap's red mask 0x1F0000 reaches past its 16-bit pixels"},
      {"bit fields on 24 bits", built(40, 24, 3, {0xFF0000, 0xFF00, 0xFF}),
       "The bitmap is compressed in a way that cannot be read (compression 3)"},
      {"bit fields on 8 bits", built(108, 8, 3, {0xE0, 0x1C, 0x3, 0}),
       "The bitmap is compressed in a way that cannot be read (compression 3)"},
      {"JPEG inside", built(124, 24, 4, {}), "The bitmap holds a JPEG image (compression 4)" + only},
      {"PNG inside", built(124, 32, 5, {}), "The bitmap holds a PNG image (compression 5)" + only},
      {"Huffman-coded OS/2", built(64, 1, 3, {}),
       "The bitmap is Huffman-coded, an OS/2 kind of 1-bit bitmap (compression 3)" + only},
      {"24-bit run lengths of OS/2", built(64, 24, 4, {}),
       "The bitmap is run-length coded at 24 bits, an OS/2 kind of bitmap (compression 4)" + only},
      {"64 bits per pixel", built(124, 64, 0, {}),
       "The bitmap has 64 bits per pixel: only 1, 4, 8, 16, 24 and 32 can be read"},
      {"run lengths top down", built(40, 8, 1, {}, -2),
       "The bitmap's rows are stored top down and run-length compressed, which a BMP file cannot be"},
      {"4-bit run lengths top down", built(108, 4, 2, {}, -2),
       "The bitmap's rows are stored top down and run-length compressed, which a BMP file cannot be"},
      {"the most negative height", built(40, 24, 0, {}, INT32_MIN),
       "The bitmap's width and height must each be 1 to 65535 pixels"},
      {"65536 rows top down", built(40, 24, 0, {}, -65536),
       "The bitmap's width and height must each be 1 to 65535 pixels"},
      {"32-bit rows of more than 65532 bytes once they are 24-bit", MakeFile(21845, 1, 32, 0, {}),
       "The bitmap's rows are longer than 65532 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = ReadBytes(c.file);
    EXPECT_EQ(r.result, BmpRead::Failed);
    EXPECT_EQ(r.problem, c.problem);
    // A refusal must leave no pixel block behind, at whatever stage the reader gave up.
    EXPECT_FALSE(r.picture.Pixels.HasBlock());
  }
}

// The widest 24-bit picture is the widest 16- or 32-bit one.
TEST(BmpHeaderTest, ThirtyTwoBitRowsAreMeasuredAsTheTwentyFourBitRowsTheyBecome) {
  BmpBuilder file;
  // 21844 * 3 = 65532 is exactly the limit. The file's own 32-bit rows are 87376 bytes, so a check
  // made on them would refuse this picture.
  file.width = 21844;
  file.bits = 32;
  file.pixels = Bytes(21844 * 4, 0);
  // Red is the third byte of a stored pixel. Its value is the column modulo 256, so neighbouring
  // pixels differ and a shifted one shows.
  for (std::size_t x = 0; x < 21844; ++x) file.pixels[4 * x + 2] = static_cast<std::uint8_t>(x);  // red
  ReadResult r = ReadBytes(file.Build());
  ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
  // MaxCols counts the bytes of a row, not its pixels.
  EXPECT_EQ(r.picture.Pixels.MaxCols, 65532);
  const Bytes m = MatrixBytes(r.picture);
  // The last pixel starts at byte 65529, so its red, 21843 modulo 256 = 83, is the last byte of
  // the row. The green before it must be 0.
  EXPECT_EQ(m[3 * 21843 + 2], static_cast<std::uint8_t>(21843));
  EXPECT_EQ(m[3 * 21843 + 1], 0);
}
