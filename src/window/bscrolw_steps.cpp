// The image window's history and its changes as steps: every change keeps
// what it is about to alter, so that a cancel puts it back and Undo and Redo
// walk the steps; the caption shows whether the picture is saved.
#include <unistd.h>

#include "formats/formats.h"
#include "platform/profile.h"
#include "platform/runtime.h"
#include "window/bscrolw.h"

namespace {

std::uint64_t QuarterOfMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

std::uint64_t UndoMemoryFromSettings() {
  const std::string text = GetProfileString("Undo", "Memory", "");
  const std::optional<long long> mib = ParseInteger(text);
  if (!mib || *mib < 0) return QuarterOfMemory();
  return static_cast<std::uint64_t>(*mib) << 20;
}

}  // namespace

TUndoBudget& TBitScrollWindow::UndoBudget() {
  static TUndoBudget budget(UndoMemoryFromSettings());
  return budget;
}

void TBitScrollWindow::Log(const std::string& historyName) { history_ += historyName + "\r\n"; }

void TBitScrollWindow::RunAsOneStep(TChangeScope scope, const std::function<void()>& change) {
  if (openStep_) {
    change();
    return;
  }
  TOpenStep step{TKeptPart::Keep(picture_, scope, processingRect_), processingRect_, history_.size()};
  openStep_ = &step;
  struct Close {
    TOpenStep*& open;
    ~Close() { open = nullptr; }
  } close{openStep_};
  change();
  openStep_ = nullptr;
  if (step.PutBack) return;
  const bool logged = history_.size() != step.HistoryLength;
  if (!logged && processingRect_ == step.Window && step.Part.Matches(picture_)) return;
  steps_.Push(std::move(step.Part), step.Window, history_.substr(step.HistoryLength));
  ShowModified();
}

bool TBitScrollWindow::PutBack() {
  if (!openStep_ || !openStep_->Part.Valid()) return false;
  openStep_->Part.SwapWith(picture_);
  processingRect_ = openStep_->Window;
  history_.resize(openStep_->HistoryLength);
  openStep_->PutBack = true;
  RealizeDisplayPalette();
  ShowPicture();
  UpdateCaption();
  return true;
}

void TBitScrollWindow::Undo() {
  if (openStep_ || !steps_.CanUndo()) return;
  TUndoStep& step = steps_.Undo();
  step.Part.SwapWith(picture_);
  std::swap(processingRect_, step.Window);
  history_.resize(history_.size() - std::min(history_.size(), step.Logged.size()));
  RealizeDisplayPalette();
  ShowPicture();
  UpdateCaption();
  ShowModified();
}

void TBitScrollWindow::Redo() {
  if (openStep_ || !steps_.CanRedo()) return;
  TUndoStep& step = steps_.Redo();
  step.Part.SwapWith(picture_);
  std::swap(processingRect_, step.Window);
  history_ += step.Logged;
  RealizeDisplayPalette();
  ShowPicture();
  UpdateCaption();
  ShowModified();
}

void TBitScrollWindow::ShowModified() { SetModified(Modified()); }

bool TBitScrollWindow::SaveChangesFirst() {
  if (!Modified() || !HasPixels() || !Application->AsksToSaveChanges) return true;
  const int answer = Application->MessageBox(this, "Save changes to " + LowerCase(fileName_) + "?", "Graventa",
                                             MB_SAVEDISCARDCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer != IDYES) return true;
  auto chosen = Application->ExecFileDialog(this, {true, "*.bmp", ImageFileFilters()});
  return chosen && SaveAs(*chosen);
}
