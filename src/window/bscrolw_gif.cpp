// GIF files: the image window's side of the GIF codec.
#include <vector>

#include "platform/dib.h"

#include "gif/gifread.h"
#include "gif/gifwrite.h"
#include "window/bscrolw.h"

namespace {
constexpr long kGifHeaderSize = 6;
}

bool TBitScrollWindow::OpenGIF(std::FILE* file) {
  GlobalCompact(0);
  GifPicture picture;
  std::string problem;
  const bool read = std::fseek(file, kGifHeaderSize, SEEK_SET) == 0 && ReadGIF(file, picture, problem);
  for (const std::string& line : picture.OutputLines) Application->WriteLine(line);
  if (!read) {
    FileMessage("Unable to load GIF from file\n" + problem);
    return false;
  }

  // An 8-bit, 256-colour DIB whose width is the screen width padded to 4.
  BitmapInfo.bmiHeader = BITMAPINFOHEADER{};
  BitmapInfo.bmiHeader.biWidth = picture.Width;
  BitmapInfo.bmiHeader.biHeight = picture.Height;
  BitmapInfo.bmiHeader.biBitCount = 8;
  BitmapInfo.bmiHeader.biSizeImage = static_cast<std::uint32_t>(picture.Width) * picture.Height;
  BitmapInfo.bmiHeader.biClrImportant = 256;
  BitmapInfo.bmiColors.assign(256, RGBQUAD{});
  for (int i = 0; i < 256; ++i) {
    const TColorItem& c = picture.Colors[i];
    BitmapInfo.bmiColors[i] = {c.Blue, c.Green, c.Red, 0};
  }
  PalSize = 256;
  BitmapArray = std::move(picture.Pixels);
  NewPixelWidth = picture.Width;
  NewPixelHeight = picture.Height;
  CopyDIBPalette(BitmapInfo, PalSize);
  PixelWidth = NewPixelWidth;
  PixelHeight = NewPixelHeight;
  if (!BmpCreate()) {
    FileMessage("Unable to load GIF from file\nThere is not enough memory to display it");
    return false;
  }
  return true;
}

namespace {

// One palette index per pixel from rows of 1 or 4 bits per pixel (the first
// pixel in the high bits of its byte), bottom row first as stored.
bool UnpackIndices(const std::uint8_t* bits, unsigned bitCount, std::uint16_t width, std::uint16_t height,
                   LargeByteMatrix& indices) {
  if (!bits || !indices.Init(width, height)) return false;
  MatrixLock lock(indices);
  if (!lock) return false;
  const std::uint64_t rowBytes = DibRowBytes(width, bitCount);
  const unsigned perByte = 8 / bitCount, mask = (1u << bitCount) - 1;
  for (std::int32_t r = 0; r < height; ++r) {
    const std::uint8_t* row = bits + r * rowBytes;
    std::uint8_t* out = indices.RowPtr(r);
    for (std::int32_t c = 0; c < width; ++c) {
      const unsigned shift = 8 - bitCount * (c % perByte + 1);
      out[c] = static_cast<std::uint8_t>((row[c / perByte] >> shift) & mask);
    }
  }
  return true;
}

}  // namespace

// GIF holds one palette index per pixel: images of 1 and 4 bits per pixel
// (the 16-level dither among them) are unpacked first.
bool TBitScrollWindow::WriteGIF(const std::string& path) {
  const TBitmapInfo& info = Bitmap_Mono ? Mono_BitmapInfo : BitmapInfo;
  std::vector<TColorItem> palette(info.bmiColors.size());
  for (size_t i = 0; i < palette.size(); ++i) {
    const RGBQUAD& q = info.bmiColors[i];
    palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
  }
  std::string problem;
  const unsigned bitCount = info.bmiHeader.biBitCount;
  if (bitCount == 8) return WriteGIFFile(path, BitmapArray, PixelWidth, PixelHeight, palette, problem);
  if (bitCount != 1 && bitCount != 4) return false;
  const auto width = static_cast<std::uint16_t>(info.bmiHeader.biWidth);
  const auto height = static_cast<std::uint16_t>(info.bmiHeader.biHeight);
  LargeByteMatrix indices;
  const std::uint8_t* bits = Bitmap_Mono ? Mono_BitmapArray.Lock() : BitmapArray.Lock();
  const bool unpacked = UnpackIndices(bits, bitCount, width, height, indices);
  if (Bitmap_Mono) Mono_BitmapArray.Unlock();
  else BitmapArray.Unlock();
  return unpacked && WriteGIFFile(path, indices, width, height, palette, problem);
}
