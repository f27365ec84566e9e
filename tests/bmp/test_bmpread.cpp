// Reading plain BMP files: what is refused and why, what the picture holds,
// and files that end early.
#include <gtest/gtest.h>

#include "bmp/bmpfile.h"
#include "bmp_support.h"

namespace {

// Takes the file by value, so the caller's bytes stay whole and can be cut again at another size.
Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

}  // namespace

// Two kinds of refusal: NotABitmap comes with no text, Failed with one exact line. Neither may
// leave pixels or colours in the picture.
TEST(BmpReadTest, UnreadableFilesAreRefusedWithOneClearLine) {
  struct Case {
    const char* what;
    Bytes file;
    BmpRead result;
    std::string problem;
  };
  const std::string sizes = "The bitmap's width and height must each be 1 to 65535 pixels";
  const std::string longRows = "The bitmap's rows are longer than 65532 bytes";
  // The base of most cases. It is const, and each case changes a copy in one place, so that the
  // reason for the refusal is that place.
  const Bytes eight = MakeBmp(4, 3, 8);
  // The header size fills bytes 14 to 17, so 17 bytes stop one short of it. Under a 12-byte header
  // the 32-bit width 4 is read as two 16-bit numbers, width 4 and height 0. Rows are measured
  // after padding: 21845 * 3 = 65535 bytes and 65533 bytes both become 65536. The cut in the
  // colour table falls in the middle of entry 100.
  const std::vector<Case> cases{
      {"too short to hold the header size", {'B', 'M', 1, 2, 3}, BmpRead::NotABitmap, ""},
      {"ends inside the header size", Cut(eight, 17), BmpRead::NotABitmap, ""},
      {"a 12-byte OS/2 header over a 40-byte one: its height is 0", With(eight, kHeaderSize, 12), BmpRead::Failed,
       sizes},
      {"a header size no header has", With(eight, kHeaderSize, 41), BmpRead::Failed,
       "The bitmap's header is 41 bytes long: only headers of 12, 40, 52, 56, 64, 108 and 124 bytes can be read"},
      {"ends inside the header", Cut(eight, 30), BmpRead::Failed, "The bitmap file ends inside its header"},
      {"65536 wide", With(eight, kWidth, 65536), BmpRead::Failed, sizes},
      {"65536 high", With(eight, kHeight, 65536), BmpRead::Failed, sizes},
      {"no columns", With(eight, kWidth, 0), BmpRead::Failed, sizes},
      {"64 bits per pixel", MakeBmp(4, 3, 64), BmpRead::Failed,
       "The bitmap has 64 bits per pixel: only 1, 4, 8, 16, 24 and 32 can be read"},
      {"bit fields", With(eight, kCompression, 3), BmpRead::Failed,
       "The bitmap is compressed in a way that cannot be read (compression 3)"},
      {"JPEG inside", With(MakeBmp(4, 3, 24), kCompression, 4), BmpRead::Failed,
       "The bitmap holds a JPEG image (compression 4): only uncompressed, run-length and bit-field bitmaps can be "
       "read"},
      {"PNG inside", With(eight, kCompression, 5), BmpRead::Failed,
       "The bitmap holds a PNG image (compression 5): only uncompressed, run-length and bit-field bitmaps can be "
       "read"},
      {"8-bit run lengths on 4 bits", With(MakeBmp(4, 3, 4), kCompression, 1), BmpRead::Failed,
       "The bitmap is compressed in a way that cannot be read (compression 1)"},
      {"8-bit run lengths on 24 bits", With(MakeBmp(4, 3, 24), kCompression, 1), BmpRead::Failed,
       "The bitmap is compressed in a way that cannot be read (compression 1)"},
      {"4-bit run lengths on 8 bits", With(eight, kCompression, 2), BmpRead::Failed,
       "The bitmap is compressed in a way that cannot be read (compression 2)"},
      {"24-bit rows of 65536 bytes", MakeFile(21845, 1, 24, 0, {}), BmpRead::Failed, longRows},
      {"8-bit rows of 65536 bytes", MakeFile(65533, 1, 8, 0, {}), BmpRead::Failed, longRows},
      {"65535 x 65535, 8 bits, run-length encoded", MakeFile(65535, 65535, 8, 1, Bytes(100, 1)), BmpRead::Failed,
       longRows},
      {"ends inside the colour table", Cut(eight, kColourTable + 100 * 4 + 2), BmpRead::Failed,
       "The bitmap file ends inside its colour table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = ReadBytes(c.file);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_FALSE(r.picture.Pixels.HasBlock());
    // This matters most for the file that ends inside its table: the 100 whole entries before the
    // cut must not stay in the picture.
    EXPECT_TRUE(r.picture.Info.bmiColors.empty());
  }
}

// Other programs write colour tables shorter than 2^bits (the colours-used
// field says how long) and may leave a gap before the pixels (the pixel
// offset says where they start). The picture's table has 2^bits entries, the
// missing ones black.
TEST(BmpReadTest, TheColourTableIsAsLongAsTheFileSaysAndThePixelsStartAtTheirOffset) {
  struct Case {
    const char* what;
    // With 0 here the pixel offset decides: 20 entries of 4 bytes fit before an offset of
    // kColourTable + 80, so 20 are read.
    std::uint32_t coloursUsed;  // the field
    std::uint32_t entries;      // entries the file holds
    std::uint32_t gap;          // bytes between the table and the pixels
    std::uint32_t offset;       // the pixel offset field; 0: where the pixels are
  };
  const Case cases[] = {
      {"a 16-entry table on 8 bits", 16, 16, 0, 0},
      {"a full table and a gap of 100 bytes", 0, 256, 100, 0},
      {"a 2-entry table and a gap", 2, 2, 7, 0},
      {"colours-used 0, the offset cuts the table to 20 entries", 0, 20, 0, 0},
      {"an offset inside the headers counts for nothing", 0, 256, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes plain = MakeBmp(13, 3, 8);
    // The pixels of the plain file, without its 256 entries of 4 bytes: 13 pixels padded to 16
    // bytes, three rows, 48 bytes.
    const Bytes pixels(plain.begin() + kColourTable + 1024, plain.end());
    Bytes file(plain.begin(), plain.begin() + kColourTable + 4 * c.entries);
    // The filler is not 0, so gap bytes taken for colours or pixels would show in the comparisons.
    file.insert(file.end(), c.gap, 0xEE);
    file.insert(file.end(), pixels.begin(), pixels.end());
    Put32(file, kColoursUsed, c.coloursUsed);
    // An offset given by the case goes in as it is. The 10 points into the file header, where no
    // pixels can be, so the reader has to find them right after the full table.
    Put32(file, kPixelOffset, c.offset ? c.offset : kColourTable + 4 * c.entries + c.gap);
    ReadResult r = ReadBytes(file);
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Warning, "");
    ASSERT_EQ(r.picture.Info.bmiColors.size(), 256u);
    for (unsigned i = 0; i < 256; ++i) {
      // Entries past those in the file are expected to be zeros, even where gap or pixel bytes
      // follow the table directly.
      const RGBQUAD want = i < c.entries ? TableEntry(i) : RGBQUAD{};
      EXPECT_EQ(r.picture.Info.bmiColors[i].rgbRed, want.rgbRed) << i;
      EXPECT_EQ(r.picture.Info.bmiColors[i].rgbBlue, want.rgbBlue) << i;
    }
    // The table now has all its 256 entries, so a count of 16 or 2 from the file would be wrong; 0
    // in this field means a full table.
    EXPECT_EQ(r.picture.Info.bmiHeader.biClrUsed, c.coloursUsed == 256 ? 256u : 0u);
    EXPECT_EQ(MatrixBytes(r.picture), pixels);
  }
}

TEST(BmpReadTest, AFileThatDoesNotStartWithBMIsNoBitmap) {
  Bytes file = MakeBmp(8, 2, 8);
  // One wrong byte of the two-letter mark is enough; the rest of the file is good.
  file[0] = 'X';
  EXPECT_EQ(ReadBytes(file).result, BmpRead::NotABitmap);
}

TEST(BmpReadTest, TheImageIsMeasuredAnew) {
  Bytes file = MakeBmp(253, 2, 8);
  // The file size and image size fields are given wrong values, which must neither stop the read
  // nor reach the picture. The count of important colours is kept.
  Put32(file, kFileSize, 7);
  Put32(file, kImageSize, 0);
  Put32(file, kImportant, 16);
  ReadResult r = ReadBytes(file);
  ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
  const BmpPicture& p = r.picture;
  EXPECT_EQ(p.Width, 253);
  EXPECT_EQ(p.Height, 2);
  EXPECT_EQ(p.FileBitCount, 8u);
  // 253 bytes padded to 256, and two such rows make the 512 bytes of biSizeImage.
  EXPECT_EQ(p.Pixels.MaxCols, 256);
  EXPECT_EQ(p.Pixels.MaxRows, 2);
  EXPECT_EQ(p.Info.bmiHeader.biSizeImage, 512u);
  EXPECT_EQ(p.Info.bmiHeader.biClrImportant, 16u);
}

TEST(BmpReadTest, TwentyFourBitFilesHaveNoColourTableAndNoColourCounts) {
  Bytes file = MakeBmp(100, 2, 24);
  // Counts that have no meaning without a table. If the reader skipped five entries for them, the
  // pixels would start 20 bytes late; it has to set both counts to 0 instead.
  Put32(file, kColoursUsed, 5);
  Put32(file, kImportant, 3);
  ReadResult r = ReadBytes(file);
  ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
  const BITMAPINFOHEADER& h = r.picture.Info.bmiHeader;
  EXPECT_TRUE(r.picture.Info.bmiColors.empty());
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(h.biClrImportant, 0u);
  // 100 pixels are 300 bytes, already a multiple of 4, so two rows are 600 bytes without padding.
  EXPECT_EQ(h.biSizeImage, 600u);
  EXPECT_EQ(r.picture.Pixels.MaxCols, 300);
  EXPECT_EQ(MatrixBytes(r.picture), Bytes(file.begin() + kColourTable, file.end()));
}

// Row sizes are formed in 64 bits: a 4096-pixel 24-bit row has 98304 bits.
TEST(BmpReadTest, RowsUpTo65532BytesAreRead) {
  struct Case {
    std::int32_t width;
    std::uint16_t bits;
    std::int32_t rowBytes;
  };
  // The widths sit at the limits: 21844 * 3 and 65532 * 1 are both 65532 bytes, the longest row
  // allowed. At 4 bits, 65535 pixels need 32767.5 bytes, rounded up to 32768; at 1 bit they need
  // 8192.
  for (const Case& c : {Case{4096, 24, 12288}, Case{21844, 24, 65532}, Case{65532, 8, 65532},
                        Case{65535, 4, 32768}, Case{65535, 1, 8192}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.bits));
    const Bytes file = MakeBmp(c.width, 3, c.bits);
    ReadResult r = ReadBytes(file);
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Width, c.width);
    EXPECT_EQ(r.picture.Pixels.MaxCols, c.rowBytes);
    EXPECT_EQ(r.picture.Info.bmiHeader.biSizeImage, 3u * c.rowBytes);
    EXPECT_EQ(r.picture.Warning, "");
    // Four bytes for each of 2^bits entries: 1024, 64 or 8 bytes, and none at 24 bits.
    const std::size_t table = c.bits <= 8 ? 4u << c.bits : 0;
    EXPECT_TRUE(MatrixBytes(r.picture) == Bytes(file.begin() + kColourTable + table, file.end()));
  }
}

TEST(BmpReadTest, AFileEndingInsideThePixelsLeavesTheRestAtZero) {
  const Bytes whole = MakeBmp(4, 3, 8);
  const std::size_t pixels = kColourTable + 1024;
  // Rows are 4 bytes here. With 0 the file ends right after its table and is still read, as an
  // all-zero picture; with 6 it has the bottom row and half of the next.
  for (std::size_t kept : {0, 6}) {
    ReadResult r = ReadBytes(Cut(whole, pixels + kept));
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Warning, "The bitmap file ends before all its pixels: the rest are left at 0");
    Bytes expected(12, 0);
    std::copy(whole.begin() + pixels, whole.begin() + pixels + kept, expected.begin());
    EXPECT_EQ(MatrixBytes(r.picture), expected);
  }
}

TEST(BmpReadTest, PixelsThatDoNotFitInMemoryAreReported) {
  const std::uint64_t saved = GlobalMaxBlock();
  // One byte less than the 90000 that 300 rows of 300 bytes need, so that the allocation fails
  // without a huge picture.
  SetGlobalMaxBlock(300 * 300 - 1);
  ReadResult r = ReadBytes(MakeBmp(300, 300, 8));
  // The limit outlives this test, so it is put back before the checks, whatever they find.
  SetGlobalMaxBlock(saved);
  EXPECT_EQ(r.result, BmpRead::Failed);
  EXPECT_EQ(r.problem, "There is not enough memory for 300 x 300 pixels");
  EXPECT_FALSE(r.picture.Pixels.HasBlock());
}

TEST(BmpReadTest, AReadPictureReplacesWhatThePictureHeld) {
  ReadResult r = ReadBytes(MakeBmp(5, 2, 24));
  ASSERT_EQ(r.result, BmpRead::Done);
  // Stands for a message from an earlier read; a read without problems has to clear it.
  r.picture.Warning = "old";
  const Bytes file = MakeBmp(3, 1, 1);
  // fmemopen takes a writable buffer, which has to last until the stream is closed. The untouched
  // original serves for the comparison.
  Bytes copy = file;
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadBMP(f, r.picture, r.problem), BmpRead::Done);
  std::fclose(f);
  EXPECT_EQ(r.problem, "");
  EXPECT_EQ(r.picture.Warning, "");
  EXPECT_EQ(r.picture.Width, 3);
  EXPECT_EQ(r.picture.Info.bmiColors.size(), 2u);
  // One row of three 1-bit pixels is padded to 4 bytes, the last 4 of the file. Nothing of the
  // larger 24-bit picture may remain.
  EXPECT_EQ(MatrixBytes(r.picture), Bytes(file.end() - 4, file.end()));
}
