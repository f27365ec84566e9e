// Loading and saving images: BMP files through the BMP codec here, GIF files
// through the GIF codec (bscrolw_gif.cpp).
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bmp/bmpfile.h"
#include "platform/runtime.h"
#include "window/bscrolw.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr char kCannotCreate[] = "Unable to create Windows 3.0 bitmap from file";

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
  bool loaded = false;
  bool cannotOpen = false;
  {
    TWaitCursor wait;
    FilePtr file(std::fopen(name.c_str(), "rb"));
    if (!file) {
      std::error_code ec;
      // A file that does not exist is no error: the window starts blank.
      cannotOpen = std::filesystem::exists(name, ec);
    } else {
      char start[3] = {};
      const bool gif = std::fread(start, 1, sizeof start, file.get()) == sizeof start &&
                       std::memcmp(start, "GIF", 3) == 0;
      // The readers report their own failures.
      loaded = gif ? OpenGIF(file.get()) : OpenDIB(file.get());
      if (loaded) {
        AdjustScroller();
        IconImageValid = false;
      }
    }
  }
  if (cannotOpen) FileMessage("Cannot open bitmap file");
  return loaded;
}

bool TBitScrollWindow::OpenDIB(std::FILE* file) {
  GlobalCompact(0);
  BmpPicture picture;
  std::string problem;
  const BmpRead read = std::fseek(file, 0, SEEK_SET) == 0 ? ReadBMP(file, picture, problem) : BmpRead::NotABitmap;
  if (read == BmpRead::NotABitmap) {
    FileMessage("No a windows 3.0 bitmap file");
    return false;
  }
  if (read == BmpRead::Failed) {
    FileMessage(std::string(kCannotCreate) + "\n" + problem);
    return false;
  }

  // The file was read whole: only now does the window change. A 24-bit image
  // is drawn from its own colours; the grey ramp palette is what the display
  // realizes meanwhile.
  BitmapInfo = std::move(picture.Info);
  if (picture.FileBitCount <= 8) {
    PalSize = static_cast<std::int16_t>(1 << picture.FileBitCount);
    CopyDIBPalette(BitmapInfo, PalSize);
  } else {
    UseGreyPalette();
  }
  BitmapArray = std::move(picture.Pixels);
  PixelWidth = picture.Width;
  PixelHeight = picture.Height;
  if (!BmpCreate()) {
    FileMessage(std::string(kCannotCreate) + "\nThere is not enough memory to display it");
    return false;
  }
  NewPixelWidth = picture.Width;
  NewPixelHeight = picture.Height;
  if (!picture.Warning.empty()) FileMessage(picture.Warning);
  return true;
}

void TBitScrollWindow::CMFileSave() {
  if (!BitmapArray.HasBlock() && !Bitmap_Mono) {
    FileMessage("This window holds no image to save");
    return;
  }
  auto chosen = Application->ExecFileDialog(this, {true, "*.bmp"});
  if (!chosen) return;
  const std::string& path = *chosen;
  const bool bmp = UpperCase(FileExtension(path)) == ".BMP";
  if (!bmp && BitCount() > 8) {
    FileMessage("A 24-bit image cannot be saved as GIF, which holds at most 256 colours: save it as .bmp, or split "
                "it into planes first");
    return;
  }
  const bool written = bmp ? WriteBMPFile(path) : WriteGIF(path);
  if (!written) FileMessage("Unable to write " + path);
}

bool TBitScrollWindow::WriteBMPFile(const std::string& path) {
  const TBitmapInfo& info = Bitmap_Mono ? Mono_BitmapInfo : BitmapInfo;
  const HGLOBAL block = Bitmap_Mono ? Mono_BitmapArray.ArrayHandle : BitmapArray.ArrayHandle;
  const std::uint8_t* bits = Bitmap_Mono ? Mono_BitmapArray.Lock() : BitmapArray.Lock();
  // Whatever the header says, nothing is written from beyond the pixel store.
  const bool written = bits != nullptr && ::WriteBMPFile(path, info, bits, GlobalSize(block));
  if (Bitmap_Mono) Mono_BitmapArray.Unlock();
  else BitmapArray.Unlock();
  return written;
}
