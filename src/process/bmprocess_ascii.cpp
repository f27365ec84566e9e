// "&Ascii I/O": the pixel matrix of the window to and from a text file of
// "row column value" lines (kernels/ascii_kernels.h). Both show the progress
// dialog, whose cancel button stops them: a cancelled export leaves the
// file it would have replaced as it was, a cancelled import no changed pixel. Neither logs a history line;
// the import changes pixels only, never the window's name.
#include <charconv>
#include <cstdio>
#include <memory>

#include "kernels/ascii_kernels.h"
#include "platform/safe_file.h"
#include "process/bmprocess.h"
#include "process/progress_dialog.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Shortest(long double value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value));
  return std::string(text, r.ptr);
}

}  // namespace

void TBMProcess::ExportFile() {
  const auto chosen = Application->ExecFileDialog(this, {true, "*.dat", {}});
  if (!chosen) return;
  const std::string& path = *chosen;
  // A new file beside the target, put in its place only when whole: a cancel
  // or a failed write leaves whatever was at `path` as it was.
  TSafeFile file(path);
  std::FILE* stream = file.Stream();
  if (!stream) {
    FileMessage(file.Error());
    return;
  }
  kernels::ExportResult result;
  {
    TWaitCursor wait;
    BeginProgress({"Bitmap export", Pixels().MaxCols, " columns", "Current column"});
    result = kernels::ExportMatrix(Pixels(), stream, [this](std::int32_t column) {
      StepProgress(column);
      return !progress_ || progress_->Continue();
    });
    EndProgress();
  }
  if (result == kernels::ExportResult::Done && file.Commit()) {
    ShowPicture();
    return;
  }
  file.Abandon();
  if (result != kernels::ExportResult::Cancelled)
    FileMessage(file.Error().empty() ? "Unable to write " + path : file.Error());
}

void TBMProcess::ImportFile() {
  // After the 16-level dither, or in a window that holds no image, there is
  // no 8-bit matrix to import into (Accepts says so where there is something
  // to say).
  if (Picture().Dithered || !HasPixels()) {
    Accepts();
    return;
  }
  const auto chosen = Application->ExecFileDialog(this, {false, "*.dat", {}});
  if (!chosen) return;
  const std::string& path = *chosen;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    FileMessage("Unable to open " + path);
    return;
  }
  kernels::ImportOutcome outcome;
  {
    TWaitCursor wait;
    BeginProgress({"Bitmap import", 100, " %", "Percent done"});
    outcome = kernels::ImportMatrix(Pixels(), file.get(), [this](std::int32_t percent) {
      StepProgress(percent);
      return !progress_ || progress_->Continue();
    });
    EndProgress();
  }
  const std::string unchanged = ": no pixel was changed";
  using kernels::ImportResult;
  switch (outcome.Result) {
    case ImportResult::Done:
      ShowPicture();
      return;
    case ImportResult::Cancelled:
      return;
    case ImportResult::Malformed:
      FileMessage("Line " + std::to_string(outcome.Line) + " of " + path +
                  " does not hold a row, a column and a value" + unchanged);
      return;
    case ImportResult::NoValues:
      FileMessage(path + " holds no row, column and value lines" + unchanged);
      return;
    case ImportResult::AllEqual:
      FileMessage("Every value in " + path + " is " + Shortest(outcome.Min) +
                  ": with no range between the smallest and the largest there is nothing to scale to 0..255" +
                  unchanged);
      return;
    case ImportResult::ReadFailed:
      FileMessage("Unable to read " + path + unchanged);
      return;
    case ImportResult::NoMemory:
      FileMessage("Not enough memory to import " + path + unchanged);
      return;
  }
}
