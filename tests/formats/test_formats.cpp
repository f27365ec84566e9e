// The table of file formats: files are told by their content, pictures are
// written in the format the name's extension chooses, and each row reads
// back what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "formats/formats.h"
#include "temp_path.h"
#include "write_faults.h"

namespace {

std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a test reads it. Binary mode keeps them unchanged.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A 6 x 3 8-bit picture with distinct pixels and colours.
TPicture Sample() {
  TPicture p = TPicture::Blank(6, 3);
  MatrixLock lock(p.Pixels);
  for (int r = 0; r < p.Pixels.MaxRows; ++r)
    for (int c = 0; c < p.Pixels.MaxCols; ++c) p.Pixels.Put(c, r, static_cast<std::uint8_t>(10 * r + c));
  // RGBQUAD lists blue, green, red. Entry 77 is blue 77, green 255 - 77 = 178 and red 38, so
  // swapped channels would show.
  for (int i = 0; i < 256; ++i)
    p.Info.bmiColors[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i / 2), 0};
  p.DisplayFromTable(256);
  return p;
}

TEST(FileFormats, AFileIsToldByItsContentNotItsName) {
  const std::string gifNamedBmp = TempPath("really-a-gif.bmp");
  std::filesystem::copy_file(Fixture("gif_magick_7x5.gif"), gifNamedBmp);
  const TFileFormat* format = FormatOfFile(gifNamedBmp);
  ASSERT_NE(format, nullptr);
  EXPECT_STREQ(format->Name, "GIF");
  const TReadResult read = ReadPicture(gifNamedBmp);
  ASSERT_EQ(read.Result, TReadResult::Outcome::Done) << read.Message;
  // Compares addresses, not names: both calls must point to the same row of the table.
  EXPECT_EQ(read.Format, format);
  EXPECT_EQ(read.Picture.Height, 5);

  // Anything else goes to the BMP reader, which says it is no bitmap.
  const std::string text = TempPath("notes.gif");
  WriteBytes(text, "hello, this is text");
  EXPECT_STREQ(FormatOfFile(text)->Name, "BMP");
  const TReadResult refused = ReadPicture(text);
  EXPECT_EQ(refused.Result, TReadResult::Outcome::Failed);
  EXPECT_EQ(refused.Message, "No a windows 3.0 bitmap file");

  // A missing file gives null, whereas a readable file of unknown content gives the BMP row. A
  // caller has to check for null before using the result.
  EXPECT_EQ(FormatOfFile(TempPath("missing.bmp")), nullptr);
}

// Files that no format can look at say why, naming the file.
TEST(FileFormats, UnreadableFilesNameTheFileAndTheReason) {
  // The three need separate checks. On Linux a folder can even be opened for reading, so a
  // successful open does not prove that there is a file to read.
  const std::string empty = TempPath("empty.gif"), folder = TempPath("a-folder.bmp"),
                    missing = TempPath("missing.bmp");
  WriteBytes(empty, "");
  std::filesystem::create_directories(folder);
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {missing, "Cannot open " + missing + ": No such file or directory"},
      {empty, "The file " + empty + " is empty"},
      {folder, folder + " is a folder, not an image file"},
  };
  for (const Case& c : cases) {
    const TReadResult read = ReadPicture(c.path);
    EXPECT_EQ(read.Result, TReadResult::Outcome::Failed) << c.path;
    EXPECT_EQ(read.Message, c.message);
  }
}

TEST(FileFormats, TheExtensionChoosesTheFormatAPictureIsSavedIn) {
  struct Case { const char* path; const char* format; };
  // Only the last extension of the file name counts, in any case of letters: e.bmp.txt is no BMP,
  // and the dot in dir.bmp/f belongs to the folder. Whatever is not recognised, or has no
  // extension, falls back to GIF.
  for (const Case& c : {Case{"a.bmp", "BMP"}, Case{"b.BMP", "BMP"}, Case{"c.gif", "GIF"}, Case{"d.Gif", "GIF"},
                        Case{"no-extension", "GIF"}, Case{"e.bmp.txt", "GIF"}, Case{"dir.bmp/f", "GIF"},
                        Case{"f.png", "PNG"}, Case{"g.PNG", "PNG"}, Case{"h.jpg", "JPEG"}, Case{"i.JPEG", "JPEG"},
                        Case{"j.Jpeg", "JPEG"}, Case{"k.tif", "TIFF"}, Case{"l.TIFF", "TIFF"}, Case{"m.jpe", "GIF"},
                        Case{"n.png.gz", "GIF"}})
    EXPECT_STREQ(FormatForSaving(c.path).Name, c.format) << c.path;
  // The first filter gathers the patterns of the single filters in their order, so a format added
  // to the table changes both the first entry and the list.
  EXPECT_EQ(ImageFileFilters(),
            (std::vector<std::string>{"All images (*.gif *.png *.jpg *.jpeg *.tif *.tiff *.bmp)", "GIF (*.gif)",
                                      "PNG (*.png)", "JPEG (*.jpg *.jpeg)", "TIFF (*.tif *.tiff)", "BMP (*.bmp)"}));
}

TEST(FileFormats, EachFormatReadsBackThePictureItWrote) {
  const TPicture sample = Sample();
  for (const char* name : {"round.bmp", "round.gif"}) {
    const std::string path = TempPath(name);
    const TWriteResult written = FormatForSaving(path).Write(path, sample);
    ASSERT_TRUE(written.Written) << name << ": " << written.Message;
    const TReadResult read = ReadPicture(path);
    ASSERT_EQ(read.Result, TReadResult::Outcome::Done) << name << ": " << read.Message;
    EXPECT_TRUE(read.Message.empty()) << name;
    const TPicture& back = read.Picture;
    EXPECT_EQ(back.Width, sample.Width) << name;
    EXPECT_EQ(back.Height, sample.Height) << name;
    EXPECT_EQ(back.Info.bmiColors.size(), 256u) << name;
    EXPECT_EQ(back.Info.bmiColors[77].rgbGreen, 178) << name;
    MatrixLock a(back.Pixels), b(sample.Pixels);
    // An 8-bit DIB row of 6 pixels is padded to a multiple of four, 8 bytes, so the loop compares
    // the two padding columns as well.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_EQ(back.Pixels.Get(c, r), sample.Pixels.Get(c, r)) << name << " " << c << "," << r;
  }
  // The BMP row writes the header and table as they are: the same value back.
  const std::string bmp = TempPath("round.bmp");
  // Reads the file left by the loop above, which works as long as TempPath gives the same path for
  // the same name. GIF is held only to the separate checks in the loop.
  EXPECT_EQ(ReadPicture(bmp).Picture, sample);
}

TEST(FileFormats, WhatAFormatCannotHoldIsRefusedWithAReasonAndNoFile) {
  TPicture deep = Sample();
  deep.Info.bmiHeader.biBitCount = 24;
  // Two 24-bit pixels take 6 bytes, padded to 8, the same row length as six 8-bit pixels. The
  // header therefore still fits the pixel buffer, and the depth is what gets refused.
  deep.Info.bmiHeader.biWidth = 2;
  const std::string gif = TempPath("deep.gif");
  const TWriteResult refused = FormatForSaving(gif).Write(gif, deep);
  EXPECT_FALSE(refused.Written);
  EXPECT_NE(refused.Message.find("save it as .bmp"), std::string::npos) << refused.Message;
  EXPECT_FALSE(std::filesystem::exists(gif));

  // The folder is deliberately not created, so the save fails with the system's text for a missing
  // path.
  const std::string nowhere = TempPath("no-such-folder/x.bmp");
  const TWriteResult failed = FormatForSaving(nowhere).Write(nowhere, Sample());
  EXPECT_FALSE(failed.Written);
  EXPECT_EQ(failed.Message, "Unable to write " + nowhere + ": No such file or directory");
}

// A 300 x 300 picture of noise: more than the 64 KiB of a small disk in
// either format (LZW cannot shrink noise).
TPicture Noise() {
  // Made only for its colour table, which the large picture takes over.
  TPicture p = Sample();
  TPicture large = TPicture::Blank(300, 300);
  large.Info.bmiColors = p.Info.bmiColors;
  large.DisplayFromTable(256);
  MatrixLock lock(large.Pixels);
  std::uint32_t x = 12345;
  for (int r = 0; r < large.Pixels.MaxRows; ++r)
    for (int c = 0; c < large.Pixels.MaxCols; ++c) {
      // Unsigned arithmetic wraps at 32 bits by definition, and the fixed seed gives the same
      // noise on each run. The shift by 23 and the cast keep bits 23 to 30, since the low bits of
      // such a generator repeat after short periods.
      x = x * 1103515245 + 12345;
      large.Pixels.Put(c, r, static_cast<std::uint8_t>(x >> 23));
    }
  return large;
}

// Saving over a good file when the disk fills up part-way, when the folder
// cannot be written and when the process is killed in the middle: the old
// file stays byte for byte, no other file is left, and the message says why.
TEST(FileFormats, ASaveThatFailsLeavesTheOldFileWholeAndSaysWhy) {
  const TPicture picture = Noise();
  // 900 equal letters look like neither format, so even a partial overwrite can be told from the
  // old content.
  const std::string old(900, 'o');
  for (const char* name : {"old.bmp", "old.gif"}) {
    SCOPED_TRACE(name);
    const std::string folder = TempPath(std::string("failing-") + name), target = folder + "/" + name;
    auto save = [&] { return FormatForSaving(target).Write(target, picture); };
    std::filesystem::create_directories(folder);

    // The callback returns both checks as one text: the verdict on the message, a newline, then
    // what Disturbed finds. "as expected\n" thus means the right message and nothing disturbed.
    const ChildOutcome full = OnSmallDisk(folder, [&](const char* reason) {
      MakeFile(target, old);
      const TWriteResult written = save();
      const std::string expected = "Unable to write " + target + ": " + reason;
      return (written.Message == expected ? "as expected" : "\"" + written.Message + "\"") + "\n" +
             Disturbed(folder, target, old);
    });
    EXPECT_EQ(full.report, "as expected\n") << "a full disk";

    MakeFile(target, old);
    // 40 << 10 is 40960 bytes, while the pixels alone are 300 * 300 = 90000, so the limit strikes
    // in the middle of the write. SIGXFSZ is the signal for passing a file size limit, which
    // proves that the save did not end by itself.
    const ChildOutcome killed = KilledWhenAFilePasses(40 << 10, [&] { return save().Message; });
    EXPECT_EQ(killed.signal, SIGXFSZ) << killed.report;
    EXPECT_EQ(Disturbed(folder, target, old), "") << "killed part-way";

    // The target itself is made writable, so that a refusal comes from the folder and not from the
    // file's own permissions.
    std::filesystem::permissions(target, std::filesystem::perms(0666));
    const ChildOutcome readOnly = InReadOnlyFolder(folder, [&] { return save().Message; });
    // A report starting with "skip:" means that this condition could not be set up, and its checks
    // are passed over. Otherwise only the start of the message is compared, leaving the reason
    // open.
    if (readOnly.report.rfind("skip:", 0) != 0) {
      EXPECT_EQ(readOnly.report.rfind("Unable to write " + target + ": ", 0), 0u) << readOnly.report;
      EXPECT_EQ(Disturbed(folder, target, old), "") << "a read-only folder";
    }
    std::filesystem::remove_all(folder);
  }
}

TEST(FileFormats, ADeviceIsWrittenDirectlyAndStaysADevice) {
  for (const char* format : {"GIF", "BMP"}) {
    // The rows are looked up by name because a device path has no extension and would always
    // choose GIF. The result is dereferenced unchecked, so both names must be in the table.
    const TFileFormat& row = *std::find_if(FileFormats().begin(), FileFormats().end(),
                                           [&](const TFileFormat& f) { return std::string(f.Name) == format; });
    SCOPED_TRACE(format);
    EXPECT_TRUE(row.Write("/dev/null", Sample()).Written);
    EXPECT_EQ(row.Write("/dev/full", Noise()).Message, "Unable to write /dev/full: No space left on device");
    // Replacing the target by a finished file, as suits ordinary saves, would turn a device into a
    // regular file. symlink_status looks at the path itself and would not follow a link put in its
    // place.
    for (const char* device : {"/dev/null", "/dev/full"})
      EXPECT_EQ(std::filesystem::symlink_status(device).type(), std::filesystem::file_type::character);
  }
}

TEST(FileFormats, AReadStoppedByItsProgressIsCancelledAndAFailedOneSaysWhy) {
  for (const char* name : {"bmp_magick_8bit_7x3.bmp", "gif_magick_7x5.gif"}) {
    int rows = 0;
    // Returning false stops the read. The first call counts to 1 and goes on, the second counts to
    // 2 and stops, so both fixtures are cancelled after reading has begun.
    const TReadResult stopped = ReadPicture(Fixture(name), [&](std::int32_t, std::int32_t, std::uint64_t) {
      return ++rows < 2;
    });
    EXPECT_EQ(stopped.Result, TReadResult::Outcome::Cancelled) << name;
    EXPECT_FALSE(stopped.Picture.HasPixels()) << name;
  }
  const std::string shortGif = TempPath("short.gif");
  // Seven bytes: the signature and a single byte of the screen descriptor, enough to be recognised
  // as GIF but not to be read.
  WriteBytes(shortGif, "GIF89a\x05");
  const TReadResult failed = ReadPicture(shortGif);
  EXPECT_EQ(failed.Result, TReadResult::Outcome::Failed);
  EXPECT_EQ(failed.Message.rfind("Unable to load GIF from file\n", 0), 0u) << failed.Message;
  // A failed read still names its format, which supplies the first line of the message. The detail
  // follows after the newline.
  EXPECT_STREQ(failed.Format->CannotLoad, "Unable to load GIF from file");
}

}  // namespace

// A BMP from Pillow: an 8-bit picture with a 5-entry colour table, and the
// same file with 10 bytes put between the table and the pixels (its pixel
// offset moved to match).
TEST(FileFormats, BmpsWithShortColourTablesAndGapsOpenWithTheirColours) {
  // The members are in the order blue, green, red, so the first entry is pure red and the fourth
  // is red and green at 200.
  const RGBQUAD colours[5] = {{0, 0, 255, 0}, {0, 128, 0, 0}, {255, 0, 0, 0}, {0, 200, 200, 0}, {30, 20, 10, 0}};
  const int topRow[7] = {0, 1, 2, 3, 4, 0, 1};
  // Pixels assumed to start right after the table would be read 10 bytes too early in the second
  // file. Both must give the same picture, so the offset in the header has to decide.
  for (const char* name : {"pil_short_8bit_7x3.bmp", "pil_short_8bit_7x3_gap10.bmp"}) {
    SCOPED_TRACE(name);
    const TReadResult read = ReadPicture(Fixture(name));
    ASSERT_EQ(read.Result, TReadResult::Outcome::Done) << read.Message;
    const TPicture& p = read.Picture;
    // The file holds 5 entries, yet the table in memory has the full 256, so that any 8-bit pixel
    // value finds an entry.
    ASSERT_EQ(p.Info.bmiColors.size(), 256u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(p.Info.bmiColors[i].rgbRed, colours[i].rgbRed) << i;
      EXPECT_EQ(p.Info.bmiColors[i].rgbGreen, colours[i].rgbGreen) << i;
      EXPECT_EQ(p.Info.bmiColors[i].rgbBlue, colours[i].rgbBlue) << i;
      EXPECT_EQ(p.Display.palPalEntry[i].peRed, colours[i].rgbRed) << i;
    }
    // Entry 5 is the first one the file does not supply. The parts are unsigned bytes, so a sum of
    // 0 means that all three are 0, black.
    EXPECT_EQ(p.Info.bmiColors[5].rgbRed + p.Info.bmiColors[5].rgbGreen + p.Info.bmiColors[5].rgbBlue, 0);
    MatrixLock lock(p.Pixels);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(p.Pixels.Get(c, 2), topRow[c]) << c;  // the top row is the last
  }
}
