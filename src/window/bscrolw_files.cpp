// Loading and saving the picture: the window asks the table of file formats.
#include <filesystem>
#include <string>

#include "formats/formats.h"
#include "platform/profile.h"
#include "platform/runtime.h"
#include "window/bscrolw.h"

bool TBitScrollWindow::LoadFile(const std::string& name, TOpenProgress* progress) {
  std::error_code ec;
  // A file that does not exist is no error: the window starts blank.
  if (!std::filesystem::exists(name, ec)) return false;
  TReadResult read;
  {
    TWaitCursor wait;
    read = ReadPicture(name, [progress](std::int32_t row, std::int32_t rows, std::uint64_t bytes) {
      return progress == nullptr || progress->Row(row, rows, bytes);
    });
  }
  for (const std::string& line : read.OutputLines) Application->WriteLine(line);
  switch (read.Result) {
    case TReadResult::Outcome::Cancelled:
      openCancelled_ = true;
      return false;
    case TReadResult::Outcome::Failed:
      FileMessage(read.Message);
      return false;
    case TReadResult::Outcome::Done:
      break;
  }
  // The file was read whole: only now does the window change.
  picture_ = std::move(read.Picture);
  RealizeDisplayPalette();
  if (!BmpCreate()) {
    FileMessage(std::string(read.Format->CannotLoad) + "\nThere is not enough memory to display it");
    return false;
  }
  if (!read.Message.empty()) FileMessage(read.Message);
  AdjustScroller();
  iconValid_ = false;
  SetFileName(name);
  return true;
}

void TBitScrollWindow::CMFileSave() {
  if (!HasPixels()) {
    FileMessage("This window holds no image to save");
    return;
  }
  auto chosen = Application->ExecFileDialog(this, {true, "*.bmp", ImageFileFilters()});
  if (!chosen) return;
  SaveAs(*chosen);
}

namespace {

// The settings file's [JPEG] Quality=1..100, or 90: the formats cannot read
// the settings themselves, so the window hands the quality down.
int JpegQualityFromSettings() {
  const std::optional<long long> quality = ParseInteger(GetProfileString("JPEG", "Quality", ""));
  return quality && *quality >= 1 && *quality <= 100 ? static_cast<int>(*quality) : 90;
}

}  // namespace

bool TBitScrollWindow::SaveAs(const std::string& path) {
  SetJpegQuality(JpegQualityFromSettings());
  const TWriteResult written = FormatForSaving(path).Write(path, picture_);
  if (!written.Written) {
    FileMessage(written.Message);
    return false;
  }
  savedState_ = steps_.State();
  ShowModified();
  return true;
}
