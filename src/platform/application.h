#pragma once
// The application: the run loop, making windows, running dialogs, message
// boxes, file dialogs and cursors. Every modal interaction passes through
// here, so a scripted user can answer it in place of a person.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/window.h"

class TApplication;
// The one application object of the program.
extern TApplication* Application;

struct TMessageBoxRecord {
  std::string Text;
  std::string Caption;
  unsigned Style = 0;
};

// What a dialog looked like when it was answered, and what became of it.
struct TDialogRecord {
  std::string Resource;
  std::string Caption;
  std::vector<std::pair<int, std::string>> Texts;  // every control's text (its first 4096 characters), by id
  std::vector<int> Checked;                         // ids of checked buttons
  int Result = 0;
  bool StayedOpen = false;  // the answer's OK was refused; the run was cancelled
};

// One menu command as the user gave it, in the words of graventa-batch's
// `run` step that redoes it: the menu text, then every answer given to its
// dialogs, in the order they were asked.
struct TCommandRecord {
  struct Answer {
    std::string Text;
    // The window an answer picked from a list of windows (nullptr: none):
    // a recipe names it by its role, not by its caption.
    const TWindowsObject* Picked = nullptr;
  };
  std::string MenuText;
  std::vector<Answer> Answers;
};

// Answers modal interactions in place of a person.
class TScriptedUser {
 public:
  virtual ~TScriptedUser() = default;
  // Acts on the dialog's controls and presses its buttons, as a person would.
  // If the dialog is still open afterwards, its run ends as cancelled.
  virtual void AnswerDialog(TDialog& dialog) = 0;
  virtual int AnswerMessageBox(const TMessageBoxRecord& box) { (void)box; return IDOK; }
  // The chosen path, or nothing to cancel.
  virtual std::optional<std::string> AnswerFileDialog(const TFileDialogRequest& request) = 0;
};

// A scripted user made of one step per interaction, taken in order. A dialog
// with no step left is confirmed with OK as it stands; a file dialog with no
// step left is cancelled.
class TScriptedSteps : public TScriptedUser {
 public:
  using DialogStep = std::function<void(TDialog&)>;

  TScriptedSteps& Dialog(DialogStep step);
  // Types the texts into the edit boxes with these ids, then presses OK.
  TScriptedSteps& Type(std::vector<std::pair<int, std::string>> texts);
  // Types into edit box 101 and presses OK (the byte prompt).
  TScriptedSteps& Answer(const std::string& text);
  TScriptedSteps& Press(int buttonId);
  TScriptedSteps& File(std::optional<std::string> path);
  // Presses the button that answers `answer` (IDYES, IDNO, IDCANCEL, ...) in
  // the next message box; a box with no reply left gets IDOK.
  TScriptedSteps& Reply(int answer);

  void AnswerDialog(TDialog& dialog) override;
  std::optional<std::string> AnswerFileDialog(const TFileDialogRequest& request) override;
  int AnswerMessageBox(const TMessageBoxRecord& box) override;

 private:
  std::vector<DialogStep> dialogs_;
  std::vector<std::optional<std::string>> files_;
  std::vector<int> replies_;
  size_t nextDialog_ = 0, nextFile_ = 0, nextReply_ = 0;
};

struct TApplicationImpl;

class TApplication {
 public:
  explicit TApplication(std::string name);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Makes the main window and loads what the program needs; call once.
  void Start();
  // Runs the message loop until the main window closes; answers the status.
  int Run();
  virtual void InitMainWindow() = 0;
  virtual void InitInstance();

  // Creates the window (or modeless dialog), runs its SetupWindow and shows it.
  // Answers the object, or nullptr when it could not be created (it is deleted).
  TWindowsObject* MakeWindow(TWindowsObject* window);
  // Runs a dialog modally and deletes it; answers IDOK, IDCANCEL or -1.
  int ExecDialog(TDialog* dialog);
  // Runs a file dialog; answers the chosen path or nothing when cancelled.
  std::optional<std::string> ExecFileDialog(TWindowsObject* owner, const TFileDialogRequest& request);
  int MessageBox(TWindowsObject* owner, const std::string& text, const std::string& caption,
                 unsigned style);

  // Shows the wait cursor until the matching RestoreCursor.
  void SetCursor(TCursor cursor);
  void RestoreCursor();
  // Lets waiting events through (repaints, clicks); at most every ~20 ms.
  void PumpMessages();
  // Deletes the windows and dialogs closed since, which otherwise wait for
  // the run loop (which a program without one never reaches).
  void DeleteClosedWindows();
  // Sends a menu command: to the focused window first, its parents after.
  // The command is recorded (see RunRecorded) under its menu text.
  bool SendCommand(unsigned id);
  // Runs `work` as one command of the user's, named by its menu text with
  // the answers known beforehand; the answers of the dialogs it runs are
  // added to them. A command inside another is part of that one.
  template <typename Work>
  auto RunRecorded(const std::string& menuText, std::vector<std::string> answers, Work work) {
    const bool outermost = !recording_;
    if (outermost) {
      recording_ = std::make_shared<TCommandRecord>();
      recording_->MenuText = menuText;
      for (std::string& answer : answers) recording_->Answers.push_back({std::move(answer)});
    }
    struct End {
      std::shared_ptr<TCommandRecord>& recording;
      bool outermost;
      ~End() { if (outermost) recording.reset(); }
    } end{recording_, outermost};
    return work();
  }
  // The command at work, or nullptr between commands. Every window it
  // changes keeps it in its recipe.
  const std::shared_ptr<TCommandRecord>& Recording() const { return recording_; }
  // The last answer picked `window` from a list of windows.
  void NotePicked(const TWindowsObject& window);
  // A window busy with one command refused another: the frame's status line
  // says so.
  void CommandRefused(const TWindowsObject& window, unsigned running, unsigned refused);

  // The scripted user answers every modal interaction while installed.
  void SetScriptedUser(TScriptedUser* user) { scriptedUser_ = user; }
  TScriptedUser* ScriptedUser() const { return scriptedUser_; }
  // What was shown, oldest first: the latest 256 of each.
  std::vector<TMessageBoxRecord> MessageBoxes;
  std::vector<TDialogRecord> Dialogs;
  // A line for the run time's text output window (written to standard error).
  void WriteLine(const std::string& line);
  std::vector<std::string> OutputLines;
  // Called for every message box (for example to print it).
  std::function<void(const TMessageBoxRecord&)> OnMessageBox;

  // Whether closing a window whose picture changed asks to save it first (a
  // person is there); the headless driver never asks.
  bool AsksToSaveChanges = true;

  TMDIWindow* MainWindow = nullptr;
  const std::string& Name() const { return name_; }
  int Status = 0;

 private:
  // The file dialog, or the scripted user in its place.
  std::optional<std::string> AskFilePath(TWindowsObject* owner, const TFileDialogRequest& request);

  std::string name_;
  std::unique_ptr<TApplicationImpl> impl_;
  TScriptedUser* scriptedUser_ = nullptr;
  std::shared_ptr<TCommandRecord> recording_;
};

// Shows the hourglass for the life of the guard.
class TWaitCursor {
 public:
  TWaitCursor() { Application->SetCursor(TCursor::HourGlass); }
  ~TWaitCursor() { Application->RestoreCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Centres a popup over its parent's frame, or over the screen when it is
// larger than the parent either way.
void CenterPopup(TDialog& popup, const TRect& parentRect);
// The screen's size in pixels.
TRect ScreenRect();
// The outer rectangle of a window, in screen pixels (empty before Create).
TRect WindowFrameRect(const TWindow& window);
TRect WindowFrameRect(const TMDIWindow& window);
