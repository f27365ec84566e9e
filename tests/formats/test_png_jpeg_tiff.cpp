// PNG, JPEG and TIFF through the table: files written by other programs
// (tests/fixtures, made by make_format_fixtures.py with Pillow and
// ImageMagick) open as the right kind with the right pixels and colours,
// pictures written re-open as they were, and hostile files are refused or
// cut short with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "announcing_files.h"
#include "formats/formats.h"
#include "jpeg/jpegfile.h"
#include "temp_path.h"

namespace {

// The tests send pictures through ReadPicture and through the Write of the format that
// FormatForSaving picks, then compare sizes, depths, tables, pixels and messages with values
// computed here. Fixture pixels follow small formulas of x and y, so Index and Colour can be
// checked against arithmetic rather than against stored copies. Open is the path for files that
// must read without complaint; tests that expect a warning, a refusal or a cancelled read call
// ReadPicture themselves. Made and Photo build the pictures to write. The JPEG quality is a
// setting shared between tests, so a test that changes it has to put it back.
std::string Fixture(const std::string& name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// opened again on the next line. Old contents are replaced.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The channels are ints, not bytes, so differences can go negative before std::abs and failures
// print as numbers.
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Rgb.
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// The index of pixel (x, y), top row first, of a 1-, 4- or 8-bit picture.
unsigned Index(const TPicture& p, int x, int y) {
  // The row pointer is used only while the lock is held; the returned value is computed before the
  // lock is released.
  MatrixLock lock(p.Pixels);
  // The matrix holds the bottom row first, so y = 0 is matrix row Height - 1.
  const std::uint8_t* row = p.Pixels.RowPtr(p.Height - 1 - y);
  switch (p.BitCount()) {
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    // Two pixels share a byte, the even x in the high half: x = 3 is the low half of byte 1.
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return row[x];
  }
}

// The colour pixel (x, y) shows: through the table, or its own at 24 bits.
Rgb Colour(const TPicture& p, int x, int y) {
  // A 24-bit picture has an empty table, so it has to be handled before the lookup below.
  if (p.BitCount() == 24) {
    MatrixLock lock(p.Pixels);
    const std::uint8_t* px = p.Pixels.RowPtr(p.Height - 1 - y) + 3 * x;
    // The bytes of a pixel lie in the order blue, green, red.
    return {px[2], px[1], px[0]};
  }
  // The bounds-checked at() turns an index beyond the table into a failed test instead of a stray
  // read.
  const RGBQUAD& q = p.Info.bmiColors.at(Index(p, x, y));
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

Rgb Grey(int v) { return {v, v, v}; }

bool IsGreyRamp(const std::vector<RGBQUAD>& table) {
  const std::vector<RGBQUAD> ramp = GreyRamp();
  // The sizes are compared first so that memcmp stays inside both tables. All four bytes of an
  // entry count, the reserved one included.
  return table.size() == ramp.size() && std::memcmp(table.data(), ramp.data(), 4 * ramp.size()) == 0;
}

// These are EXPECTs because the ASSERT macros cannot be used in a function that returns a value.
// After a failure the caller still gets the picture, which may be empty, so callers assert depth
// or size before they touch pixels.
TReadResult Open(const std::string& path, const char* format) {
  TReadResult read = ReadPicture(path);
  EXPECT_EQ(read.Result, TReadResult::Outcome::Done) << path << ": " << read.Message;
  // Done alone is not enough: a file cut short also ends as Done, but with a warning in Message.
  EXPECT_TRUE(read.Message.empty()) << path << ": " << read.Message;
  EXPECT_TRUE(read.Format && std::string(read.Format->Name) == format) << path;
  return read;
}

// The palette the fixture script gives entry i of an image of n levels.
Rgb PaletteEntry(int i) { return {(40 * i + 7) % 256, (90 * i + 20) % 256, ((200 - 13 * i) % 256 + 256) % 256}; }

TEST(PngFiles, EachKindOpensAsItsDepthWithItsIndicesAndTable) {
  struct Case { const char* file; int levels; unsigned bits; bool palette; };
  // There is no 2-bit picture, so files of 4 levels open at 4 bits with a 16-entry table. Grey
  // with alpha opens as plain 8-bit grey.
  for (const Case& c : {Case{"png_pil_palette1_7x3.png", 2, 1, true}, Case{"png_pil_palette2_7x3.png", 4, 4, true},
                        Case{"png_pil_palette4_7x3.png", 16, 4, true}, Case{"png_pil_palette8_7x3.png", 256, 8, true},
                        Case{"png_magick_grey1_7x3.png", 2, 1, false}, Case{"png_magick_grey2_7x3.png", 4, 4, false},
                        Case{"png_magick_grey4_7x3.png", 16, 4, false}, Case{"png_magick_grey8_7x3.png", 256, 8, false},
                        Case{"png_pil_greyalpha_7x3.png", 256, 8, false}}) {
    const TPicture p = Open(Fixture(c.file), "PNG").Picture;
    ASSERT_EQ(p.BitCount(), c.bits) << c.file;
    ASSERT_EQ(p.Width, 7);
    ASSERT_EQ(p.Height, 3);
    ASSERT_EQ(p.Info.bmiColors.size(), 1u << c.bits) << c.file;
    EXPECT_EQ(p.PaletteSize(), 1 << c.bits) << c.file;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        // The largest value is 3 * 6 + 5 * 2 = 28, so the pattern wraps at 2, 4 and 16 levels but
        // not at 256.
        const int v = (3 * x + 5 * y) % c.levels;
        ASSERT_EQ(Index(p, x, y), static_cast<unsigned>(v)) << c.file << " " << x << "," << y;
        // Grey levels are spread over 0 to 255: level 2 of 4 shows as 2 * 255 / 3 = 170.
        ASSERT_EQ(Colour(p, x, y), c.palette ? PaletteEntry(v) : Grey(v * 255 / (c.levels - 1))) << c.file;
      }
    // Table entries beyond the file's levels are black.
    if (c.levels < (1 << c.bits)) {
      // Only the two files of 4 levels get here; the entry looked at is number 15.
      EXPECT_EQ(p.Info.bmiColors.back().rgbRed, 0) << c.file;
    }
  }
}

TEST(PngFiles, SixteenBitSamplesRoundToEightAndRgbIsKeptWithoutItsAlpha) {
  // The samples sit on both sides of rounding steps: 128 gives 256 / 257 = 0 and 129 gives 1, 385
  // gives 1 and 386 gives 2. 65407 is the smallest sample that gives 255.
  const int samples[] = {0, 128, 129, 385, 386, 32767, 32896, 65407, 65535};
  const TPicture grey = Open(Fixture("png_magick_grey16_9x1.png"), "PNG").Picture;
  const TPicture rgb = Open(Fixture("png_magick_rgb16_9x1.png"), "PNG").Picture;
  ASSERT_EQ(grey.BitCount(), 8u);
  EXPECT_TRUE(IsGreyRamp(grey.Info.bmiColors));
  ASSERT_EQ(rgb.BitCount(), 24u);
  for (int x = 0; x < 9; ++x) {
    auto round8 = [](int v) { return (v + 128) / 257; };  // round(v * 255 / 65535)
    EXPECT_EQ(Index(grey, x, 0), static_cast<unsigned>(round8(samples[x]))) << samples[x];
    // Red runs up the samples while green runs down them and blue stays at 9, so exchanged
    // channels show: pixel 0 is (0,255,9).
    EXPECT_EQ(Colour(rgb, x, 0), (Rgb{round8(samples[x]), round8(samples[8 - x]), 9})) << x;
  }
  // Each channel has its own formula in x and y, so a swapped channel, a flipped row or an
  // interlace pass put in the wrong place changes the result.
  for (const char* file : {"png_pil_rgb_5x3.png", "png_pil_rgba_5x3.png", "png_magick_interlaced_5x3.png"}) {
    const TPicture p = Open(Fixture(file), "PNG").Picture;
    ASSERT_EQ(p.BitCount(), 24u) << file;
    EXPECT_TRUE(p.Info.bmiColors.empty());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(Colour(p, x, y), (Rgb{20 * x + 3, 40 * y + 5, 7 * x + 11 * y})) << file;
  }
}

// The fixtures' upright JPEG: 32 x 16, four 16 x 8 blocks red, green / blue,
// white. Lossy, so each block's middle is compared within a margin.
void ExpectUprightBlocks(const TPicture& p, const std::string& what) {
  // A failed ASSERT leaves only this helper, but it does so before Colour can read outside a
  // picture of the wrong size.
  ASSERT_EQ(p.Width, 32) << what;
  ASSERT_EQ(p.Height, 16) << what;
  // The points are the block centres, as far as possible from the edges where compression mixes
  // neighbouring colours.
  const struct { int x, y; Rgb c; } blocks[] = {
      {8, 4, {255, 0, 0}}, {24, 4, {0, 255, 0}}, {8, 12, {0, 0, 255}}, {24, 12, {255, 255, 255}}};
  for (const auto& b : blocks) {
    const Rgb got = Colour(p, b.x, b.y);
    // The margin is for the three channels together: (250,4,3) against red differs by 5 + 4 + 3 =
    // 12 and passes.
    EXPECT_LE(std::abs(got.r - b.c.r) + std::abs(got.g - b.c.g) + std::abs(got.b - b.c.b), 24)
        << what << " at " << b.x << "," << b.y << ": " << got;
  }
}

TEST(JpegFiles, ColourGreyAndProgressiveFilesOpen) {
  for (const char* file : {"jpeg_pil_rgb_32x16.jpg", "jpeg_pil_progressive_32x16.jpg"}) {
    const TPicture p = Open(Fixture(file), "JPEG").Picture;
    EXPECT_EQ(p.BitCount(), 24u) << file;
    ExpectUprightBlocks(p, file);
  }
  const TPicture grey = Open(Fixture("jpeg_pil_grey_32x16.jpg"), "JPEG").Picture;
  ASSERT_EQ(grey.BitCount(), 8u);
  EXPECT_TRUE(IsGreyRamp(grey.Info.bmiColors));
  // The luma weight of red is 0.299, and 0.299 * 255 is about 76.
  EXPECT_NEAR(static_cast<int>(Index(grey, 8, 4)), 76, 4);   // red's luma
  EXPECT_NEAR(static_cast<int>(Index(grey, 24, 12)), 255, 4);
}

TEST(JpegFiles, EveryExifOrientationOpensUpright) {
  // Orientation 1 is already upright, so the loop starts at 2. Values 5 to 8 exchange width and
  // height, so the check for 32 x 16 fails if such a file is not turned.
  for (int o = 2; o <= 8; ++o) {
    const std::string file = "jpeg_pil_orientation" + std::to_string(o) + ".jpg";
    ExpectUprightBlocks(Open(Fixture(file), "JPEG").Picture, file);
  }
}

TEST(JpegFiles, TheExifOrientationIsReadFromEitherByteOrderAndNeverBeyondItsSegment) {
  // "Exif\0\0", TIFF header, one directory of one entry: 0x0112 SHORT 1 = 6.
  const std::string little = std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 28);
  // The length is given because the literal holds zero bytes. A SHORT fills the first two of the
  // four value bytes, so the 6 stands in the second of them here and in the first in the
  // little-endian form.
  const std::string big = std::string("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 28);
  // The size is passed apart from the string so that a test can end the segment early while the
  // bytes after it still exist.
  auto orientation = [](const std::string& s, std::size_t size) {
    return ExifOrientation({reinterpret_cast<const std::uint8_t*>(s.data()), size});
  };
  EXPECT_EQ(orientation(little, little.size()), 6);
  EXPECT_EQ(orientation(big, big.size()), 6);
  // Cut anywhere, the entry is not trusted.
  for (std::size_t n = 0; n < 28; ++n) EXPECT_EQ(orientation(little, n), 1) << n;
  std::string farDirectory = little;
  // Byte 10 is the low byte of the directory offset, after 6 bytes of "Exif" and 4 of TIFF header.
  // The offset becomes 127, counted from byte 6, in a segment of 28 bytes.
  farDirectory[10] = '\x7F';  // the directory lies far beyond the segment
  EXPECT_EQ(orientation(farDirectory, farDirectory.size()), 1);
  std::string nine = little;
  // Byte 24 is the low byte of the entry's value. Orientations run from 1 to 8, so 9 counts as
  // none and the answer is 1.
  nine[24] = 9;
  EXPECT_EQ(orientation(nine, nine.size()), 1);
}

TEST(TiffFiles, EachKindOpensWithItsColours) {
  // Black and white in either photometric order: (3x + 5y) mod 2, 1 white.
  for (const char* file : {"tiff_magick_miniswhite_g4_11x3.tif", "tiff_pil_minisblack_11x3.tif"}) {
    const TPicture p = Open(Fixture(file), "TIFF").Picture;
    // Colours are compared below, not indices, because the two photometric orders may give white
    // different indices. The width of 11 makes each row run into a second byte.
    ASSERT_EQ(p.BitCount(), 1u) << file;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x) ASSERT_EQ(Colour(p, x, y), Grey((3 * x + 5 * y) % 2 ? 255 : 0)) << file;
  }
  // ImageMagick's 4-bit palette holds 4 bits a channel: the fixture's
  // colours there are multiples of 17.
  auto sixteenths = [](int i) { return Rgb{17 * i, 17 * (15 - i), 17 * (7 * i % 16)}; };
  struct Case { const char* file; int levels; unsigned bits; bool palette; };
  for (const Case& c : {Case{"tiff_magick_palette4_7x3.tif", 16, 4, true},
                        Case{"tiff_magick_palette8_7x3.tif", 256, 8, true},
                        Case{"tiff_pil_grey8_deflate_7x3.tif", 256, 8, false}}) {
    const TPicture p = Open(Fixture(c.file), "TIFF").Picture;
    ASSERT_EQ(p.BitCount(), c.bits) << c.file;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        const int v = (3 * x + 5 * y) % c.levels;
        // With 4 bits, v = 3 has to show as (51, 204, 85), the last from 17 * (21 % 16).
        const Rgb want = !c.palette ? Grey(v) : c.bits == 4 ? sixteenths(v) : PaletteEntry(v);
        ASSERT_EQ(Colour(p, x, y), want) << c.file << " " << x << "," << y;
      }
  }
  // The same pixels stored uncompressed, packed, with a separate plane for each channel, and in a
  // file of two pages all have to give one result.
  for (const char* file : {"tiff_pil_rgb_none_5x3.tif", "tiff_pil_rgb_packbits_5x3.tif",
                           "tiff_magick_rgb_planar_5x3.tif", "tiff_pil_twopages_5x3.tif"}) {
    const TPicture p = Open(Fixture(file), "TIFF").Picture;
    ASSERT_EQ(p.BitCount(), 24u) << file;
    ASSERT_EQ(p.Width, 5) << file;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(Colour(p, x, y), (Rgb{20 * x + 3, 40 * y + 5, 7 * x + 11 * y})) << file;
  }
  // Sixteen-bit grey rounds as it does for PNG. Reading through Colour checks the grey table along
  // with the indices.
  const TPicture grey16 = Open(Fixture("tiff_magick_grey16_9x1.tif"), "TIFF").Picture;
  ASSERT_EQ(grey16.BitCount(), 8u);
  const int samples[] = {0, 128, 129, 385, 386, 32767, 32896, 65407, 65535};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(Colour(grey16, x, 0), Grey((samples[x] + 128) / 257)) << samples[x];
}

TEST(TiffFiles, TiledFilesOpenLikeTheSamePictureInPng) {
  // TIFF tile sides are multiples of 16, and neither 40 nor 20 is one, so the tiles at the right
  // and bottom edges reach past the picture and have to be clipped.
  const TPicture tiled = Open(Fixture("tiff_magick_rgb_tiled_40x20.tif"), "TIFF").Picture;
  const TPicture png = Open(Fixture("tiff_ref_rgb_40x20.png"), "PNG").Picture;
  ASSERT_EQ(tiled.Width, 40);
  ASSERT_EQ(tiled.Height, 20);
  EXPECT_EQ(tiled, png);
}

TEST(NewFormats, WhatCannotBeHeldIsRefusedWithTheFileAndTheReason) {
  struct Case { const char* file; const char* reason; };
  for (const Case& c : {Case{"jpeg_pil_cmyk_32x16.jpg", "CMYK"}, Case{"tiff_pil_cmyk_5x3.tif", "CMYK"},
                        Case{"tiff_pil_float_3x2.tif", "floating-point"}}) {
    const TReadResult read = ReadPicture(Fixture(c.file));
    EXPECT_EQ(read.Result, TReadResult::Outcome::Failed) << c.file;
    EXPECT_FALSE(read.Picture.HasPixels());
    // rfind with position 0 tests for a prefix. Format has to be set on a refused file too, since
    // its CannotLoad text opens the message.
    EXPECT_EQ(read.Message.rfind(std::string(read.Format->CannotLoad) + " " + Fixture(c.file) + "\n", 0), 0u)
        << read.Message;
    EXPECT_NE(read.Message.find(c.reason), std::string::npos) << read.Message;
  }
}

// A picture of each kind the formats keep, with distinct pixels and a table
// that is no grey ramp (or is, for the grey kinds).
TPicture Made(unsigned bits, bool grey, int width = 13, int height = 5) {
  TPicture p;
  std::vector<RGBQUAD> table;
  if (bits <= 8) {
    table = GreyLevels(bits);
    // RGBQUAD starts with blue, so coloured entry 3 is blue 21, green 252, red 10. At 24 bits the
    // table stays empty.
    if (!grey)
      for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 3 + 1), 0};
  }
  p.Describe(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), bits, table);
  p.Pixels.Init(static_cast<std::int32_t>(DibRowBytes(width, bits)), height);
  MatrixLock lock(p.Pixels);
  const std::uint64_t usedBits = std::uint64_t(width) * bits;
  for (int r = 0; r < height; ++r)
    for (std::uint64_t b = 0; b < (usedBits + 7) / 8; ++b) {
      std::uint8_t v = static_cast<std::uint8_t>(37 * r + 11 * b + 5);
      // Bits after the last pixel are cleared so that comparisons do not depend on what a codec
      // does with them. Thirteen 1-bit pixels use 5 bits of the second byte: 0xFF00 >> 5 leaves
      // the mask 0xF8.
      if (b == usedBits / 8 && usedBits % 8) v &= static_cast<std::uint8_t>(0xFF00 >> (usedBits % 8));
      p.Pixels.RowPtr(r)[b] = v;
    }
  return p;
}

TEST(NewFormats, PngAndTiffKeepEveryKindExactly) {
  struct Kind { unsigned bits; bool grey; };
  // The upper-case extension checks that the format is found whatever the case of the letters.
  for (const char* ext : {".png", ".tif", ".TIFF"})
    for (const Kind& k : {Kind{1, false}, Kind{4, false}, Kind{8, false}, Kind{1, true}, Kind{4, true},
                          Kind{8, true}, Kind{24, false}}) {
      const TPicture picture = Made(k.bits, k.grey);
      // Depth and kind go into the name so that a case cannot read back the file of another.
      const std::string path = TempPath("kept" + std::to_string(k.bits) + (k.grey ? "g" : "c") + ext);
      const TWriteResult written = FormatForSaving(path).Write(path, picture);
      ASSERT_TRUE(written.Written) << path << ": " << written.Message;
      const TReadResult read = ReadPicture(path);
      ASSERT_EQ(read.Result, TReadResult::Outcome::Done) << path << ": " << read.Message;
      EXPECT_EQ(read.Picture, picture) << path;
    }
  // Min-is-white TIFF and its reversed grey table come back as they went.
  TPicture white = Open(Fixture("tiff_magick_miniswhite_g4_11x3.tif"), "TIFF").Picture;
  const std::string path = TempPath("white.tif");
  ASSERT_TRUE(FormatForSaving(path).Write(path, white).Written);
  EXPECT_EQ(Open(path, "TIFF").Picture, white);
}

TEST(NewFormats, JpegWritesGreyForTheGreyRampAndColourOtherwiseAtTheSetQuality) {
  TPicture grey = Made(8, true, 64, 32);
  const std::string greyPath = TempPath("grey.jpg");
  ASSERT_TRUE(FormatForSaving(greyPath).Write(greyPath, grey).Written);
  const TPicture greyBack = Open(greyPath, "JPEG").Picture;
  EXPECT_EQ(greyBack.BitCount(), 8u);
  EXPECT_TRUE(IsGreyRamp(greyBack.Info.bmiColors));

  // A palette picture goes through its table: flat blocks keep their colour.
  TPicture palette = Made(4, false, 32, 16);
  {
    // The inner block releases the lock before the picture is written.
    MatrixLock lock(palette.Pixels);
    // Each byte holds two equal pixels, so the left 16 columns have index 3 and the right 16 index
    // 9.
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 16; ++b) palette.Pixels.RowPtr(r)[b] = b < 8 ? 0x33 : 0x99;
  }
  const std::string palettePath = TempPath("palette.jpeg");
  ASSERT_TRUE(FormatForSaving(palettePath).Write(palettePath, palette).Written);
  const TPicture back = Open(palettePath, "JPEG").Picture;
  ASSERT_EQ(back.BitCount(), 24u);
  // Both columns lie well away from the colour edge at x = 16.
  for (int x : {4, 27}) {
    const Rgb want = Colour(palette, x, 8), got = Colour(back, x, 8);
    EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 12) << x << got;
  }

  // 90 unless set; a lower quality makes a smaller file of the same picture.
  EXPECT_EQ(JpegQuality(), 90);
  const TPicture photo = Made(24, false, 96, 64);
  const std::string high = TempPath("q90.jpg"), low = TempPath("q20.jpg");
  ASSERT_TRUE(FormatForSaving(high).Write(high, photo).Written);
  SetJpegQuality(20);
  ASSERT_TRUE(FormatForSaving(low).Write(low, photo).Written);
  // The quality outlives this test, so the default comes back as soon as the small file is
  // written.
  SetJpegQuality(90);
  // The file at quality 20 has to be less than about two thirds of the other: 6000 bytes pass only
  // against more than 9000.
  EXPECT_LT(std::filesystem::file_size(low) * 3 / 2, std::filesystem::file_size(high));
}

// A picture large enough to be written in several TIFF strips and many
// JPEG and PNG rows.
TPicture Photo() {
  TPicture p = Made(24, false, 700, 300);
  MatrixLock lock(p.Pixels);
  // A row is 700 * 3 = 2100 bytes. The exclusive or with b / 50 breaks up the even slope: r = 1, b
  // = 100 gives 703 ^ 2 = 701, stored as 189.
  for (int r = 0; r < 300; ++r)
    for (int b = 0; b < 2100; ++b) p.Pixels.RowPtr(r)[b] = static_cast<std::uint8_t>((b * 7 + r * 3) ^ (b / 50));
  return p;
}

TEST(NewFormats, AFileCutShortOpensWithWhatItHasAndAWarning) {
  // libtiff puts its directory after the pixels, so a cut TIFF of ours has
  // none left: the TIFF case is one with its directory first.
  std::string rows;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) rows += static_cast<char>(x + y);
  const std::string tiff = TempPath("cut.tif");
  WriteBytes(tiff, GreyTiff(200, 100, rows));
  const TPicture photo = Photo();
  for (const char* name : {"cut.png", "cut.jpg", "cut.tif"}) {
    const std::string path = TempPath(name);
    // The TIFF was written above; saving the photo over it would put the directory at the end,
    // where the cut removes it.
    if (path != tiff) {
      ASSERT_TRUE(FormatForSaving(path).Write(path, photo).Written) << name;
    }
    const std::string whole = ReadBytes(path);
    // Multiplying first matters: 6 / 10 in whole numbers is 0.
    WriteBytes(path, whole.substr(0, whole.size() * 6 / 10));
    const TReadResult read = ReadPicture(path);
    ASSERT_EQ(read.Result, TReadResult::Outcome::Done) << name << ": " << read.Message;
    EXPECT_EQ(read.Message.rfind(path + "\n", 0), 0u) << read.Message;
    EXPECT_NE(read.Message.find("before all its pixels"), std::string::npos) << read.Message;
    // The top row is there; the bottom row is not (JPEG fills it in).
    const TPicture& p = read.Picture;
    if (path == tiff) {
      ASSERT_EQ(p.Width, 200);
      EXPECT_EQ(Index(p, 7, 0), 7u);
      // In the whole file this pixel is 7 + 99 = 106; rows that were not read stay 0.
      EXPECT_EQ(Index(p, 7, 99), 0u);
      continue;
    }
    ASSERT_EQ(p.Width, 700);
    ASSERT_EQ(p.Height, 300);
    // Exact colours are checked for PNG alone, as JPEG is lossy.
    if (std::string(name) == "cut.png") {
      EXPECT_EQ(Colour(p, 5, 0), Colour(photo, 5, 0)) << name;
      EXPECT_EQ(Colour(p, 5, 299), (Rgb{0, 0, 0})) << name;
    }
  }
}

TEST(NewFormats, FilesAnnouncingHugePicturesAreRefusedAtOnce) {
  std::string jpeg = ReadBytes(Fixture("jpeg_pil_rgb_32x16.jpg"));
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes come a 2-byte length and a 1-byte precision, so height and width
  // start at offset 5. 0x4E20 is 20000.
  jpeg.replace(sof + 5, 4, std::string("\x4E\x20\x4E\x20", 4));  // 20000 x 20000
  const std::string tiff = GreyTiff(60000, 60000, std::string(8, '\x40'));
  struct Case { std::string name, bytes, reason; };
  // A side of 100000 breaks the limit of 65535 on its own; the other three have permitted sides
  // and are refused for their total size.
  for (const Case& c : {Case{"huge.png", PngAnnouncing(100000, 100000), "65535"},
                        Case{"big.png", PngAnnouncing(20000, 20000), "an eighth"},
                        Case{"big.jpg", jpeg, "an eighth"}, Case{"big.tif", tiff, "an eighth"}}) {
    const std::string path = TempPath(c.name);
    WriteBytes(path, c.bytes);
    const TReadResult read = ReadPicture(path);
    EXPECT_EQ(read.Result, TReadResult::Outcome::Failed) << c.name;
    EXPECT_NE(read.Message.find(c.reason), std::string::npos) << c.name << ": " << read.Message;
    EXPECT_NE(read.Message.find(path), std::string::npos) << read.Message;
  }
}

TEST(NewFormats, DamagedFilesGiveMessagesAndReadsStopWhenAsked) {
  const std::string png = ReadBytes(Fixture("png_pil_rgb_5x3.png"));
  std::string badCrc = png;
  // The signature takes 8 bytes, the chunk length 4, its type 4 and its data 13, so the checksum
  // starts at byte 29.
  badCrc[29] ^= 1;  // the IHDR's CRC
  struct Case { std::string name, bytes; };
  // Each case starts like a real file and then breaks off or contradicts itself. The header.tif
  // offset points to 0x7FFFFFFF in a file of 8 bytes, and mm.tif announces one directory entry
  // that never comes.
  for (const Case& c : {Case{"sig.png", png.substr(0, 8)}, Case{"crc.png", badCrc},
                        Case{"soi.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)},
                        Case{"header.tif", std::string("II*\0\xFF\xFF\xFF\x7F", 8)},
                        Case{"mm.tif", std::string("MM\0*\0\0\0\x08\0\x01", 10)}}) {
    const std::string path = TempPath(c.name);
    WriteBytes(path, c.bytes);
    const TReadResult read = ReadPicture(path);
    EXPECT_EQ(read.Result, TReadResult::Outcome::Failed) << c.name;
    EXPECT_NE(read.Message.find(path + "\n"), std::string::npos) << c.name << ": " << read.Message;
  }

  const TPicture photo = Photo();
  for (const char* name : {"stop.png", "stop.jpg", "stop.tif"}) {
    const std::string path = TempPath(name);
    ASSERT_TRUE(FormatForSaving(path).Write(path, photo).Written);
    int calls = 0;
    std::int32_t lastRows = 0;
    std::uint64_t lastBytes = 0;
    const TReadResult read = ReadPicture(path, [&](std::int32_t, std::int32_t rows, std::uint64_t bytes) {
      lastRows = rows;
      lastBytes = bytes;
      // Returning false stops the read, which happens at the tenth call.
      return ++calls < 10;
    });
    EXPECT_EQ(read.Result, TReadResult::Outcome::Cancelled) << name;
    EXPECT_FALSE(read.Picture.HasPixels()) << name;
    EXPECT_EQ(lastRows, 300) << name;
    // The callback is told the size of the whole picture, not of the part read so far: 2100 * 300
    // = 630000 bytes.
    EXPECT_EQ(lastBytes, DibRowBytes(700, 24) * 300) << name;
  }
}

TEST(NewFormats, WritingFailsWithTheFileAndTheReason) {
  for (const char* name : {"x.png", "x.jpg", "x.tif"}) {
    const std::string path = TempPath(std::string("no-such-folder/") + name);
    const TWriteResult failed = FormatForSaving(path).Write(path, Made(8, false));
    EXPECT_FALSE(failed.Written);
    EXPECT_EQ(failed.Message, "Unable to write " + path + ": No such file or directory");
    // A picture the codec refuses leaves the file it was to replace as it was.
    const std::string kept = TempPath(std::string("kept-") + name);
    WriteBytes(kept, "old");
    const TWriteResult nothing = FormatForSaving(kept).Write(kept, TPicture{});
    EXPECT_FALSE(nothing.Written) << name;
    // Only the start of the message is fixed, as the reason after it depends on the codec.
    EXPECT_EQ(nothing.Message.rfind("Unable to write " + kept + ": ", 0), 0u) << nothing.Message;
    EXPECT_EQ(ReadBytes(kept), "old") << name;
  }
}

}  // namespace
