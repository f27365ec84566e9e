#include "app/graventa.h"

#include "app/bmputils.h"
#include "resources/commands.h"
#include "process/bmprocess.h"

namespace {
// The size a new or opened window asks for before it knows its image.
constexpr std::uint16_t kRequestedCols = 256;
constexpr std::uint16_t kRequestedRows = 255;
// The menu position the MDI client would fill with the window list: the
// plain "&Options" item, so no window list appears.
constexpr int kChildMenuPos = 7;
}  // namespace

TMDIFileWindow::TMDIFileWindow(const std::string& title, const std::string& menu) : TMDIWindow(title, menu) {}

const TResponseTable& TMDIFileWindow::Responses() {
  static const TResponseTable table{&TMDIWindow::Responses(), {
      Command(CM_MDIFILENEW, &TMDIFileWindow::NewFile),
      Command(CM_MDIFILEOPEN, &TMDIFileWindow::OpenFile),
      Command(CM_ABOUT, &TMDIFileWindow::About),
      Command(CM_EXIT, &TMDIFileWindow::Exit),
      Command(CM_ADDCHILDREN, &TMDIFileWindow::AddChildren),
      Command(CM_SUBCHILDREN, &TMDIFileWindow::SubChildren),
      Command(CM_MULCHILDREN, &TMDIFileWindow::MulChildren),
      Command(CM_DIVCHILDREN, &TMDIFileWindow::DivChildren),
      Command(CM_ANDCHILDREN, &TMDIFileWindow::AndChildren),
      Command(CM_ORCHILDREN, &TMDIFileWindow::OrChildren),
      Command(CM_XORCHILDREN, &TMDIFileWindow::XorChildren),
      Command(CM_MINCHILDREN, &TMDIFileWindow::MinChildren),
      Command(CM_MAXCHILDREN, &TMDIFileWindow::MaxChildren),
      Command(CM_AVECHILDREN, &TMDIFileWindow::AveChildren),
      Command(CM_COMPARECHILDREN, &TMDIFileWindow::CompareChildren),
      Command(CM_MASKCHILDREN, &TMDIFileWindow::MaskChildren),
      Command(CM_OVERLAYCHILDREN, &TMDIFileWindow::OverlayChildren),
      Command(CM_COPYPALETTE, &TMDIFileWindow::CopyPalette),
      Command(CM_DECOMP24, &TMDIFileWindow::Decomp24),
      Command(CM_COMB24, &TMDIFileWindow::Comb24),
      Command(CM_YIQ2RGB, &TMDIFileWindow::YIQ2RGB),
      Command(CM_ANIMATE, &TMDIFileWindow::Animate),
  }};
  return table;
}

void TMDIFileWindow::SetupWindow() {
  TMDIWindow::SetupWindow();
  MenuItems(DISABLE);
}

void TMDIFileWindow::ChildAdded(TWindow&) { IncImages(); }

void TMDIFileWindow::ChildRemoved(TWindow&) { DecImages(); }

void TMDIFileWindow::NewFile() {
  Application->MakeWindow(new TBMProcess(this, "NEW", kRequestedCols, kRequestedRows));
}

void TMDIFileWindow::OpenFile() {
  auto path = Application->ExecFileDialog(this, {false, "*.bmp"});
  if (!path) return;
  OpenPath(*path);
}

void TMDIFileWindow::OpenPath(const std::string& path) {
  Application->MakeWindow(new TBMProcess(this, path, kRequestedCols, kRequestedRows));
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
}
