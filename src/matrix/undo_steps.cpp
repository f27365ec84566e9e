/*
 * Keeps what a change to a picture overwrites, as colours, whole rows or the entire picture, and
 * trades it back for undo and redo. Keep takes the copy before the change; SwapWith exchanges it
 * with the picture, so one copy serves both directions. TUndoSteps moves each step between its
 * undo and redo lists and numbers the states between them. The lists register with a shared
 * TUndoBudget, which drops the oldest steps across its members once their bytes pass the limit.
 */
#include "matrix/undo_steps.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The rows of `window` that lie in `pixels`: first row and count.
std::pair<std::int32_t, std::int32_t> RowsOf(const LargeByteMatrix& pixels, const TPixelRect& window) {
  // Only rows count here: the window's columns are ignored, as a band holds full rows. Rows 10 to
  // 700 of a 480-row matrix give {10, 470}.
  const TClippedRect rows = window.ClipTo(pixels.MaxCols, pixels.MaxRows);
  if (rows.FirstRow > rows.LastRow || rows.FirstRow >= pixels.MaxRows) return {0, 0};
  return {rows.FirstRow, rows.LastRow - rows.FirstRow + 1};
}

// Callers lock the matrix first. The row is widened before multiplying, since 60000 rows of 40000
// bytes pass the 32-bit range.
std::uint8_t* RowAt(const LargeByteMatrix& pixels, std::int32_t row) {
  return pixels.ArrayAddr + static_cast<std::int64_t>(row) * pixels.MaxCols;
}

// Everything of a picture but its pixels.
TPicture ColoursOf(const TPicture& picture) {
  TPicture colours;
  colours.Width = picture.Width;
  colours.Height = picture.Height;
  colours.Info = picture.Info;
  colours.Display = picture.Display;
  colours.Dithered = picture.Dithered;
  return colours;
}

void SwapColours(TPicture& a, TPicture& b) {
  std::swap(a.Info, b.Info);
  std::swap(a.Display, b.Display);
  std::swap(a.Dithered, b.Dithered);
}

bool SameColours(const TPicture& a, const TPicture& b) { return ColoursOf(a) == ColoursOf(b); }

}  // namespace

TKeptPart TKeptPart::Keep(const TPicture& picture, TChangeScope scope, const TPixelRect& window) {
  TKeptPart part;
  part.scope_ = scope;
  switch (scope) {
    case TChangeScope::Nothing:
      break;
    case TChangeScope::Colours:
      part.kept_ = ColoursOf(picture);
      break;
    case TChangeScope::Window: {
      part.kept_ = ColoursOf(picture);
      const LargeByteMatrix& pixels = picture.Pixels;
      const auto [first, count] = RowsOf(pixels, window);
      part.firstRow_ = first;
      // A window that misses the matrix leaves a valid part with no band, so only colours are
      // compared and swapped later.
      if (count == 0) break;
      LargeByteMatrix& band = part.kept_.Pixels;
      MatrixLock from(pixels);
      if (!from || !band.Init(pixels.MaxCols, count)) {
        part.valid_ = false;
        break;
      }
      MatrixLock to(band);
      std::memcpy(band.ArrayAddr, RowAt(pixels, first), band.ByteSize());
      break;
    }
    case TChangeScope::Whole:
      part.kept_ = picture;
      // A copy that came out without the pixels its source has makes the part invalid, and Push
      // then refuses it.
      part.valid_ = picture.HasPixels() == part.kept_.HasPixels();
      break;
  }
  return part;
}

bool TKeptPart::Matches(const TPicture& picture) const {
  switch (scope_) {
    case TChangeScope::Nothing:
      return true;
    case TChangeScope::Colours:
      return SameColours(picture, kept_);
    case TChangeScope::Window: {
      const LargeByteMatrix& band = kept_.Pixels;
      if (!SameColours(picture, kept_)) return false;
      if (!band.HasBlock()) return true;
      MatrixLock a(picture.Pixels), b(band);
      // The size tests come before memcmp, so that it never reads past the picture's last row.
      return a && b && picture.Pixels.MaxCols == band.MaxCols &&
             firstRow_ + band.MaxRows <= picture.Pixels.MaxRows &&
             std::memcmp(RowAt(picture.Pixels, firstRow_), band.ArrayAddr, band.ByteSize()) == 0;
    }
    case TChangeScope::Whole:
      return picture == kept_;
  }
  return false;
}

// After the call the part holds what the picture had, so a second call reverses the first.
void TKeptPart::SwapWith(TPicture& picture) {
  switch (scope_) {
    case TChangeScope::Nothing:
      break;
    case TChangeScope::Colours:
      SwapColours(picture, kept_);
      break;
    case TChangeScope::Window: {
      SwapColours(picture, kept_);
      const LargeByteMatrix& band = kept_.Pixels;
      if (!band.HasBlock()) break;
      MatrixLock a(picture.Pixels), b(band);
      // A change kept as rows leaves the matrix its size.
      if (!a || !b || picture.Pixels.MaxCols != band.MaxCols || firstRow_ + band.MaxRows > picture.Pixels.MaxRows)
        break;
      std::swap_ranges(band.ArrayAddr, band.ArrayAddr + band.ByteSize(), RowAt(picture.Pixels, firstRow_));
      break;
    }
    case TChangeScope::Whole:
      std::swap(picture, kept_);
      break;
  }
}

std::uint64_t TKeptPart::Bytes() const {
  // sizeof(TPicture) is charged even for a part that keeps nothing, so small steps also use up the
  // budget.
  const std::uint64_t colours = kept_.Info.bmiColors.size() * sizeof(RGBQUAD) +
                                kept_.Display.palPalEntry.size() * sizeof(PALETTEENTRY) + sizeof(TPicture);
  return colours + (kept_.HasPixels() ? kept_.Pixels.ByteSize() : 0);
}

// ---------------------------------------------------------------------------

void TUndoBudget::SetLimit(std::uint64_t bytes) {
  limit_ = bytes;
  Trim();
}

std::uint64_t TUndoBudget::Used() const {
  std::uint64_t total = 0;
  for (const TUndoSteps* steps : members_) total += steps->Bytes();
  return total;
}

void TUndoBudget::Trim() {
  std::uint64_t used = Used();
  while (used > limit_) {
    TUndoSteps* oldest = nullptr;
    for (TUndoSteps* steps : members_)
      if (const TUndoStep* step = steps->Oldest(); step && (!oldest || step->Made < oldest->Oldest()->Made))
        oldest = steps;
    // With no step left to drop, the loop must end here even if the total is still above the
    // limit.
    if (!oldest) return;
    const std::uint64_t before = oldest->Bytes();
    oldest->DropOldest();
    used -= before - oldest->Bytes();
  }
}

TUndoSteps::TUndoSteps(TUndoBudget& budget) : budget_(budget) { budget_.members_.push_back(this); }

// The budget holds plain pointers to its members, so it must outlive them and each must leave it
// here.
TUndoSteps::~TUndoSteps() { std::erase(budget_.members_, this); }

void TUndoSteps::Forget() {
  undo_.clear();
  redo_.clear();
  bytes_ = 0;
  // A fresh number, so the state after forgetting equals no earlier one.
  state_ = nextState_++;
}

// A new change ends the redo branch. From state 5 with 6 next, the step runs 5 to 6; undoing it
// and pushing another gives 7, so 6 is not reused for different contents.
void TUndoSteps::Push(TKeptPart part, const TPixelRect& window, std::string logged) {
  for (const TUndoStep& step : redo_) bytes_ -= step.Part.Bytes();
  redo_.clear();
  const std::uint64_t before = state_;
  state_ = nextState_++;
  if (!part.Valid() || part.Bytes() > budget_.Limit()) {
    // What cannot be kept cannot be undone, nor can anything before it.
    undo_.clear();
    bytes_ = 0;
    return;
  }
  bytes_ += part.Bytes();
  // made_ is counted across the whole budget, which lets Trim compare ages between lists; this
  // step, the newest, is the last it would drop.
  undo_.push_back({std::move(part), window, std::move(logged), before, state_, ++budget_.made_});
  budget_.Trim();
}

// Needs a non-empty undo list. Only the step and the state number move here; no picture is
// touched.
TUndoStep& TUndoSteps::Undo() {
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  state_ = redo_.back().Before;
  return redo_.back();
}

TUndoStep& TUndoSteps::Redo() {
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  state_ = undo_.back().After;
  return undo_.back();
}

const TUndoStep* TUndoSteps::Oldest() const {
  // Undo steps go first; among redo steps the farthest (the one redone
  // last), since each redo needs the ones before it.
  if (!undo_.empty()) return &undo_.front();
  return redo_.empty() ? nullptr : &redo_.front();
}

// Must pick the same step as Oldest, because Trim chooses a list by that step's age and then drops
// it here.
void TUndoSteps::DropOldest() {
  if (!undo_.empty()) {
    bytes_ -= undo_.front().Part.Bytes();
    undo_.pop_front();
  } else if (!redo_.empty()) {
    bytes_ -= redo_.front().Part.Bytes();
    redo_.pop_front();
  }
}
