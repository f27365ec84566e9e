#pragma once
// Device-independent bitmaps as files and memory hold them: the 40-byte
// header, the colour table (blue, green, red, reserved), and rows of pixels
// bottom row first, each padded to a multiple of 4 bytes.
#include <cstdint>
#include <vector>

struct BITMAPINFOHEADER {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 8;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

// Header and colour table, held together as one info block.
struct TBitmapInfo {
  BITMAPINFOHEADER bmiHeader;
  std::vector<RGBQUAD> bmiColors;

  // Byte size of the block as a file stores it: header plus colour table.
  std::uint32_t Size() const { return 40 + 4 * static_cast<std::uint32_t>(bmiColors.size()); }
};

// Logical palette entries (red, green, blue, flags).
enum : std::uint8_t { PC_NOCOLLAPSE = 4 };
struct PALETTEENTRY {
  std::uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
struct TLogPalette {
  std::uint16_t palVersion = 0x0300;
  std::vector<PALETTEENTRY> palPalEntry;

  std::uint32_t Size() const { return 4 + 4 * static_cast<std::uint32_t>(palPalEntry.size()); }
};

// Bytes in one DIB row of `width` pixels at `bitCount` bits: rounded up to 4.
constexpr std::uint64_t DibRowBytes(std::uint64_t width, unsigned bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}
