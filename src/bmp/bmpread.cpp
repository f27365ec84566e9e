// Reading BMP files into a bottom-up pixel matrix.
#include "bmp/bmpfile.h"
#include "bmp/bmpformat.h"
#include "matrix/wintools.h"

using namespace bmp;

namespace {

// The longest padded row a picture may have, in bytes: the largest multiple
// of 4 below 64 KiB. A 24-bit row holds at most 21844 pixels.
constexpr std::uint64_t kMaxRowBytes = 65532;

constexpr char kEndsEarly[] = "The bitmap file ends before all its pixels: the rest are left at 0";

bool ReadExactly(std::FILE* f, void* buffer, std::size_t bytes) {
  return std::fread(buffer, 1, bytes, f) == bytes;
}

BITMAPINFOHEADER ParseInfoHeader(const std::uint8_t* p) {
  BITMAPINFOHEADER h;
  h.biSize = Get32(p);
  h.biWidth = static_cast<std::int32_t>(Get32(p + 4));
  h.biHeight = static_cast<std::int32_t>(Get32(p + 8));
  h.biPlanes = static_cast<std::uint16_t>(Get16(p + 12));
  h.biBitCount = static_cast<std::uint16_t>(Get16(p + 14));
  h.biCompression = Get32(p + 16);
  h.biSizeImage = Get32(p + 20);
  h.biXPelsPerMeter = static_cast<std::int32_t>(Get32(p + 24));
  h.biYPelsPerMeter = static_cast<std::int32_t>(Get32(p + 28));
  h.biClrUsed = Get32(p + 32);
  h.biClrImportant = Get32(p + 36);
  return h;
}

// Why a header cannot be read as a picture; empty when it can.
std::string HeaderProblem(const BITMAPINFOHEADER& h) {
  if (h.biWidth < 1 || h.biWidth > 0xFFFF || h.biHeight < 1 || h.biHeight > 0xFFFF)
    return "The bitmap's width and height must each be 1 to 65535 pixels";
  const unsigned bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return "The bitmap has " + std::to_string(bits) + " bits per pixel: only 1, 4, 8 and 24 can be read";
  if (h.biCompression != kPlain)
    return "The bitmap is compressed in a way that cannot be read (compression " +
           std::to_string(h.biCompression) + ")";
  if (DibRowBytes(static_cast<std::uint64_t>(h.biWidth), bits) > kMaxRowBytes)
    return "The bitmap's rows are longer than 65532 bytes";
  return {};
}

}  // namespace

BmpRead ReadBMP(std::FILE* file, BmpPicture& picture, std::string& problem) {
  picture = BmpPicture{};
  problem.clear();
  auto fail = [&](std::string why) {
    picture = BmpPicture{};
    problem = std::move(why);
    return BmpRead::Failed;
  };

  std::uint8_t raw[kInfoHeaderSize];
  if (std::fseek(file, kFileHeaderSize, SEEK_SET) != 0 || !ReadExactly(file, raw, 4) ||
      Get32(raw) != kInfoHeaderSize)
    return BmpRead::NotABitmap;
  if (!ReadExactly(file, raw + 4, kInfoHeaderSize - 4)) return fail("The bitmap file ends inside its header");
  const BITMAPINFOHEADER header = ParseInfoHeader(raw);
  if (std::string why = HeaderProblem(header); !why.empty()) return fail(std::move(why));

  // The colour table always has 2^bits entries, whatever the colours-used
  // field says; the pixels follow it directly.
  const unsigned bits = header.biBitCount;
  TBitmapInfo& info = picture.Info;
  info.bmiHeader = header;
  if (bits <= 8) {
    info.bmiColors.resize(std::size_t{1} << bits);
    if (!ReadExactly(file, info.bmiColors.data(), sizeof(RGBQUAD) * info.bmiColors.size()))
      return fail("The bitmap file ends inside its colour table");
  } else {
    info.bmiHeader.biClrUsed = 0;
    info.bmiHeader.biClrImportant = 0;
  }
  const auto width = static_cast<std::uint16_t>(header.biWidth);
  const auto height = static_cast<std::uint16_t>(header.biHeight);
  // At most 65532 x 65535: the image size fits its 32-bit field.
  const auto rowBytes = static_cast<std::uint32_t>(DibRowBytes(width, bits));
  info.bmiHeader.biSizeImage = rowBytes * height;
  picture.Width = width;
  picture.Height = height;
  picture.FileBitCount = bits;

  LargeByteMatrix& pixels = picture.Pixels;
  if (!pixels.Init(static_cast<std::int32_t>(rowBytes), height))
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  const bool complete = GetBitmapData(file, pixels.ArrayHandle, info.bmiHeader.biSizeImage) ==
                        static_cast<std::int64_t>(info.bmiHeader.biSizeImage);
  if (!complete) picture.Warning = kEndsEarly;
  return BmpRead::Done;
}
