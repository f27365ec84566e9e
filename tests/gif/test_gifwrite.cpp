/*
 * Writes pictures with WriteGIFFile to a temporary file and compares the bytes with a file put
 * together here from ExpectedHeader, the image data and the trailer ';'. The data comes either
 * from codes written out by hand or from ReferenceEncode. One pixel function feeds both sides:
 * WindowMatrix lays it out bottom-up with padding for the writer, TopDown gives the plain pixel
 * sequence for the reference. The remaining tests look at block sizes, the palette, sizes that do
 * not match the matrix, and failed writes.
 */
#include "gif/gifwrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "gif_support.h"
#include "temp_path.h"

namespace {

using PixelAt = std::function<std::uint8_t(int x, int y)>;  // y counted from the top

// An image as the window holds it: columns rounded up to a multiple of 4,
// rows bottom-up; the padding columns hold 0xEE, which must never be sent.
LargeByteMatrix WindowMatrix(int width, int height, const PixelAt& pixel) {
  LargeByteMatrix m;
  // A width of 5 gives 8 columns, 3 of them padding. EXPECT is used because the ASSERT macros
  // cannot stand in a function that returns a value.
  EXPECT_TRUE(m.Init((width + 3) / 4 * 4, height));
  MatrixLock lock(m);
  for (int y = 0; y < height; ++y) {
    // Image row 0, the top one, goes to the last matrix row.
    std::uint8_t* row = m.RowPtr(height - 1 - y);
    for (int x = 0; x < m.MaxCols; ++x) row[x] = x < width ? pixel(x, y) : 0xEE;
  }
  return m;
}

Bytes TopDown(int width, int height, const PixelAt& pixel) {
  // The order in which the writer has to send the pixels: top row first, left to right, without
  // padding.
  Bytes pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(pixel(x, y));
  return pixels;
}

std::vector<TColorItem> GreyPalette() {
  std::vector<TColorItem> palette(256);
  for (int i = 0; i < 256; ++i) {
    // Green falls while red rises and blue rises half as fast, so swapped channels or shifted
    // entries show up in the byte comparison.
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>(i / 2)};
  }
  return palette;
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty result here, which then fails the caller's
  // comparison.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes WriteToBytes(LargeByteMatrix& m, int width, int height,
                   const std::vector<TColorItem>& palette) {
  // Calls share one file name, so the bytes are read back before returning; a later call may
  // replace the file.
  const std::string path = TempPath("gif_write_test.gif");
  std::string problem;
  EXPECT_TRUE(WriteGIFFile(path, m, width, height, palette, problem)) << problem;
  EXPECT_EQ(problem, "");
  return FileBytes(path);
}

// Everything before the image data: signature, screen descriptor (global
// table of 256 entries, colour resolution 7), the table, the image descriptor
// and the minimum code size 8.
Bytes ExpectedHeader(int width, int height, const std::vector<TColorItem>& palette) {
  Bytes out{'G', 'I', 'F', '8', '7', 'a'};
  PutWord(out, width);
  PutWord(out, height);
  // 0xF7 is 0x80 for a global table, 0x70 for colour resolution 7 and 0x07 for the table size, 2
  // to the power 7 + 1 = 256 entries.
  out.insert(out.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) {
    // Missing entries are black and entries beyond 256 are left out, so the header always has 6 +
    // 7 + 768 + 10 + 1 = 792 bytes.
    const TColorItem c = i < static_cast<int>(palette.size()) ? palette[i] : TColorItem{};
    out.insert(out.end(), {c.Red, c.Green, c.Blue});
  }
  out.push_back(',');
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, width);
  PutWord(out, height);
  // The local table flag 0x80 is not set, so the size bits have no table behind them and the code
  // size follows directly.
  out.push_back(0x07);
  out.push_back(8);
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(WriteGIFFile, OneByOneOfValueFiveIsTheThreeCodesClearFiveEnd) {
  const auto palette = GreyPalette();
  LargeByteMatrix m = WindowMatrix(1, 1, [](int, int) { return 5; });
  const Bytes file = WriteToBytes(m, 1, 1, palette);
  // Codes 256, 5 and 257 are packed from the lowest bit up. 256 fills byte 0 with 0 and sets bit 0
  // of the next; 5 shifted by one adds 0x0A there, giving 0x0B; 257 starts at bit 18 and leaves
  // 0x04 in both last bytes. Around these 27 bits stand the block size 4 and the empty block.
  const Bytes tail{0x04, 0x00, 0x0B, 0x04, 0x04, 0x00, ';'};
  EXPECT_EQ(file, Concat(ExpectedHeader(1, 1, palette), tail));
  ASSERT_EQ(file.size(), 6u + 7 + 768 + 10 + 1 + tail.size());
  EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 13), (Bytes{1, 0, 1, 0, 0xF7, 0, 0}));
}

TEST(WriteGIFFile, SmallImageSendsRowsTopDownAsTheExpectedCodes) {
  // Top row 1 2 1, bottom row 2 1 2: the pixels go out as 1 2 1 2 1 2.
  const int rows[2][3] = {{1, 2, 1}, {2, 1, 2}};
  LargeByteMatrix m = WindowMatrix(3, 2, [&](int x, int y) { return rows[y][x]; });
  const Bytes file = WriteToBytes(m, 3, 2, GreyPalette());
  // Sending 1 adds 258 as "1 2" and sending 2 adds 259 as "2 1". The remaining 1 2 1 2 then goes
  // out as 258 twice.
  const Codes codes{{256, 9}, {1, 9}, {2, 9}, {258, 9}, {258, 9}, {257, 9}};
  EXPECT_EQ(file, Concat(Concat(ExpectedHeader(3, 2, GreyPalette()), SubBlocks(PackCodes(codes))),
                         Bytes{';'}));
}

TEST(WriteGIFFile, ConstantImageWidensCodesAfterCode512IsAssigned) {
  // Each new code stands for one pixel more than the last, so codes 9 and 258 to 600 cover 1 + 2 +
  // ... + 344 = 59340 pixels. 200000 pixels therefore reach every code the loop below looks at.
  const Bytes pixels(200 * 1000, 9);
  const ReferenceEncoding ref = ReferenceEncode(pixels);
  ASSERT_GT(ref.codes.size(), 300u);
  EXPECT_EQ(ref.codes[0], std::make_pair(256, 9));
  EXPECT_EQ(ref.codes[1], std::make_pair(9, 9));
  for (int k = 258; k <= 600; ++k) {
    // Sending code k assigns k + 1; 511 assigns 512, so 512 goes out at 10 bits.
    EXPECT_EQ(ref.codes[k - 256], std::make_pair(k, k <= 511 ? 9 : 10)) << k;
  }
  LargeByteMatrix m = WindowMatrix(200, 1000, [](int, int) { return 9; });
  EXPECT_EQ(WriteToBytes(m, 200, 1000, GreyPalette()),
            Concat(Concat(ExpectedHeader(200, 1000, GreyPalette()), ref.data), Bytes{';'}));
}

// The writer against the plain reference compressor, byte for byte, on images
// that pass code 4095 (and so send a clear code at 12 bits), that cut blocks
// at 254 and 255 bytes, and that are odd in size.
struct WriteCase {
  // Also serves as the name of the test instance, where GoogleTest takes only letters, digits and
  // underscores and wants no name twice.
  const char* name;
  int width;
  int height;
  // Lambdas that compute an int are cut to the low byte here, for both the matrix and the
  // reference.
  PixelAt pixel;
};

class WriteMatchesReference : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteMatchesReference, ByteForByte) {
  const WriteCase& c = GetParam();
  const Bytes pixels = TopDown(c.width, c.height, c.pixel);
  const ReferenceEncoding ref = ReferenceEncode(pixels);
  LargeByteMatrix m = WindowMatrix(c.width, c.height, c.pixel);
  const Bytes file = WriteToBytes(m, c.width, c.height, GreyPalette());
  EXPECT_EQ(file, Concat(Concat(ExpectedHeader(c.width, c.height, GreyPalette()), ref.data),
                         Bytes{';'}));
}

std::uint8_t Noise(int x, int y) {
  // The value depends on the position alone and the unsigned products wrap the same way
  // everywhere, so TopDown and WindowMatrix get the same picture although each calls this on its
  // own. Repeated strings are rare in it, which fills the code table quickly.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return static_cast<std::uint8_t>(h ^ h >> 15);
}

INSTANTIATE_TEST_SUITE_P(
    Images, WriteMatchesReference,
    testing::Values(
        WriteCase{"OneByOne", 1, 1, [](int, int) { return 0; }},
        WriteCase{"ThreeByOne", 3, 1, [](int x, int) { return x * 100; }},
        WriteCase{"FiveByThree", 5, 3, [](int x, int y) { return x + 7 * y; }},
        WriteCase{"Noise300x200", 300, 200, Noise},
        WriteCase{"NoiseNarrowAndTall", 1, 9000, Noise},
        WriteCase{"GradientWithNoise", 257, 130,
                  [](int x, int y) { return (x + y) / 2 + (Noise(x, y) & 7); }},
        WriteCase{"FewLevels", 641, 77, [](int x, int y) { return (x / 3 + y) % 5; }}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(WriteGIFFile, NoiseSendsAClearCodeAt12BitsAfterCode4095) {
  // This looks at the reference alone; the Noise300x200 case above ties the writer to the same
  // codes. A table takes 3838 strings, 258 to 4095, before it has to be cleared.
  const ReferenceEncoding ref = ReferenceEncode(TopDown(300, 200, Noise));
  int clears = 0;
  // Starts at 1 to leave out the opening clear code, which has 9 bits. The end code comes last, so
  // there is always a code after a clear one.
  for (std::size_t i = 1; i < ref.codes.size(); ++i) {
    if (ref.codes[i].first == 256) {
      EXPECT_EQ(ref.codes[i].second, 12);
      EXPECT_EQ(ref.codes[i + 1].second, 9);
      ++clears;
    }
  }
  EXPECT_GE(clears, 2);
}

TEST(WriteGIFFile, DataSubBlocksNeverExceed255Bytes) {
  LargeByteMatrix m = WindowMatrix(300, 200, Noise);
  const Bytes file = WriteToBytes(m, 300, 200, GreyPalette());
  std::size_t at = 6 + 7 + 768 + 10 + 1;
  std::vector<int> sizes;
  // Steps from one size byte to the next until the empty block. at() throws if a wrong size leads
  // past the end of the file, where plain indexing would read on.
  while (file.at(at) != 0) {
    sizes.push_back(file[at]);
    at += file[at] + 1;
  }
  EXPECT_EQ(at + 2, file.size());  // the empty block, then the trailer
  ASSERT_GT(sizes.size(), 100u);
  // The last block is left out because it holds whatever remains and may be shorter.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_TRUE(sizes[i] == 254 || sizes[i] == 255) << i << ": " << sizes[i];
  }
  EXPECT_LE(sizes.back(), 255);
}

TEST(WriteGIFFile, PaletteIsAlwaysWrittenWith256Entries) {
  LargeByteMatrix m = WindowMatrix(2, 2, [](int x, int y) { return x + y; });
  const std::vector<TColorItem> two{{1, 2, 3}, {4, 5, 6}};
  const Bytes shortFile = WriteToBytes(m, 2, 2, two);
  EXPECT_EQ(Bytes(shortFile.begin(), shortFile.begin() + 6 + 7 + 768 + 11),
            ExpectedHeader(2, 2, two));

  std::vector<TColorItem> many = GreyPalette();
  // A 257th colour has no place in the table and must not change a single byte of the file.
  many.push_back({9, 9, 9});
  EXPECT_EQ(WriteToBytes(m, 2, 2, many), WriteToBytes(m, 2, 2, GreyPalette()));
}

TEST(WriteGIFFile, PixelsOutsideTheMatrixAreWrittenAsZero) {
  LargeByteMatrix m = WindowMatrix(2, 1, [](int, int) { return 7; });  // 4 x 1 matrix
  const Bytes file = WriteToBytes(m, 6, 2, GreyPalette());
  // The only matrix row is the bottom one, so the top image row lies outside and is all 0. In the
  // bottom row columns 2 and 3 are inside the matrix and go out as 0xEE, since the width given is
  // 6; columns 4 and 5 are outside again.
  const Bytes pixels{0, 0, 0, 0, 0, 0, 7, 7, 0xEE, 0xEE, 0, 0};
  EXPECT_EQ(file, Concat(Concat(ExpectedHeader(6, 2, GreyPalette()), ReferenceEncode(pixels).data),
                         Bytes{';'}));
}

TEST(WriteGIFFile, EmptyImageSendsClearAndEndCodes) {
  // The matrix was never given memory. With no pixels to fetch this still succeeds, whereas the
  // same kind of matrix with a 4 x 4 size is refused in the next test.
  LargeByteMatrix m;
  const Bytes file = WriteToBytes(m, 0, 0, GreyPalette());
  const Bytes data = SubBlocks(PackCodes({{256, 9}, {257, 9}}));
  EXPECT_EQ(file, Concat(Concat(ExpectedHeader(0, 0, GreyPalette()), data), Bytes{';'}));
}

TEST(WriteGIFFile, FailedWritesAreReportedWithTheirReason) {
  LargeByteMatrix m = WindowMatrix(64, 64, Noise);
  struct Case {
    std::string path;
    const char* reason;
  };
  // The first path fails when the file is opened. Linux's /dev/full can be opened but refuses the
  // data, so an error that comes only while writing has to be reported too.
  for (const Case& c : {Case{testing::TempDir() + "no/such/dir/x.gif", "No such file or directory"},
                        Case{"/dev/full", "No space left on device"}}) {
    std::string problem;
    EXPECT_FALSE(WriteGIFFile(c.path, m, 64, 64, GreyPalette(), problem)) << c.path;
    EXPECT_EQ(problem, "Unable to write " + c.path + ": " + c.reason);
  }
  // Pixels that cannot be had: no file is made.
  LargeByteMatrix none;
  std::string problem;
  const std::string path = TempPath("none.gif");
  EXPECT_FALSE(WriteGIFFile(path, none, 4, 4, GreyPalette(), problem));
  EXPECT_EQ(problem, "Unable to write " + path + ": the picture's pixels cannot be read");
  EXPECT_FALSE(std::filesystem::exists(path));
}
