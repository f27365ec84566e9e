// Writing BMP files, reading them back, and files made by other programs.
#include <gtest/gtest.h>

#include <filesystem>

#include "bmp/bmpfile.h"
#include "bmp_support.h"
#include "temp_path.h"

namespace {

namespace fs = std::filesystem;

bool WritePicture(const std::string& path, BmpPicture& picture) {
  MatrixLock lock(picture.Pixels);
  std::string problem;
  return lock && WriteBMPFile(path, picture.Info, picture.Pixels.ArrayAddr, picture.Pixels.ByteSize(), problem);
}

}  // namespace

TEST(BmpWriteTest, EveryDepthReadsAndWritesBackUnchanged) {
  const std::string path = TempPath("bmp_round_trip.bmp");
  for (std::uint16_t bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    const Bytes file = MakeBmp(13, 5, bits);
    ReadResult r = ReadBytes(file);
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Width, 13);
    EXPECT_EQ(r.picture.Height, 5);
    EXPECT_EQ(r.picture.FileBitCount, bits);
    EXPECT_EQ(r.picture.Pixels.MaxCols, static_cast<std::int32_t>(DibRowBytes(13, bits)));
    EXPECT_EQ(MatrixBytes(r.picture), PatternData(13, 5, bits));
    ASSERT_TRUE(WritePicture(path, r.picture));
    EXPECT_EQ(FileBytes(path), file);
  }
  fs::remove(path);
}

// Made by ImageMagick 6.9 with `convert in.ppm -compress none -type palette
// BMP3:out.bmp` (-type truecolor for 24 bits); the run-length encoded one with
// `convert bmp_magick_8bit_7x3.bmp -compress RLE BMP3:bmp_magick_rle8_7x3.bmp`.
TEST(BmpWriteTest, FilesMadeByImageMagickWriteBackAsPlainFiles) {
  const std::string path = TempPath("bmp_magick_copy.bmp");
  struct Case {
    const char* name;
    const char* plain;  // the file the picture writes back as
    std::uint16_t width, height;
    unsigned bits;
  };
  for (const Case& c : {Case{"bmp_magick_1bit_11x3.bmp", "bmp_magick_1bit_11x3.bmp", 11, 3, 1},
                        Case{"bmp_magick_4bit_5x3.bmp", "bmp_magick_4bit_5x3.bmp", 5, 3, 4},
                        Case{"bmp_magick_8bit_7x3.bmp", "bmp_magick_8bit_7x3.bmp", 7, 3, 8},
                        Case{"bmp_magick_24bit_5x3.bmp", "bmp_magick_24bit_5x3.bmp", 5, 3, 24},
                        Case{"bmp_magick_rle8_7x3.bmp", "bmp_magick_8bit_7x3.bmp", 7, 3, 8}}) {
    SCOPED_TRACE(c.name);
    const std::string fixtures = std::string(GRAVENTA_FIXTURES) + "/";
    ReadResult r = ReadPath(fixtures + c.name);
    ASSERT_EQ(r.result, BmpRead::Done) << r.problem;
    EXPECT_EQ(r.picture.Warning, "");
    EXPECT_EQ(r.picture.Width, c.width);
    EXPECT_EQ(r.picture.Height, c.height);
    EXPECT_EQ(r.picture.FileBitCount, c.bits);
    ASSERT_TRUE(WritePicture(path, r.picture));
    EXPECT_EQ(FileBytes(path), FileBytes(fixtures + c.plain));
  }
  fs::remove(path);
}

TEST(BmpWriteTest, WritesThatCannotHappenSayWhy) {
  const std::string dir = TempPath("bmp_write_dir");
  fs::create_directories(dir);
  ReadResult r = ReadBytes(MakeBmp(8, 2, 8));
  ASSERT_EQ(r.result, BmpRead::Done);
  const Bytes pixels = MatrixBytes(r.picture);
  struct Case {
    std::string path;
    const char* reason;
  };
  for (const Case& c : {Case{dir, "Is a directory"}, Case{dir + "/missing/x.bmp", "No such file or directory"},
                        Case{"/dev/full", "No space left on device"}}) {
    SCOPED_TRACE(c.path);
    std::string problem;
    EXPECT_FALSE(WriteBMPFile(c.path, r.picture.Info, pixels.data(), pixels.size(), problem));
    EXPECT_EQ(problem, "Unable to write " + c.path + ": " + c.reason);
  }
  EXPECT_TRUE(fs::is_directory(dir));
  fs::remove_all(dir);
}

TEST(BmpWriteTest, NothingIsWrittenFromBeyondThePixelsGiven) {
  const std::string path = TempPath("bmp_available.bmp");
  ReadResult r = ReadBytes(MakeBmp(8, 2, 8));
  ASSERT_EQ(r.result, BmpRead::Done);
  const Bytes pixels = MatrixBytes(r.picture);  // 16 bytes
  const std::uint64_t headSize = 14 + r.picture.Info.Size();

  fs::remove(path);
  std::string problem;
  EXPECT_FALSE(WriteBMPFile(path, r.picture.Info, pixels.data(), 15, problem));
  EXPECT_FALSE(WriteBMPFile(path, r.picture.Info, nullptr, 16, problem));
  EXPECT_FALSE(fs::exists(path));

  // A header claiming less than is available writes only what it claims.
  TBitmapInfo shorter = r.picture.Info;
  shorter.bmiHeader.biSizeImage = 8;
  ASSERT_TRUE(WriteBMPFile(path, shorter, pixels.data(), pixels.size(), problem)) << problem;
  const Bytes written = FileBytes(path);
  ASSERT_EQ(written.size(), headSize + 8);
  EXPECT_EQ(Bytes(written.begin() + headSize, written.end()), Bytes(pixels.begin(), pixels.begin() + 8));

  // A file whose size would not fit its 32-bit field is refused before a
  // byte of the pixels is read.
  TBitmapInfo huge = r.picture.Info;
  huge.bmiHeader.biSizeImage = 0xFFFFFFFF;
  EXPECT_FALSE(WriteBMPFile(path, huge, pixels.data(), UINT64_MAX, problem));
  EXPECT_EQ(problem, "Unable to write " + path + ": a BMP file holds at most 4 GiB");
  fs::remove(path);
}
