#pragma once
// The application object and its frame window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernels/window_kernels.h"
#include "platform/application.h"
#include "resources/dialog_ids.h"

class TBMProcess;
class TStatus;

class TMDIFileWindow;

// An operation of the frame on several image windows, bound to its menu
// command: rows of one table (graventa_children.cpp).
struct TFrameOperation {
  unsigned Id;
  std::function<void(TMDIFileWindow&)> Run;
};

class TMDIFileWindow : public TMDIWindow {
 public:
  TMDIFileWindow(const std::string& title, const std::string& menu);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  void SetupWindow() override;
  // Every child of the frame is an image window: they keep the image count.
  void ChildAdded(TWindow& child) override;
  void ChildRemoved(TWindow& child) override;
  void NewFile();
  // Undo and Redo are greyed while the active image has nothing to take back
  // or make again.
  void MenuOpening() override;
  void OpenFile();
  // Opens the file in a new image window, as File > Open does after its dialog.
  void OpenPath(const std::string& path);
  // Dropped files open each in its own window.
  void FilesDropped(const std::vector<std::string>& paths) override;
  void About();
  void Exit();

  // Operations on several windows: the thirteen "BM && BM" operations, the
  // palette copy, the colour planes and the animation, one row each.
  static const std::vector<TFrameOperation>& FrameOperations();
  void RunFrameOperation(const TFrameOperation& operation);
  void BmpOpBmp(kernels::BmpOp op);
  void CopyPalette();
  void Decomp24();
  void Comb24();
  void YIQ2RGB();
  void Animate();

  // Runs the selection dialog with the prompt over the captions of every
  // image window; answers the index chosen, -1 when none was.
  virtual int GetChildSel(const std::string& prompt);
  // The window the user picks for the prompt, or nullptr: a cancelled or
  // empty choice, or a window busy with a command of its own (said so).
  TBMProcess* ChooseWindow(const std::string& prompt);

  // The progress dialog the next open shows, if it shows one (a test sets
  // its own), and the picture size from which an open shows it.
  TStatus* OpenStatus = nullptr;
  std::uint64_t OpenProgressFrom;

  // Captions of the image windows, in creation order, for the selection
  // dialog (equal captions told apart by " #1", " #2", ...), the index of
  // the last one filled, of the active window's and of the one chosen.
  std::vector<std::string> InLines;
  std::int16_t ChildCount = -1;
  std::int16_t ActiveLine = -1;
  std::int16_t ChildNumSel = 0;
};

// "Active Children": the prompt and the list of captions, the active
// window's selected; OK (or Enter, or a double click) stores the selected
// entry's index in the frame's ChildNumSel (-1 when none is).
class TChildDlg : public TDialog {
 public:
  TChildDlg(TMDIFileWindow* parent, const std::string& resourceName, const std::string& prompt);
  void SetupWindow() override;
  void Ok() override;

  std::string Buffer;

 private:
  TMDIFileWindow* frame_;
};

// The settings entry that names the camera behind the frame grabber: a
// device path, "none" for the test picture, or (missing or empty) the first
// camera found.
inline constexpr const char* kVideoSection = "Video";
inline constexpr const char* kCameraEntry = "Camera";

class TMDIFileApp : public TApplication {
 public:
  explicit TMDIFileApp(const std::string& name) : TApplication(name) {}
  ~TMDIFileApp() override;
  void InitMainWindow() override;
  // Loads the accelerators and puts the camera the settings choose behind
  // the frame grabber's board; the status line says what Grab Video shows.
  void InitInstance() override;

  // Called, besides the status line, when Grab Video falls back from the
  // camera to the test picture, with the status line's text.
  std::function<void(const std::string&)> OnVideoFallBack;
};
