#pragma once
// The progress dialog of long commands: a title, the total, a label and the
// number of the row or column at work, and a "cancel" button. Its updates let
// waiting events through, so the program stays alive while a command runs.
#include <string>

#include "platform/dialog.h"
#include "resources/dialog_ids.h"
#include "window/bscrolw.h"

class TStatus : public TDialog {
 public:
  TStatus(TWindowsObject* parent, const std::string& resourceName);

  // Shows the dialog with its title (control 101) and takes the focus.
  void BeginStatus(const std::string& title);
  // Lets waiting events through (repaints, moves, the cancel command).
  virtual void Update();
  // Update, then the total (102), the label (103) or the current number (104).
  void Update1(const std::string& text);
  void Update2(const std::string& text);
  void Update3(const std::string& text);
  // The cancel command (button or Esc) only notes the wish; the dialog stays.
  void Cancel() override;
  bool Continue() const { return ContinueFlag; }

  bool ContinueFlag = true;
};

// The progress of opening a file: once a picture of at least ShowFrom bytes
// starts to be read, the progress dialog shows its rows, and its cancel stops
// the reading. The dialog goes with this object.
class TOpenStatus : public TOpenProgress {
 public:
  // Pictures from 16 MiB on take long enough to show their progress.
  static constexpr std::uint64_t kShowFrom = std::uint64_t{16} << 20;

  // The dialog is made over `parent`, unless `dialog` is given (a test's).
  explicit TOpenStatus(TWindowsObject* parent, TStatus* dialog = nullptr, std::uint64_t showFrom = kShowFrom);
  ~TOpenStatus() override;
  TOpenStatus(const TOpenStatus&) = delete;
  TOpenStatus& operator=(const TOpenStatus&) = delete;

  bool Row(std::int32_t row, std::int32_t rows, std::uint64_t bytes) override;

 private:
  TWindowsObject* parent_;
  TStatus* dialog_;
  std::uint64_t showFrom_;
  bool shown_ = false;
};
