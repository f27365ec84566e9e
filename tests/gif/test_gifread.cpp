/*
 * Builds small GIF files in memory, reads each one back and checks the pixels, colours and
 * messages that come out. LZW codes paired with their bit widths are packed into bytes, cut into
 * sub-blocks and put in a GifFile; a test then changes single fields before Build turns it into
 * the bytes ReadBytes takes. The outcomes are kept apart: a refused file has ok false and a
 * problem, while a file with a tolerated oddity has ok true and a note in the picture's Diagnostic
 * or Warning. The last two tests feed random and damaged data and check only that the outcome is
 * consistent.
 */
#include "gif/gifread.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "gif_support.h"
#include "platform/globalmem.h"

namespace {

// Many tests send pixel values of 2 and more, which this table has no entry for. The matrix holds
// the pixel numbers themselves, so the row checks do not depend on the table.
const std::vector<TColorItem> kTwoColours{{10, 20, 30}, {200, 100, 50}};

// A file whose image data is the given codes in one stream of sub-blocks.
GifFile WithCodes(int width, int height, int minCodeSize, const Codes& codes) {
  // Screen and image get the same size, so the image fills the screen unless a test changes one of
  // them afterwards. Tests that supply their own sub-blocks pass an empty code list and overwrite
  // data.
  GifFile gif;
  gif.screenWidth = gif.imageWidth = width;
  gif.screenHeight = gif.imageHeight = height;
  gif.global = kTwoColours;
  gif.minCodeSize = minCodeSize;
  gif.data = SubBlocks(PackCodes(codes));
  return gif;
}

// Pixels of an 8-bit-code image that sends each pixel as its own root code.
Codes RootCodes(const Bytes& pixels) {
  // The fixed 9 bits hold only for short lists. Each pixel after the first makes the decoder add a
  // string from 258 up, and once 511 is taken it expects 10 bits, so some 250 pixels are the
  // limit; the tests here send at most 18.
  Codes codes{{256, 9}};
  for (std::uint8_t p : pixels) codes.emplace_back(p, 9);
  codes.emplace_back(257, 9);
  return codes;
}

}  // namespace

TEST(ReadGIF, ThreeByTwoGivesAPaddedBottomUpMatrixAndTheFileColours) {
  // Minimum code size 2: clear 4, end 5; pixels 0 1 1 / 1 0 1.
  GifFile gif = WithCodes(3, 2, 2, Coded(2, {4, 0, 1, 1, 1, 0, 1, 5}));
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Width, 4);
  EXPECT_EQ(r.picture.Height, 2);
  ASSERT_EQ(r.picture.Pixels.MaxCols, 4);
  ASSERT_EQ(r.picture.Pixels.MaxRows, 2);
  // Held while RowPtr is in use; the rows are copied out for comparison. Three pixels are padded
  // to 4 columns, so each row ends in a 0, and matrix row 1 is the top of the image.
  MatrixLock lock(r.picture.Pixels);
  const Bytes top(r.picture.Pixels.RowPtr(1), r.picture.Pixels.RowPtr(1) + 4);
  const Bytes bottom(r.picture.Pixels.RowPtr(0), r.picture.Pixels.RowPtr(0) + 4);
  EXPECT_EQ(top, (Bytes{0, 1, 1, 0}));
  EXPECT_EQ(bottom, (Bytes{1, 0, 1, 0}));
  EXPECT_EQ(r.picture.ColorCount, 2);
  EXPECT_EQ(r.picture.Colors[1].Red, 200);
  EXPECT_EQ(r.picture.Colors[1].Blue, 50);
  // Entry 2 lies past the two colours of the file and must stay black.
  EXPECT_EQ(r.picture.Colors[2].Red, 0);
  EXPECT_EQ(r.picture.Diagnostic, "");
}

TEST(ReadGIF, InterlacedRowsArriveInTheFourPasses) {
  struct Case {
    int height;
    std::vector<int> order;  // image row of each decoded row
  };
  // The passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2. Height 10 thus gives 0 8,
  // then 4, then 2 6, then 1 3 5 7 9; at height 3 the second pass has no row at all and must be
  // skipped.
  for (const Case& c : {Case{8, {0, 4, 2, 6, 1, 3, 5, 7}}, Case{3, {0, 2, 1}},
                        Case{1, {0}}, Case{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}}) {
    Bytes pixels;
    // Each row is one pixel whose value tells when it was sent: 10 for the first decoded row, 11
    // for the next.
    for (int i = 0; i < c.height; ++i) pixels.push_back(static_cast<std::uint8_t>(10 + i));
    GifFile gif = WithCodes(1, c.height, 8, RootCodes(pixels));
    gif.interlaced = true;
    ReadResult r = ReadBytes(gif.Build());
    ASSERT_TRUE(r.ok) << r.problem;
    for (int i = 0; i < c.height; ++i) {
      EXPECT_EQ(ImageRow(r.picture, c.height, c.order[i], 1), Bytes{pixels[i]})
          << "height " << c.height << " decoded row " << i;
    }
  }
}

// Each of 258 and 259 arrives just before the decoder has added it, so it can only be built from
// the previous string. After 7, 258 is "7" plus 7; after that, 259 is "7 7" plus 7. With 3 and a
// second 258 this makes 1 + 2 + 3 + 1 + 2 = 9 pixels, the full width.
TEST(ReadGIF, CodeEqualToTheNextFreeCodeIsTheOldStringPlusItsFirstByte) {
  // 256, 7, 258 ("7 7"), 259 ("7 7 7"), 3, 258.
  GifFile gif = WithCodes(
      9, 1, 8, {{256, 9}, {7, 9}, {258, 9}, {259, 9}, {3, 9}, {258, 9}, {257, 9}});
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 9), (Bytes{7, 7, 7, 7, 7, 7, 3, 7, 7}));
  EXPECT_EQ(r.picture.Diagnostic, "");
}

TEST(ReadGIF, EndCodeRightAfterAClearCodeIsABadCodeAndLeavesTheRestZero) {
  // The code after a clear has to be a pixel, so 257 is recorded there instead of passing as a
  // normal end. Decoding stops at it: the 9 behind it never reaches the picture, yet the read
  // succeeds with the first row kept.
  GifFile gif = WithCodes(2, 3, 8, {{256, 9}, {5, 9}, {6, 9}, {256, 9}, {257, 9}, {9, 9}});
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "Bad code");
  EXPECT_EQ(AllRows(r.picture, 3, 2), (std::vector<Bytes>{{5, 6}, {0, 0}, {0, 0}}));
}

TEST(ReadGIF, LocalColourTableWinsOverTheGlobalOne) {
  GifFile gif = WithCodes(1, 1, 2, {{4, 3}, {3, 3}, {5, 3}});
  gif.local = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 5, 6}};
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  // Four colours instead of the global table's two show that the local table replaces the global
  // one and is not merged into it.
  EXPECT_EQ(r.picture.ColorCount, 4);
  EXPECT_EQ(r.picture.Colors[0].Red, 1);
  EXPECT_EQ(r.picture.Colors[3].Blue, 6);
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 1), Bytes{3});
}

// A missing table is only noted: the read succeeds and the colour count stays 0.
TEST(ReadGIF, WithoutAnyColourTableColoursStayBlack) {
  GifFile gif = WithCodes(1, 1, 2, {{4, 3}, {3, 3}, {5, 3}});
  gif.global.clear();
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "no global color");
  EXPECT_EQ(r.picture.ColorCount, 0);
  EXPECT_EQ(r.picture.Colors[0].Red, 0);
}

// The second comment sub-block holds a '!', the byte that also starts an extension. The reader has
// to step by block sizes; if it searched for marker bytes it would take that one for a new
// extension and lose its place.
TEST(ReadGIF, ExtensionBlocksBeforeTheImageArePassedOver) {
  GifFile gif = WithCodes(2, 1, 8, RootCodes({4, 9}));
  // A graphic control extension and a comment of two sub-blocks.
  gif.beforeImage = {'!', 0xF9, 4, 0, 0, 0, 0, 0, '!', 0xFE, 2, 'h', 'i', 1, '!', 0};
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "");
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 2), (Bytes{4, 9}));
}

TEST(ReadGIF, OtherBytesInPlaceOfTheSeparatorAreReadAsTheDescriptor) {
  GifFile gif = WithCodes(2, 1, 8, RootCodes({4, 9}));
  // The wrong byte is used up as if it were the comma, and the nine bytes after it are the
  // descriptor. The correct pixels show that the reader did not shift by a byte.
  gif.separator = 'X';
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "Image preceded");
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 2), (Bytes{4, 9}));
}

TEST(ReadGIF, StreamWithoutALeadingClearCodeDecodesAsIfItHadOne) {
  // 3, 4, 258 ("3 4"), end: without the mend, 3 would add a string and 258
  // would stand for "0 3".
  GifFile gif = WithCodes(4, 1, 8, {{3, 9}, {4, 9}, {258, 9}, {257, 9}});
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 4), (Bytes{3, 4, 3, 4}));
}

TEST(ReadGIF, CodeAboveTheNextFreeCodeIsRecordedAndDecodingGoesOn) {
  // Code 300 was never assigned: it stands for two zero pixels.
  GifFile gif = WithCodes(4, 2, 8, Coded(8, {256, 1, 300, 2, 2, 2, 2, 2, 257}));
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "geBadCode");
  EXPECT_EQ(ImageRow(r.picture, 2, 0, 4), (Bytes{1, 0, 0, 2}));
  EXPECT_EQ(ImageRow(r.picture, 2, 1, 4), (Bytes{2, 2, 2, 2}));
}

TEST(ReadGIF, EmptySubBlockTakesTheFirstByteOfTheBufferOnce) {
  const Bytes stream = PackCodes(RootCodes({1, 2, 3, 4, 5, 6}));
  ASSERT_GE(stream.size(), 6u);
  GifFile gif = WithCodes(6, 1, 8, {});
  // Two bytes, the empty block, then the rest with its third byte replaced by
  // the first, as the reader sees it.
  gif.data = {2, stream[0], stream[1], 0};
  // Eight codes of 9 bits make 9 bytes. Two went out before the empty block and the third is
  // dropped, which leaves 6 for this block.
  gif.data.push_back(static_cast<std::uint8_t>(stream.size() - 3));
  gif.data.insert(gif.data.end(), stream.begin() + 3, stream.end());
  gif.data.push_back(0);
  Bytes seen = stream;
  // Byte 0 is 0, the low bits of the clear code 256. Byte 2 was 0x08: its lowest two bits end
  // pixel 1 and the other six begin pixel 2. With 0 in its place pixel 1 survives, pixel 2 turns
  // into 0, and the later codes keep their bit positions.
  seen[2] = stream[0];
  GifFile same = WithCodes(6, 1, 8, {});
  same.data = SubBlocks(seen);

  ReadResult r = ReadBytes(gif.Build());
  ReadResult expected = ReadBytes(same.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  ASSERT_TRUE(expected.ok) << expected.problem;
  EXPECT_EQ(r.picture.Diagnostic, "emptyblock");
  // The replaced byte held the low bits of the pixel 2, which reads as 0.
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 6), (Bytes{1, 0, 3, 4, 5, 6}));
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 6), ImageRow(expected.picture, 1, 0, 6));
}

TEST(ReadGIF, MinimumCodeSizesOutside2To9AreRecordedAndStillDecoded) {
  struct Case {
    int minCodeSize;
    const char* diagnostic;
  };
  // Codes start one bit wider than the minimum code size, and GIF codes have at most 12 bits, so
  // 11 is the largest size that can still be decoded. Size 12 is refused outright in
  // UnusableFilesFailWithAReason.
  for (const Case& c : {Case{1, "bad code size"}, Case{2, ""}, Case{9, ""},
                        Case{10, "bad code size"}, Case{11, "bad code size"}}) {
    const int clear = 1 << c.minCodeSize;
    const int root = clear - 1;  // a pixel is the low byte of its root code
    GifFile gif = WithCodes(3, 1, c.minCodeSize, Coded(c.minCodeSize, {clear, root, 0, 1, clear + 1}));
    ReadResult r = ReadBytes(gif.Build());
    ASSERT_TRUE(r.ok) << c.minCodeSize << ": " << r.problem;
    EXPECT_EQ(r.picture.Diagnostic, std::string(c.diagnostic)) << c.minCodeSize;
    // For size 9 the root code is 511, whose low byte is 255; sizes 10 and 11 give 255 as well,
    // while size 2 gives 3.
    EXPECT_EQ(ImageRow(r.picture, 1, 0, 3), (Bytes{static_cast<std::uint8_t>(root), 0, 1}))
        << c.minCodeSize;
  }
}

TEST(ReadGIF, ImageLargerThanTheScreenIsClipped) {
  GifFile gif = WithCodes(6, 3, 8, RootCodes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // The image hangs from the bottom left corner, so its top row is the one cut off. Columns are
  // cut at the matrix width, not the screen width: the padding column of this 3-wide screen
  // receives 10 and 16.
  gif.screenWidth = 3;  // 4 matrix columns
  gif.screenHeight = 2;
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "image clipped to the screen");
  MatrixLock lock(r.picture.Pixels);
  // Image row 0 would be matrix row 2, outside; rows 1 and 2 land in rows 1 and 0.
  EXPECT_EQ(Bytes(r.picture.Pixels.RowPtr(1), r.picture.Pixels.RowPtr(1) + 4), (Bytes{7, 8, 9, 10}));
  EXPECT_EQ(Bytes(r.picture.Pixels.RowPtr(0), r.picture.Pixels.RowPtr(0) + 4), (Bytes{13, 14, 15, 16}));
}

TEST(ReadGIF, SmallerImageLandsAtTheBottomOfTheScreen) {
  GifFile gif = WithCodes(2, 1, 8, RootCodes({5, 6}));
  gif.screenHeight = 3;
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  MatrixLock lock(r.picture.Pixels);
  EXPECT_EQ(r.picture.Pixels.Get(0, 0), 5);
  // Get takes the column first, then the row counted from the bottom. The single image row is
  // therefore matrix row 0, and row 2, the top of the screen, stays 0.
  EXPECT_EQ(r.picture.Pixels.Get(1, 0), 6);
  EXPECT_EQ(r.picture.Pixels.Get(0, 2), 0);
}

TEST(ReadGIF, DataEndingAfterTheLastRowWithoutAnEndCodeIsAccepted) {
  // Both pixels are there before the data runs out, so the missing end code, empty block and
  // trailer cost nothing.
  GifFile gif = WithCodes(2, 1, 8, {{256, 9}, {5, 9}, {6, 9}});
  gif.data.pop_back();  // no empty block
  Bytes file = gif.Build();
  file.pop_back();  // no trailer
  ReadResult r = ReadBytes(file);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(ImageRow(r.picture, 1, 0, 2), (Bytes{5, 6}));
}

TEST(ReadGIF, UnusableFilesFailWithAReason) {
  struct Case {
    const char* name;
    std::function<void(GifFile&)> change;
    const char* problem;
  };
  // Columns are rounded up to a multiple of 4, so 65533 would need 65536 of them; 65532 is the
  // widest screen that stays below that.
  const std::vector<Case> cases{
      {"zero width", [](GifFile& g) { g.screenWidth = 0; }, "GIF screen width or height is 0"},
      {"zero height", [](GifFile& g) { g.screenHeight = 0; }, "GIF screen width or height is 0"},
      {"too wide", [](GifFile& g) { g.screenWidth = 65533; }, "GIF screen too wide"},
      {"code size 12", [](GifFile& g) { g.minCodeSize = 12; }, "GIF code size above 11"},
      {"code size 255", [](GifFile& g) { g.minCodeSize = 255; }, "GIF code size above 11"},
  };
  for (const Case& c : cases) {
    // Every case starts from a readable file and changes one field, so the reason reported can
    // only come from that field.
    GifFile gif = WithCodes(2, 2, 8, RootCodes({1, 2, 3, 4}));
    c.change(gif);
    ReadResult r = ReadBytes(gif.Build());
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.problem, c.problem) << c.name;
  }
}

TEST(ReadGIF, EmptyImageLeavesTheScreenBlank) {
  GifFile gif = WithCodes(2, 2, 8, RootCodes({1, 2, 3, 4}));
  // Only the image is empty. The screen keeps its 2 x 2 size, so a matrix is still made and its
  // rows can be read.
  gif.imageHeight = 0;
  ReadResult r = ReadBytes(gif.Build());
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.picture.Diagnostic, "empty image");
  EXPECT_EQ(ImageRow(r.picture, 2, 0, 2), (Bytes{0, 0}));
}

TEST(ReadGIF, MatrixThatCannotBeHadIsACleanFailure) {
  const std::uint64_t saved = GlobalMaxBlock();
  // The matrix needs 100 x 100 = 10000 bytes, ten times this limit. The old limit is put back
  // right after the read because it would otherwise hold for the tests that follow.
  SetGlobalMaxBlock(1000);
  GifFile gif = WithCodes(100, 100, 8, RootCodes({1}));
  ReadResult r = ReadBytes(gif.Build());
  SetGlobalMaxBlock(saved);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.problem, "Not enough memory for the GIF image");
  EXPECT_EQ(r.picture.OutputLines, std::vector<std::string>{"init not successful"});
  EXPECT_FALSE(r.picture.Pixels.HasBlock());
}

TEST(ReadGIF, FileCutAnywhereFailsWithTheRightReasonOrKeepsWhatItDecoded) {
  GifFile gif = WithCodes(5, 3, 8, RootCodes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  gif.local = {{1, 1, 1}, {2, 2, 2}};
  const Bytes file = gif.Build();
  // Offsets in the file: 6 signature bytes and 7 of screen descriptor, 2 global colours of 3
  // bytes, the separator with 9 descriptor bytes, then 2 local colours and the code size byte.
  // That gives 13, 19, 29 and 36.
  const std::size_t global = 13, descriptor = global + 6, local = descriptor + 10,
                    data = local + 6 + 1;
  // 15 pixels + clear and end = 17 codes of 9 bits: one block of 20 bytes,
  // which is read whole or not at all.
  const std::size_t blockEnd = data + 1 + 20;
  // cut is the number of bytes kept. With 35 the local table is whole but the code size is
  // missing; from 36 on the read succeeds, and from 57 on all pixels are there, so the warning
  // goes away too.
  for (std::size_t cut = 6; cut < file.size(); ++cut) {
    ReadResult r = ReadBytes(Bytes(file.begin(), file.begin() + cut));
    const char* expected = cut < global          ? "GIF file ends in the screen descriptor"
                           : cut < descriptor    ? "GIF file ends in the global colour table"
                           : cut < local         ? "GIF file ends in the image descriptor"
                           : cut < data - 1      ? "GIF file ends in the local colour table"
                           : cut < data          ? "GIF file ends before the image data"
                                                 : "";
    EXPECT_EQ(r.ok, *expected == 0) << cut;
    EXPECT_EQ(r.problem, expected) << cut;
    // Cut in the image data, the picture is kept with the rows it got.
    EXPECT_EQ(r.picture.Warning, cut >= data && cut < blockEnd
                                     ? "The GIF file ends before all its pixels: the rest are left at 0"
                                     : "")
        << cut;
  }
}

TEST(ReadGIF, RandomGarbageNeverEscapesTheTablesOrTheMatrix) {
  // Run under the sanitizers, this shows every path stays inside its buffers.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    GifFile gif;
    gif.screenWidth = 1 + random() % 40;
    gif.screenHeight = 1 + random() % 40;
    // Images of 0 to 59 on screens of 1 to 40 reach the empty, the smaller and the clipped image
    // alike. The code sizes below stay within 0 to 11, so no round ends at the code size check.
    gif.imageWidth = random() % 60;
    gif.imageHeight = random() % 60;
    gif.interlaced = random() % 2;
    gif.global = kTwoColours;
    gif.minCodeSize = random() % 12;
    Bytes stream(random() % 600);
    for (auto& b : stream) b = static_cast<std::uint8_t>(random());
    gif.data = SubBlocks(stream, 1 + random() % 255);
    if (round % 3 == 0) {
      // Raw bytes where sub-blocks belong: any byte may be a block size.
      gif.data = stream;
    }
    ReadResult r = ReadBytes(gif.Build());
    if (r.ok) {
      EXPECT_TRUE(r.picture.Pixels.HasBlock());
    } else {
      EXPECT_FALSE(r.problem.empty());
    }
  }
}

TEST(ReadGIF, DamagedCopiesOfAGoodFileNeverEscapeTheTablesOrTheMatrix) {
  std::mt19937 random(777);
  Bytes pixels(37 * 23);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 40);
  GifFile gif = WithCodes(37, 23, 8, {});
  gif.data = ReferenceEncode(pixels).data;
  gif.interlaced = true;
  const Bytes good = gif.Build();
  // The undamaged file must be readable first, or the rounds below would show nothing about the
  // damage.
  ASSERT_TRUE(ReadBytes(good).ok);
  for (int round = 0; round < 2000; ++round) {
    Bytes damaged = good;
    for (int flips = 1 + random() % 4; flips > 0; --flips) {
      // Bytes 0 to 12 are spared, so the screen stays 37 x 23. The one to four flipped bits can
      // still hit colours, the image's size and position, the code size, block sizes or codes.
      damaged[13 + random() % (damaged.size() - 13)] ^= static_cast<std::uint8_t>(1 << random() % 8);
    }
    ReadResult r = ReadBytes(damaged);
    EXPECT_EQ(r.ok, r.problem.empty());
  }
}
