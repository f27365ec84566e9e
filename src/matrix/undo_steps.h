#pragma once
// What a change of a picture is about to alter, kept aside so that the change
// can be cancelled, undone and redone; and the steps Undo and Redo walk,
// within a memory budget.
//
// A step keeps only what its change may alter: the colours, or the colours
// and the rows of the processing window, or (for a change of size or depth)
// the whole picture. Undo swaps what is kept with what the picture holds now,
// so the same step, swapped again, redoes the change.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "matrix/picture.h"
#include "matrix/pixelrect.h"

// What a change may alter.
enum class TChangeScope {
  Nothing,  // a command that only looks (the history, the rubber band)
  Colours,  // the colour table and the display palette
  Window,   // those, and the rows the processing window covers
  Whole,    // anything: size, depth and every pixel
};

class TKeptPart {
 public:
  TKeptPart() = default;
  // Keeps what `scope` covers of `picture`, whose processing window is
  // `window`. Valid() says whether memory sufficed.
  static TKeptPart Keep(const TPicture& picture, TChangeScope scope, const TPixelRect& window);

  bool Valid() const { return valid_; }
  // Whether `picture` still holds what was kept.
  bool Matches(const TPicture& picture) const;
  // Puts what was kept into `picture` and keeps what was there instead.
  void SwapWith(TPicture& picture);
  // The memory the kept part holds.
  std::uint64_t Bytes() const;

 private:
  TChangeScope scope_ = TChangeScope::Nothing;
  bool valid_ = true;
  // Window: the first kept row; kept_.Pixels holds the rows from there.
  std::int32_t firstRow_ = 0;
  TPicture kept_;
};

// One change that can be taken back: what it altered, the processing window
// before it, and the text it added to the history.
struct TUndoStep {
  TKeptPart Part;
  TPixelRect Window;
  std::string Logged;
  // The picture's state before and after the change (see TUndoSteps::State).
  std::uint64_t Before = 0, After = 0;
  // When the step was made, among the steps of every picture.
  std::uint64_t Made = 0;
};

class TUndoSteps;

// The memory the steps of all pictures that share it may hold together; when
// a new step exceeds it, the oldest steps of any of them go first.
class TUndoBudget {
 public:
  explicit TUndoBudget(std::uint64_t limit) : limit_(limit) {}
  TUndoBudget(const TUndoBudget&) = delete;
  TUndoBudget& operator=(const TUndoBudget&) = delete;

  std::uint64_t Limit() const { return limit_; }
  void SetLimit(std::uint64_t bytes);
  // The memory the steps hold now.
  std::uint64_t Used() const;

 private:
  friend class TUndoSteps;
  void Trim();

  std::uint64_t limit_;
  std::vector<TUndoSteps*> members_;
  std::uint64_t made_ = 0;
};

class TUndoSteps {
 public:
  explicit TUndoSteps(TUndoBudget& budget);
  ~TUndoSteps();
  TUndoSteps(const TUndoSteps&) = delete;
  TUndoSteps& operator=(const TUndoSteps&) = delete;

  // The memory this picture's steps hold, undo and redo.
  std::uint64_t Bytes() const { return bytes_; }

  // The picture's state: a number that every change, undo or redo moves to
  // another value, and that comes back when the picture does.
  std::uint64_t State() const { return state_; }
  // A change that cannot be undone: the steps are forgotten, the state moves.
  void Forget();
  // A change was made: it becomes the newest undo step and the redo steps
  // go. The oldest steps go while the budget is exceeded; a step larger than
  // the budget is not kept at all.
  void Push(TKeptPart part, const TPixelRect& window, std::string logged);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The newest undo step moves to the redo steps; the caller swaps its part
  // with the picture. Answers the step moved (valid until the next change).
  TUndoStep& Undo();
  TUndoStep& Redo();

 private:
  friend class TUndoBudget;
  // The step made first among this picture's, and dropping it.
  const TUndoStep* Oldest() const;
  void DropOldest();

  TUndoBudget& budget_;
  std::deque<TUndoStep> undo_, redo_;
  std::uint64_t bytes_ = 0;
  std::uint64_t state_ = 0, nextState_ = 1;
};
