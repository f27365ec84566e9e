// Loading and saving images: BMP files here, GIF files through the GIF codec.
#include <cstring>
#include <filesystem>
#include <memory>

#include "matrix/wintools.h"
#include "platform/runtime.h"
#include "window/bscrolw.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Rows are measured in 16 bits: width x bits per pixel + 31 must fit.
constexpr std::uint32_t kMaxRowBits = 65504;

bool ReadExactly(std::FILE* f, void* buffer, size_t bytes) { return std::fread(buffer, 1, bytes, f) == bytes; }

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
  FilePtr file(std::fopen(name.c_str(), "rb"));
  if (!file) {
    std::error_code ec;
    // A file that does not exist is no error: the window starts blank.
    if (std::filesystem::exists(name, ec)) message = "Cannot open bitmap file";
  } else {
    char start[6] = {};
    const bool gotStart = ReadExactly(file.get(), start, sizeof start);
    if (gotStart && std::memcmp(start, "GIF", 3) == 0) {
      if (OpenGIF(file.get())) {
        AdjustScroller();
        IconImageValid = false;
      }
    } else {
      std::uint32_t headerSize = 0;
      const bool gotSize = std::fseek(file.get(), kFileHeaderSize, SEEK_SET) == 0 &&
                           ReadExactly(file.get(), &headerSize, sizeof headerSize);
      if (!gotSize || headerSize != kInfoHeaderSize) {
        message = "No a windows 3.0 bitmap file";
      } else if (OpenDIB(file.get())) {
        AdjustScroller();
        IconImageValid = false;
      } else if (message.empty()) {
        message = "Unable to create Windows 3.0 bitmap from file";
      }
    }
  }
  Application->RestoreCursor();
  if (message.empty()) return file != nullptr;
  FileMessage(message);
  return false;
}

bool TBitScrollWindow::OpenDIB(std::FILE* file) {
  BITMAPINFOHEADER header;
  if (std::fseek(file, kFileHeaderSize, SEEK_SET) != 0 || !ReadExactly(file, &header, sizeof header)) {
    FileMessage("The bitmap file ends inside its header");
    return false;
  }
  const unsigned fileBitCount = header.biBitCount;
  if (header.biWidth < 0 || header.biWidth > 0xFFFF || header.biHeight < 0 || header.biHeight > 0xFFFF) {
    FileMessage("The bitmap is wider or taller than 65535 pixels");
    return false;
  }
  const std::uint64_t rowBits = static_cast<std::uint64_t>(header.biWidth) * fileBitCount;
  if (rowBits > kMaxRowBits) {
    FileMessage("The bitmap's rows are longer than 65504 bits");
    return false;
  }

  TBitmapInfo info;
  info.bmiHeader = header;
  if (fileBitCount <= 8) {
    info.bmiColors.resize(std::size_t{1} << fileBitCount);
    if (!ReadExactly(file, info.bmiColors.data(), 4 * info.bmiColors.size())) {
      FileMessage("The bitmap file ends inside its colour table");
      return false;
    }
  }
  const auto width = static_cast<std::uint16_t>(header.biWidth);
  const auto height = static_cast<std::uint16_t>(header.biHeight);
  const auto rowBytes = static_cast<std::uint32_t>(DibRowBytes(width, fileBitCount));
  info.bmiHeader.biSizeImage = rowBytes * height;

  // Only now that the file is known to be sound does the window change.
  NewPixelWidth = width;
  NewPixelHeight = height;
  BitmapInfo = std::move(info);
  if (fileBitCount <= 8) {
    PalSize = static_cast<std::int16_t>(1 << fileBitCount);
    CopyDIBPalette(BitmapInfo, PalSize);
  } else {
    // Deeper images are shown as 24-bit pixels through a grey ramp palette.
    PalSize = 256;
    BitmapInfo.bmiHeader.biClrUsed = 0;
    BitmapInfo.bmiHeader.biClrImportant = 0;
    BitmapInfo.bmiHeader.biBitCount = 24;
    hActivePal.reset();
    ActiveLogPal.palVersion = 0x0300;
    ActiveLogPal.palPalEntry.resize(PalSize);
    for (int i = 0; i < PalSize; ++i) {
      const auto g = static_cast<std::uint8_t>(i);
      ActiveLogPal.palPalEntry[i] = {g, g, g, PC_NOCOLLAPSE};
    }
    TotPalSize = ActiveLogPal.Size();
    hActivePal = CreatePalette(ActiveLogPal);
  }
  BitmapInfoSize = BitmapInfo.Size();

  GlobalCompact(0);
  BitmapArray.Done();
  if (!BitmapArray.Init(static_cast<std::int32_t>(rowBytes), height)) return false;
  const std::int64_t got = GetBitmapData(file, BitmapArray.ArrayHandle, BitmapInfo.bmiHeader.biSizeImage);
  PixelWidth = NewPixelWidth;
  PixelHeight = NewPixelHeight;
  if (got < static_cast<std::int64_t>(BitmapInfo.bmiHeader.biSizeImage))
    FileMessage("The bitmap file ends before all its pixels: the missing rows are left black");
  return BmpCreate();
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
  const std::uint32_t infoSize = info.Size();
  const std::uint32_t imageSize = info.bmiHeader.biSizeImage;
  const std::uint8_t* bits = Bitmap_Mono ? Mono_BitmapArray.Lock() : BitmapArray.Lock();
  if (!bits) return false;
  FilePtr file(std::fopen(path.c_str(), "wb"));
  bool ok = file != nullptr;
  if (ok) {
    const std::uint32_t fileSize = kFileHeaderSize + infoSize + imageSize;
    const std::uint32_t reserved = 0, offset = kFileHeaderSize + infoSize;
    ok = std::fwrite("BM", 1, 2, file.get()) == 2 && std::fwrite(&fileSize, 4, 1, file.get()) == 1 &&
         std::fwrite(&reserved, 4, 1, file.get()) == 1 && std::fwrite(&offset, 4, 1, file.get()) == 1 &&
         std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file.get()) == 1 &&
         std::fwrite(info.bmiColors.data(), 4, info.bmiColors.size(), file.get()) == info.bmiColors.size() &&
         HWrite(file.get(), bits, imageSize) == imageSize;
    ok = (std::fclose(file.release()) == 0) && ok;
  }
  if (Bitmap_Mono) Mono_BitmapArray.Unlock();
  else BitmapArray.Unlock();
  return ok;
}
