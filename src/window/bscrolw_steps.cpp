// The image window's history and its changes as steps: every change keeps
// what it is about to alter, so that a cancel puts it back and Undo and Redo
// walk the steps; the caption shows whether the picture is saved.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "formats/formats.h"
#include "platform/profile.h"
#include "platform/runtime.h"
#include "platform/safe_file.h"
#include "window/bscrolw.h"

namespace {

// The page count and page size are widened before they are multiplied, so that the product does
// not overflow a 32-bit long. A machine with 8 GiB gives 2 GiB; when the system reports neither
// value usably, the result is 1 GiB.
std::uint64_t QuarterOfMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

// The setting counts in MiB: 512 becomes 536870912 bytes. Zero is accepted as it stands, while a
// missing, unreadable or negative value falls back to a quarter of the memory.
std::uint64_t UndoMemoryFromSettings() {
  const std::string text = GetProfileString("Undo", "Memory", "");
  const std::optional<long long> mib = ParseInteger(text);
  if (!mib || *mib < 0) return QuarterOfMemory();
  return static_cast<std::uint64_t>(*mib) << 20;
}

// Moving from back to back reverses the order, so the step undone last is the first one Redo takes
// again.
template <typename T>
void MoveLast(std::vector<T>& from, std::vector<T>& to) {
  if (from.empty()) return;
  to.push_back(std::move(from.back()));
  from.pop_back();
}

// Text kept on one line of a script: a line break (which a file's name may
// hold) would end the line and start a step of its own, so it becomes a
// space.
std::string OnOneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// A word of a graventa-batch step, quoted when it would not read back as
// one word as it is.
std::string ScriptWord(const std::string& word) {
  if (!word.empty() && word[0] != '#' && word.find_first_of(" \t\"\n\r") == std::string::npos) return word;
  std::string quoted = "\"";
  // An inner quote is doubled: a"b c becomes "a""b c".
  for (char c : OnOneLine(word)) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// One budget serves every caller, and the settings are read just once, at the first call.
TUndoBudget& TBitScrollWindow::UndoBudget() {
  static TUndoBudget budget(UndoMemoryFromSettings());
  return budget;
}

void TBitScrollWindow::Log(const std::string& historyName) { history_ += historyName + "\r\n"; }

// Runs a change and records it as one step. A call made while a step is open simply joins it, so
// only the outermost call keeps the old state and pushes a step; a command may therefore be built
// from others that call this too.
void TBitScrollWindow::RunAsOneStep(TChangeScope scope, const std::function<void()>& change) {
  if (openStep_) {
    change();
    return;
  }
  // Taken before the change runs: the pixels, the processing window and the length of the history
  // are what PutBack returns to.
  TOpenStep step{TKeptPart::Keep(picture_, scope, processingRect_), processingRect_, history_.size()};
  // The corners are inclusive, so the whole of a 640 by 480 picture is 0, 0, 639, 479. It is
  // tested now because the change may alter the window or the size.
  const bool wholeWindow = processingRect_ == TPixelRect{0, 0, PixelWidth() - 1, PixelHeight() - 1};
  openStep_ = &step;
  // openStep_ points at a local variable; this clears it even when the change throws, so that no
  // dangling pointer stays behind.
  struct Close {
    TOpenStep*& open;
    ~Close() { open = nullptr; }
  } close{openStep_};
  change();
  openStep_ = nullptr;
  // PutBack has already restored everything, so there is nothing to undo.
  if (step.PutBack) return;
  const bool logged = history_.size() != step.HistoryLength;
  // A change without any effect or log entry makes no step, and so leaves the undone recipe steps
  // in place.
  if (!logged && processingRect_ == step.Window && step.Part.Matches(picture_)) return;
  steps_.Push(std::move(step.Part), step.Window, history_.substr(step.HistoryLength));
  recipe_.push_back({Application->Recording(), step.Window, processingRect_, wholeWindow});
  undoneRecipe_.clear();
  ShowModified();
}

// Works only inside a running RunAsOneStep, on the part kept there. False means that no step is
// open or that the part was not kept, and the picture is then untouched.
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

// The step is swapped with the picture, not copied: afterwards it holds the newer state, which
// Redo swaps in again. Both refuse to run while a step is open.
void TBitScrollWindow::Undo() {
  if (openStep_ || !steps_.CanUndo()) return;
  TUndoStep& step = steps_.Undo();
  MoveLast(recipe_, undoneRecipe_);
  step.Part.SwapWith(picture_);
  std::swap(processingRect_, step.Window);
  // Cuts the step's own text off the end; the limit keeps the unsigned subtraction from wrapping.
  history_.resize(history_.size() - std::min(history_.size(), step.Logged.size()));
  RealizeDisplayPalette();
  ShowPicture();
  UpdateCaption();
  ShowModified();
}

void TBitScrollWindow::Redo() {
  if (openStep_ || !steps_.CanRedo()) return;
  TUndoStep& step = steps_.Redo();
  MoveLast(undoneRecipe_, recipe_);
  step.Part.SwapWith(picture_);
  std::swap(processingRect_, step.Window);
  history_ += step.Logged;
  RealizeDisplayPalette();
  ShowPicture();
  UpdateCaption();
  ShowModified();
}

void TBitScrollWindow::ShowModified() { SetModified(Modified()); }

// True lets the caller go on. Declining to save counts as true, but a cancelled question, a
// cancelled file dialog or a failed save gives false, so that the changes are not lost.
bool TBitScrollWindow::SaveChangesFirst() {
  if (!Modified() || !HasPixels() || !Application->AsksToSaveChanges) return true;
  const int answer = Application->MessageBox(this, "Save changes to " + LowerCase(fileName_) + "?", "Graventa",
                                             MB_SAVEDISCARDCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer != IDYES) return true;
  auto chosen = Application->ExecFileDialog(this, {true, "*.bmp", ImageFileFilters()});
  return chosen && SaveAs(*chosen);
}

std::string TBitScrollWindow::RecipeScript() const {
  std::string script = "# Graventa recipe, recorded on " + OnOneLine(recipeOrigin_) + "\n";
  auto line = [&script](const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) script += ' ';
      script += ScriptWord(words[i]);
    }
    script += '\n';
  };
  // The processing window the steps so far leave; none: the whole picture,
  // as every image opens.
  std::optional<TPixelRect> window;
  for (const TRecipeStep& step : recipe_) {
    // A select line is written only where the window differs from the one the script has reached.
    // A first step on the whole picture needs none; one on columns 10 to 99 and rows 20 to 119
    // writes "select 10 20 99 119".
    if (window ? !(step.Window == *window) : !step.WholeWindow) {
      const TPixelRect& w = step.Window;
      line({"select", std::to_string(w.FirstCol), std::to_string(w.FirstRow), std::to_string(w.LastCol),
            std::to_string(w.LastRow)});
    }
    window = step.WindowAfter;
    if (!step.Command || step.Command->MenuText.empty()) {
      script += "# not recorded: a change made outside the menu\n";
      continue;
    }
    // An answer that picked this very window is written as @active, so the recipe is not tied to
    // this image's name.
    std::vector<std::string> words{"run", step.Command->MenuText};
    for (const TCommandRecord::Answer& answer : step.Command->Answers)
      words.push_back(answer.Picked == this ? std::string("@active") : answer.Text);
    line(words);
  }
  return script;
}

void TBitScrollWindow::CMSaveRecipe() {
  auto chosen = Application->ExecFileDialog(this, {true, "*.txt", {"Recipes (*.txt)"}});
  if (!chosen) return;
  const std::string script = RecipeScript();
  std::string problem;
  // A short write makes the callback return false, so it counts as a failure.
  if (!WriteFileSafely(*chosen, [&](std::FILE* file) {
        return std::fwrite(script.data(), 1, script.size(), file) == script.size();
      }, problem))
    FileMessage(problem);
}
