#include "app/graventa.h"

#include <memory>
#include <utility>

#include "app/menu_greying.h"
#include "camera/camera_source.h"
#include "formats/formats.h"
#include "platform/profile.h"
#include "platform/simgrabber.h"
#include "resources/commands.h"
#include "process/bmprocess.h"
#include "process/progress_dialog.h"

namespace {
// The size a new or opened window asks for before it knows its image.
constexpr std::uint16_t kRequestedCols = 256;
constexpr std::uint16_t kRequestedRows = 255;
// The menu position the MDI client would fill with the window list: the
// plain "&Options" item, so no window list appears.
constexpr int kChildMenuPos = 8;

// Read at each start of Grab Video, so that a changed setting (or the
// driver's camera step) takes effect without a restart.
std::string CameraSetting() { return GetProfileString(kVideoSection, kCameraEntry, ""); }

// A status line text of Grab Video's source.
std::string VideoStatus(const std::string& source) {
  std::string text = "Grab Video: ";
  text += source;
  return text;
}

// File > Open starts at every image file the table reads, then offers each
// format alone.
TFileDialogRequest OpenRequest() {
  std::vector<std::string> filters = ImageFileFilters();
  const std::string all = filters.front();
  filters.erase(filters.begin());
  return {false, all, std::move(filters)};
}

}  // namespace

TMDIFileWindow::TMDIFileWindow(const std::string& title, const std::string& menu)
    : TMDIWindow(title, menu), OpenProgressFrom(TOpenStatus::kShowFrom) {}

const TResponseTable& TMDIFileWindow::Responses() {
  static const TResponseTable table{&TMDIWindow::Responses(), [] {
    std::vector<TResponseEntry> entries{
        Command(CM_MDIFILENEW, &TMDIFileWindow::NewFile),
        Command(CM_MDIFILEOPEN, &TMDIFileWindow::OpenFile),
        Command(CM_ABOUT, &TMDIFileWindow::About),
        Command(CM_EXIT, &TMDIFileWindow::Exit),
    };
    for (const TFrameOperation& row : FrameOperations())
      entries.push_back(Command(row.Id, &TMDIFileWindow::RunFrameOperation, row));
    return entries;
  }()};
  return table;
}

void TMDIFileWindow::SetupWindow() {
  TMDIWindow::SetupWindow();
  MenuItems(DISABLE);
}

void TMDIFileWindow::ChildAdded(TWindow&) { IncImages(); }

void TMDIFileWindow::ChildRemoved(TWindow&) { DecImages(); }

void TMDIFileWindow::NewFile() {
  auto window = std::make_unique<TBMProcess>(this, "NEW", kRequestedCols, kRequestedRows);
  if (window->OpenCancelled()) return;
  Application->MakeWindow(window.release());
}

void TMDIFileWindow::MenuOpening() {
  const auto* image = dynamic_cast<const TBitScrollWindow*>(ActiveChild());
  EnableMenuItem(CM_EDITUNDO, image && image->CanUndo());
  EnableMenuItem(CM_EDITREDO, image && image->CanRedo());
}

void TMDIFileWindow::OpenFile() {
  auto path = Application->ExecFileDialog(this, OpenRequest());
  if (!path) return;
  OpenPath(*path);
}

void TMDIFileWindow::OpenPath(const std::string& path) {
  // A cancelled open makes no window: the half-read one goes with its pixels.
  std::unique_ptr<TBMProcess> window;
  {
    TOpenStatus progress(this, std::exchange(OpenStatus, nullptr), OpenProgressFrom);
    window = std::make_unique<TBMProcess>(this, path, kRequestedCols, kRequestedRows, &progress);
  }
  if (window->OpenCancelled()) return;
  Application->MakeWindow(window.release());
}

void TMDIFileWindow::FilesDropped(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) OpenPath(path);
}

void TMDIFileWindow::About() { Application->ExecDialog(new TDialog(this, "About")); }

void TMDIFileWindow::Exit() { CloseWindow(); }

void TMDIFileApp::InitMainWindow() {
  auto* frame = new TMDIFileWindow("Graventa", "Commands");
  frame->ChildMenuPos = kChildMenuPos;
  MainWindow = frame;
}

void TMDIFileApp::InitInstance() {
  TApplication::InitInstance();
  if (Status != 0) return;
  auto accelerators = LoadAccelerators("FileCommands");
  if (!accelerators) {
    Status = -1;
    return;
  }
  MainWindow->InstallAccelerators(*accelerators);

  auto notice = [this](const std::string& source, bool fellBack) {
    const std::string text = VideoStatus(source);
    if (MainWindow) MainWindow->ShowStatus(text, 0);
    if (fellBack && OnVideoFallBack) OnVideoFallBack(text);
  };
  SimulatedGrabber().SetSource(std::make_unique<TCameraSource>(CameraSetting, notice));
  MainWindow->ShowStatus(VideoStatus(DescribeVideoSource(CameraSetting())), 0);
}

TMDIFileApp::~TMDIFileApp() { SimulatedGrabber().SetSource(nullptr); }
