// Files that announce more than they hold, and reading that is stopped: a
// large picture is refused before it is allocated when the file cannot fill
// an eighth of it, and a stopped read leaves nothing.
#include <gtest/gtest.h>

#include <string>

#include "bmp/bmpfile.h"
#include "bmp_support.h"

namespace {

// Runs of 255 pixels of one value: two bytes each.
Bytes Runs(std::size_t bytes, std::uint8_t value) {
  Bytes data(bytes);
  for (std::size_t k = 0; k + 1 < bytes; k += 2) {
    data[k] = 255;
    data[k + 1] = value;
  }
  return data;
}

std::string Refusal(int width, int height, std::uint64_t megabytes) {
  return "The bitmap file's data can fill less than an eighth of its " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels: it is not opened, to spare the " + std::to_string(megabytes) +
         " MB the rest would take";
}

}  // namespace

TEST(BmpLargeTest, ALargePictureIsReadOnlyWhenTheFileCanFillAnEighthOfIt) {
  // 65532 x 2048 8-bit pixels need 128 MiB; runs give at most 128 bytes of
  // pixels per byte, so 131072 bytes of runs can fill an eighth (16 MiB).
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::uint16_t bits;
    std::uint32_t compression;
    Bytes data;
    bool read;
  };
  const Case cases[] = {
      {"plain 65532 x 65535 from 100 bytes", 65532, 65535, 8, 0, Bytes(100, 1), false},
      {"24-bit 21844 x 65535 from 4 KB", 21844, 65535, 24, 0, Bytes(4096, 1), false},
      {"rle8 65532 x 65535 from 100 bytes", 65532, 65535, 8, 1, Runs(100, 1), false},
      {"rle4 65535 x 65535 from 100 bytes", 65535, 65535, 4, 2, Runs(100, 0x12), false},
      {"rle8 just short of an eighth", 65532, 2048, 8, 1, Runs(131000, 7), false},
      {"rle8 enough for an eighth", 65532, 2048, 8, 1, Runs(131072, 7), true},
      // At 64 MiB and below the picture is made and the rest left black.
      {"plain 8192 x 8192 from 100 bytes", 8192, 8192, 8, 0, Bytes(100, 1), true},
  };
  for (const Case& c : cases) {
    ReadResult r = ReadBytes(MakeFile(c.width, c.height, c.bits, c.compression, c.data));
    if (!c.read) {
      // The decoded size: at least a byte a pixel.
      const std::uint64_t bytes = std::max<std::uint64_t>(
          DibRowBytes(static_cast<std::uint64_t>(c.width), c.bits) * c.height, std::uint64_t(c.width) * c.height);
      EXPECT_EQ(r.result, BmpRead::Failed) << c.name;
      EXPECT_EQ(r.problem, Refusal(c.width, c.height, bytes >> 20)) << c.name;
      EXPECT_FALSE(r.picture.Pixels.HasBlock()) << c.name;
      continue;
    }
    ASSERT_EQ(r.result, BmpRead::Done) << c.name << ": " << r.problem;
    EXPECT_FALSE(r.picture.Warning.empty()) << c.name;
    MatrixLock lock(r.picture.Pixels);
    ASSERT_TRUE(lock) << c.name;
    EXPECT_EQ(r.picture.Pixels.RowPtr(0)[0], c.data[c.compression == 0 ? 0 : 1]) << c.name;
    EXPECT_EQ(r.picture.Pixels.RowPtr(c.height - 1)[0], 0) << c.name;
  }
}

TEST(BmpLargeTest, ProgressHearsOfEachRowAndItsNoStopsTheRead) {
  // Plain rows, and run-length rows that end each row with an escape.
  Bytes rle;
  for (int y = 0; y < 5; ++y) {
    for (const int b : {3, y, 0, 0}) rle.push_back(static_cast<std::uint8_t>(b));
  }
  rle.push_back(0);
  rle.push_back(1);
  const Bytes files[] = {MakeBmp(3, 5, 8), MakeFile(3, 5, 8, 1, rle)};
  for (const Bytes& file : files) {
    for (int stopAt : {-1, 0, 2}) {
      Bytes copy = file;
      std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
      ASSERT_NE(f, nullptr);
      BmpPicture picture;
      std::string problem;
      std::vector<std::int32_t> asked;
      const BmpRead read = ReadBMP(f, picture, problem, [&](std::int32_t row) {
        EXPECT_EQ(picture.Height, 5);
        asked.push_back(row);
        return row != stopAt;
      });
      std::fclose(f);
      if (stopAt < 0) {
        EXPECT_EQ(read, BmpRead::Done);
        EXPECT_EQ(asked, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
      } else {
        EXPECT_EQ(read, BmpRead::Cancelled);
        EXPECT_EQ(asked.size(), static_cast<std::size_t>(stopAt + 1));
        EXPECT_EQ(problem, "");
        EXPECT_FALSE(picture.Pixels.HasBlock());
        EXPECT_EQ(picture.Height, 0);
      }
    }
  }
}
