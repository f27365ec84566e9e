// Loading and saving images: BMP files here, GIF files through the GIF codec.
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "matrix/wintools.h"
#include "platform/runtime.h"
#include "window/bscrolw.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A BMP file: a 14-byte file header ("BM", file size, reserved, pixel
// offset), the 40-byte info header, the colour table, the rows bottom first.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Rows are measured in 16 bits: width x bits per pixel + 31 must fit.
constexpr std::uint32_t kMaxRowBits = 65504;
constexpr char kCannotCreate[] = "Unable to create Windows 3.0 bitmap from file";

bool ReadExactly(std::FILE* f, void* buffer, size_t bytes) { return std::fread(buffer, 1, bytes, f) == bytes; }

// Little-endian fields, as the file holds them.
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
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

void StoreInfoHeader(const BITMAPINFOHEADER& h, std::uint8_t* p) {
  Put32(p, h.biSize);
  Put32(p + 4, static_cast<std::uint32_t>(h.biWidth));
  Put32(p + 8, static_cast<std::uint32_t>(h.biHeight));
  Put16(p + 12, h.biPlanes);
  Put16(p + 14, h.biBitCount);
  Put32(p + 16, h.biCompression);
  Put32(p + 20, h.biSizeImage);
  Put32(p + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  Put32(p + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  Put32(p + 32, h.biClrUsed);
  Put32(p + 36, h.biClrImportant);
}

// Why a header cannot be read as an image; empty when it can.
std::string HeaderProblem(const BITMAPINFOHEADER& h) {
  if (h.biWidth < 1 || h.biWidth > 0xFFFF || h.biHeight < 1 || h.biHeight > 0xFFFF)
    return "The bitmap's width and height must each be 1 to 65535 pixels";
  const unsigned bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return "The bitmap has " + std::to_string(bits) + " bits per pixel: only 1, 4, 8 and 24 can be read";
  if (static_cast<std::uint64_t>(h.biWidth) * bits > kMaxRowBits) return "The bitmap's rows are longer than 65504 bits";
  return {};
}

// The text after the last "." of the file name itself; empty without one.
std::string FileExtension(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

bool TBitScrollWindow::CMFileOpen(const std::string& name) {
  if (!LoadBitmapFile(name)) return false;
  FileName = name;
  return true;
}

bool TBitScrollWindow::LoadBitmapFile(const std::string& name) {
  Application->SetCursor(TCursor::HourGlass);
  std::string message;
  bool loaded = false;
  FilePtr file(std::fopen(name.c_str(), "rb"));
  if (!file) {
    std::error_code ec;
    // A file that does not exist is no error: the window starts blank.
    if (std::filesystem::exists(name, ec)) message = "Cannot open bitmap file";
  } else {
    char start[6] = {};
    std::uint8_t headerSize[4] = {};
    if (ReadExactly(file.get(), start, sizeof start) && std::memcmp(start, "GIF", 3) == 0) {
      loaded = OpenGIF(file.get());
    } else if (std::fseek(file.get(), kFileHeaderSize, SEEK_SET) != 0 ||
               !ReadExactly(file.get(), headerSize, sizeof headerSize) || Get32(headerSize) != kInfoHeaderSize) {
      message = "No a windows 3.0 bitmap file";
    } else {
      loaded = OpenDIB(file.get());
    }
    // The readers report their own failures.
    if (loaded) {
      AdjustScroller();
      IconImageValid = false;
    }
  }
  Application->RestoreCursor();
  if (!message.empty()) FileMessage(message);
  return loaded;
}

bool TBitScrollWindow::OpenDIB(std::FILE* file) {
  auto fail = [this](const std::string& problem) {
    FileMessage(std::string(kCannotCreate) + "\n" + problem);
    return false;
  };
  std::uint8_t raw[kInfoHeaderSize];
  if (std::fseek(file, kFileHeaderSize, SEEK_SET) != 0 || !ReadExactly(file, raw, sizeof raw))
    return fail("The bitmap file ends inside its header");
  const BITMAPINFOHEADER header = ParseInfoHeader(raw);
  if (const std::string problem = HeaderProblem(header); !problem.empty()) return fail(problem);

  // The colour table always has 2^bits entries, whatever the colours-used
  // field says; the pixels follow it directly.
  const unsigned fileBitCount = header.biBitCount;
  TBitmapInfo info;
  info.bmiHeader = header;
  if (fileBitCount <= 8) {
    info.bmiColors.resize(std::size_t{1} << fileBitCount);
    if (!ReadExactly(file, info.bmiColors.data(), sizeof(RGBQUAD) * info.bmiColors.size()))
      return fail("The bitmap file ends inside its colour table");
  }
  const auto width = static_cast<std::uint16_t>(header.biWidth);
  const auto height = static_cast<std::uint16_t>(header.biHeight);
  const auto rowBytes = static_cast<std::uint32_t>(DibRowBytes(width, fileBitCount));
  info.bmiHeader.biSizeImage = rowBytes * height;

  // Only now that the header is known to be sound does the window change.
  // The requested size stays until the image is made, so that a window whose
  // file fails falls back to a blank image of that size.
  BitmapInfo = std::move(info);
  if (fileBitCount <= 8) {
    PalSize = static_cast<std::int16_t>(1 << fileBitCount);
    CopyDIBPalette(BitmapInfo, PalSize);
  } else {
    // A 24-bit image is drawn from its own colours; the grey ramp palette is
    // what the display realizes meanwhile.
    PalSize = 256;
    BitmapInfo.bmiHeader.biClrUsed = 0;
    BitmapInfo.bmiHeader.biClrImportant = 0;
    hActivePal.reset();
    ActiveLogPal.palVersion = 0x0300;
    ActiveLogPal.palPalEntry.resize(PalSize);
    for (int i = 0; i < PalSize; ++i) {
      const auto g = static_cast<std::uint8_t>(i);
      ActiveLogPal.palPalEntry[i] = {g, g, g, PC_NOCOLLAPSE};
    }
    hActivePal = CreatePalette(ActiveLogPal);
  }

  GlobalCompact(0);
  if (!BitmapArray.Init(static_cast<std::int32_t>(rowBytes), height))
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  const std::int64_t got = GetBitmapData(file, BitmapArray.ArrayHandle, BitmapInfo.bmiHeader.biSizeImage);
  PixelWidth = width;
  PixelHeight = height;
  if (!BmpCreate()) return fail("There is not enough memory to display it");
  NewPixelWidth = width;
  NewPixelHeight = height;
  if (got < static_cast<std::int64_t>(BitmapInfo.bmiHeader.biSizeImage))
    FileMessage("The bitmap file ends before all its pixels: the rest are left at 0");
  return true;
}

void TBitScrollWindow::CMFileSave() {
  auto chosen = Application->ExecFileDialog(this, {true, "*.bmp"});
  if (!chosen) return;
  const std::string& path = *chosen;
  const bool written = UpperCase(FileExtension(path)) == ".BMP" ? WriteBMPFile(path) : WriteGIF(path);
  if (!written) FileMessage("Unable to write " + path);
}

bool TBitScrollWindow::WriteBMPFile(const std::string& path) {
  const TBitmapInfo& info = Bitmap_Mono ? Mono_BitmapInfo : BitmapInfo;
  const HGLOBAL block = Bitmap_Mono ? Mono_BitmapArray.ArrayHandle : BitmapArray.ArrayHandle;
  const std::uint32_t infoSize = info.Size();
  const std::uint32_t imageSize = info.bmiHeader.biSizeImage;
  // Whatever the header says, nothing is written from beyond the pixel store.
  if (block == 0 || imageSize > GlobalSize(block)) return false;

  std::vector<std::uint8_t> head(kFileHeaderSize + infoSize);
  head[0] = 'B';
  head[1] = 'M';
  Put32(&head[2], kFileHeaderSize + infoSize + imageSize);
  Put32(&head[6], 0);
  Put32(&head[10], kFileHeaderSize + infoSize);
  StoreInfoHeader(info.bmiHeader, &head[kFileHeaderSize]);
  std::uint8_t* entry = &head[kFileHeaderSize + kInfoHeaderSize];
  for (const RGBQUAD& q : info.bmiColors) {
    *entry++ = q.rgbBlue;
    *entry++ = q.rgbGreen;
    *entry++ = q.rgbRed;
    *entry++ = q.rgbReserved;
  }

  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  const std::uint8_t* bits = Bitmap_Mono ? Mono_BitmapArray.Lock() : BitmapArray.Lock();
  bool ok = bits != nullptr && std::fwrite(head.data(), 1, head.size(), file.get()) == head.size() &&
            HWrite(file.get(), bits, imageSize) == imageSize;
  if (Bitmap_Mono) Mono_BitmapArray.Unlock();
  else BitmapArray.Unlock();
  // Data still buffered may fail to reach the file only now.
  ok = std::fclose(file.release()) == 0 && ok;
  return ok;
}
