// Files that announce far more than they hold, read through the table of
// formats: a refused one takes little memory, an accepted one less than twice
// the picture it gives. The process's own peak memory is read back from the
// kernel, reset before each file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "announcing_files.h"
#include "bmp_support.h"
#include "formats/formats.h"
#include "temp_path.h"

namespace {

std::uint64_t StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  return 0;
}

// Resets the peak resident memory to what is resident now; false where the
// kernel does not let the process do so.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear) && StatusKiB("VmHWM") > 0;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A GIF whose screen and image are `side` x `side` pixels, with a few bytes of
// image data.
Bytes HugeGif(std::uint16_t side) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  word(side);
  word(side);
  b.insert(b.end(), {0, 0, 0, ','});
  word(0);
  word(0);
  word(side);
  word(side);
  b.insert(b.end(), {0, 8, 4, 0x00, 0x01, 0x02, 0x03, 0, ';'});
  return b;
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fixture JPEG with its frame header saying 20000 x 20000.
Bytes HugeJpeg() {
  Bytes b = FileBytes(std::string(GRAVENTA_FIXTURES) + "/jpeg_pil_rgb_32x16.jpg");
  for (std::size_t i = 0; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = b[i + 7] = 0x4E;
      b[i + 6] = b[i + 8] = 0x20;
      break;
    }
  return b;
}

// A 2048 x 2048 24-bit picture of varied pixels as written by the row of
// `extension`.
Bytes Written(const char* extension) {
  TPicture p;
  p.Describe(2048, 2048, 24, {});
  p.Pixels.Init(static_cast<std::int32_t>(DibRowBytes(2048, 24)), 2048);
  {
    MatrixLock lock(p.Pixels);
    for (std::int32_t r = 0; r < 2048; ++r)
      for (std::int32_t b = 0; b < 3 * 2048; ++b) p.Pixels.RowPtr(r)[b] = static_cast<std::uint8_t>((b >> 3) + r);
  }
  const std::string path = TempPath(std::string("whole") + extension);
  if (!FormatForSaving(path).Write(path, p).Written) return {};
  return FileBytes(path);
}

// A BMP of another header kind: `bits` per pixel, 64 bytes of pixels, or
// every row when `whole`.
Bytes OtherBmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bits,
               bool whole = false) {
  BmpBuilder file;
  file.headerSize = headerSize;
  file.width = width;
  file.height = height;
  file.bits = bits;
  if (bits <= 8) file.table.resize(std::size_t{1} << bits);
  file.pixels = Bytes(whole ? DibRowBytes(static_cast<std::uint64_t>(width), bits) * std::abs(height) : 64, 0x5A);
  return file.Build();
}

TEST(HostileFiles, ReadersTakeLittleForWhatIsRefusedAndUnderTwiceThePictureForWhatIsRead) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* what;
    Bytes file;
    bool read;
  };
  const Case cases[] = {
      {"1-bit BMP of 65535 x 8190 in 162 bytes", MakeFile(65535, 8190, 1, 0, Bytes(100, 0x55)), false},
      {"1-bit BMP of 65535 x 65535 with an eighth of its data short of a row",
       MakeFile(65535, 65535, 1, 0, Bytes(std::size_t{8192} * 65535 / 8 - 8192, 0x55)), false},
      {"4-bit BMP of 65532 x 65535 in a few bytes", MakeFile(65532, 65535, 4, 0, Bytes(64, 0x12)), false},
      {"8-bit BMP of 65532 x 65535 in a few bytes", MakeFile(65532, 65535, 8, 0, Bytes(64, 7)), false},
      {"24-bit BMP of 21844 x 65535 in a few bytes", MakeFile(21844, 65535, 24, 0, Bytes(64, 7)), false},
      {"run-length 8-bit BMP of 65532 x 65535 in a few bytes", MakeFile(65532, 65535, 8, 1, Bytes(64, 7)), false},
      {"32-bit BMP of 16383 x 65535, 124-byte header, in a few bytes", OtherBmp(124, 16383, 65535, 32), false},
      {"16-bit BMP of 21844 x 65535, top down, in a few bytes", OtherBmp(40, 21844, -65535, 16), false},
      {"8-bit BMP of 65532 x 65535, 12-byte header, in a few bytes", OtherBmp(12, 65532, 65535, 8), false},
      {"GIF of 65535 x 65535 in a few bytes", HugeGif(65535), false},
      {"PNG of 100000 x 100000 in a few bytes", FromString(PngAnnouncing(100000, 100000)), false},
      {"PNG of 21844 x 65535 in a few bytes", FromString(PngAnnouncing(21844, 65535)), false},
      {"JPEG of 20000 x 20000 in a few bytes", HugeJpeg(), false},
      {"TIFF of 65532 x 65535 in a few bytes", FromString(GreyTiff(65532, 65535, std::string(64, '\x40'))), false},
      {"PNG of 2048 x 2048, whole", Written(".png"), true},
      {"JPEG of 2048 x 2048, whole", Written(".jpg"), true},
      {"TIFF of 2048 x 2048, whole", Written(".tif"), true},
      {"8-bit BMP of 4096 x 4096, whole", MakeFile(4096, 4096, 8, 0, Bytes(std::size_t{4096} * 4096, 9)), true},
      {"32-bit BMP of 2048 x 2048, top down, 108-byte header, whole", OtherBmp(108, 2048, -2048, 32, true), true},
      {"1-bit BMP of 8192 x 8192, whole", MakeFile(8192, 8192, 1, 0, Bytes(std::size_t{1024} * 8192, 0x5A)), true},
  };
  if (!ResetPeak()) GTEST_SKIP() << "the kernel does not let the process reset its peak memory";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempPath("hostile.bin");
    WriteFile(path, c.file);
    ASSERT_TRUE(ResetPeak());
    const std::uint64_t before = StatusKiB("VmRSS") * 1024;
    std::uint64_t pictureBytes = 0;
    {
      const TReadResult read = ReadPicture(path);
      EXPECT_EQ(read.Result == TReadResult::Outcome::Done, c.read) << read.Message;
      if (read.Result == TReadResult::Outcome::Done) pictureBytes = read.Picture.Pixels.ByteSize();
    }
    const std::uint64_t peak = StatusKiB("VmHWM") * 1024 - std::min(before, StatusKiB("VmHWM") * 1024);
    if (c.read) {
      EXPECT_LT(peak, 2 * pictureBytes) << peak / kMiB << " MiB for a picture of " << pictureBytes / kMiB << " MiB";
    } else {
      EXPECT_LT(peak, (c.file.size() < 1024 ? 100 : 16) * kMiB) << peak / kMiB << " MiB";
    }
  }
}

}  // namespace
