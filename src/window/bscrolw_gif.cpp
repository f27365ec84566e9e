// GIF files: the image window's side of the GIF codec.
#include <vector>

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
  const kernels::RowProgress progress = [&](std::int32_t row) {
    return OpenRow(row, picture.Height, std::uint64_t{picture.Width} * picture.Height);
  };
  const bool read = std::fseek(file, kGifHeaderSize, SEEK_SET) == 0 && ReadGIF(file, picture, problem, progress);
  for (const std::string& line : picture.OutputLines) Application->WriteLine(line);
  if (picture.Cancelled) {
    OpenCancelled = true;
    return false;
  }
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

bool TBitScrollWindow::WriteGIF(const std::string& path) {
  std::vector<TColorItem> palette(BitmapInfo.bmiColors.size());
  for (size_t i = 0; i < palette.size(); ++i) {
    const RGBQUAD& q = BitmapInfo.bmiColors[i];
    palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
  }
  std::string problem;
  return WriteGIFFile(path, BitmapArray, PixelWidth, PixelHeight, palette, problem);
}
