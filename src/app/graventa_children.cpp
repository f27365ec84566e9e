// The frame's operations on several image windows: picking the windows,
// combining two into a third element by element, copying a colour table,
// splitting and joining colour planes, and the animation.
#include <algorithm>

#include "app/graventa.h"
#include "kernels/window_kernels.h"
#include "process/bmprocess.h"

// ---------------------------------------------------------------------------
// Picking a window.

TChildDlg::TChildDlg(TMDIFileWindow* parent, const std::string& resourceName, const std::string& prompt)
    : TDialog(parent, resourceName), Buffer(prompt), frame_(parent) {}

void TChildDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_CHILDPROMPT, Buffer);
  for (int i = 0; i <= frame_->ChildCount; ++i) AddListItem(ID_LISTBOX, frame_->InLines[i]);
}

void TChildDlg::Ok() {
  frame_->ChildNumSel = static_cast<std::int16_t>(ListSelection(ID_LISTBOX));
  TDialog::Ok();
}

int TMDIFileWindow::GetChildSel(const std::string& prompt) {
  // Every image window is listed, however many there are.
  InLines.clear();
  for (TWindow* child : Children())
    if (auto* image = dynamic_cast<TBMProcess*>(child)) {
      image->UpdateCaption();
      InLines.push_back(image->CaptionBuffer);
    }
  ChildCount = static_cast<std::int16_t>(InLines.size() - 1);
  ChildNumSel = -1;
  if (Application->ExecDialog(new TChildDlg(this, "ChildDlg", prompt)) != IDOK) return -1;
  return ChildNumSel;
}

TBMProcess* TMDIFileWindow::ChooseWindow(const std::string& prompt) {
  const int chosen = GetChildSel(prompt);
  if (chosen < 0) return nullptr;
  // The window in the list's place, not the first of its caption: two
  // windows may show the same caption.
  std::vector<TBMProcess*> images;
  for (TWindow* child : Children())
    if (auto* image = dynamic_cast<TBMProcess*>(child)) images.push_back(image);
  if (chosen >= static_cast<int>(images.size())) return nullptr;
  TBMProcess* window = images[static_cast<std::size_t>(chosen)];
  if (window->IsBusy()) {
    Application->MessageBox(this, "\"" + window->CaptionBuffer + "\" is busy with a command: try again when it ends",
                            "Graventa", MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  return window;
}

// ---------------------------------------------------------------------------
// Two windows into a third.

void TMDIFileWindow::AddChildren() { BmpOpBmp(1); }
void TMDIFileWindow::SubChildren() { BmpOpBmp(2); }
void TMDIFileWindow::MulChildren() { BmpOpBmp(3); }
void TMDIFileWindow::DivChildren() { BmpOpBmp(4); }
void TMDIFileWindow::AndChildren() { BmpOpBmp(5); }
void TMDIFileWindow::OrChildren() { BmpOpBmp(6); }
void TMDIFileWindow::XorChildren() { BmpOpBmp(7); }
void TMDIFileWindow::MinChildren() { BmpOpBmp(8); }
void TMDIFileWindow::MaxChildren() { BmpOpBmp(9); }
void TMDIFileWindow::AveChildren() { BmpOpBmp(10); }
void TMDIFileWindow::CompareChildren() { BmpOpBmp(11); }
void TMDIFileWindow::MaskChildren() { BmpOpBmp(12); }
void TMDIFileWindow::OverlayChildren() { BmpOpBmp(13); }

// The matrices' bytes as they are: processing windows, palettes and bit
// depths play no part, and no history is written.
void TMDIFileWindow::BmpOpBmp(int op) {
  TBMProcess* first = ChooseWindow("First input");
  if (!first) return;
  TBMProcess* second = ChooseWindow("Second input");
  if (!second) return;
  TBMProcess* output = ChooseWindow("Output");
  if (!output) return;
  if (!kernels::BmpOpBmp(first->BitmapArray, second->BitmapArray, output->BitmapArray, static_cast<kernels::BmpOp>(op)))
    return;
  output->BmpCreate();
  output->AdjustScroller();
}

void TMDIFileWindow::CopyPalette() {
  TBMProcess* source = ChooseWindow("Source");
  if (!source) return;
  TBMProcess* destination = ChooseWindow("Destination");
  if (!destination) return;
  // A window without a colour table neither gives nor takes entries.
  kernels::CopyColourTable(source->BitmapInfo.bmiColors, destination->BitmapInfo.bmiColors,
                           std::min<int>(destination->PalSize, static_cast<int>(destination->BitmapInfo.bmiColors.size())));
  destination->CopyDIBPalette(destination->BitmapInfo, destination->PalSize);
  destination->BmpCreate();
  destination->AdjustScroller();
}

// ---------------------------------------------------------------------------
// Colour planes: the new windows are blank images whatever their names, and
// the progress shows on the reference window.

namespace {

TBMProcess* MakeBlankWindow(TMDIFileWindow* frame, const std::string& name, std::uint16_t cols, std::uint16_t rows) {
  return static_cast<TBMProcess*>(Application->MakeWindow(new TBMProcess(frame, name, cols, rows, BlankImage)));
}

// Runs `work` with the hourglass and the reference window's progress dialog.
template <typename Work>
bool WithProgress(TBMProcess& reference, const std::string& title, Work work) {
  TWaitCursor wait;
  reference.BeginProgress({title, reference.BitmapArray.MaxRows, " rows", "Current row"});
  const bool done = work([&reference](std::int32_t row) {
    reference.StepProgress(row);
    return true;
  });
  reference.EndProgress();
  return done;
}

void ShowNewImage(TBMProcess* window) {
  window->BmpCreate();
  window->AdjustScroller();
}

}  // namespace

void TMDIFileWindow::Decomp24() {
  TBMProcess* source = ChooseWindow("24 bit source");
  if (!source) return;
  const auto width = static_cast<std::uint16_t>(DibRowBytes(source->PixelWidth, 8));
  TBMProcess* red = MakeBlankWindow(this, "Red", width, source->PixelHeight);
  TBMProcess* green = MakeBlankWindow(this, "Green", width, source->PixelHeight);
  TBMProcess* blue = MakeBlankWindow(this, "Blue", width, source->PixelHeight);
  if (!red || !green || !blue) return;
  WithProgress(*red, "Decomp24", [&](const kernels::RowProgress& step) {
    return kernels::Decomp24(source->BitmapArray, red->BitmapArray, green->BitmapArray, blue->BitmapArray, step);
  });
  for (TBMProcess* plane : {red, green, blue}) ShowNewImage(plane);
}

void TMDIFileWindow::Comb24() {
  TBMProcess* red = ChooseWindow("Red component");
  if (!red) return;
  TBMProcess* green = ChooseWindow("Green component");
  if (!green) return;
  TBMProcess* blue = ChooseWindow("Blue component");
  if (!blue) return;
  const std::uint32_t bytes = 3u * red->PixelWidth;
  if (bytes > 0xFFFF) {
    Application->MessageBox(this, "The joined image would be more than 65535 bytes wide", "Graventa",
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  TBMProcess* joined = MakeBlankWindow(this, "RGB24bit", static_cast<std::uint16_t>(bytes), red->PixelHeight);
  if (!joined) return;
  // A 24-bit header of the red plane's width without a colour table; the
  // grey palette is what the display realizes, and the window's width stays
  // the row's byte count.
  BITMAPINFOHEADER& header = joined->BitmapInfo.bmiHeader;
  header = BITMAPINFOHEADER{};
  header.biWidth = red->PixelWidth;
  header.biHeight = joined->PixelHeight;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<std::uint32_t>(DibRowBytes(red->PixelWidth, 24) * joined->PixelHeight);
  joined->BitmapInfo.bmiColors.clear();
  WithProgress(*red, "Comb24", [&](const kernels::RowProgress& step) {
    return kernels::Comb24(red->BitmapArray, green->BitmapArray, blue->BitmapArray, joined->BitmapArray, step);
  });
  ShowNewImage(joined);
}

void TMDIFileWindow::YIQ2RGB() {
  TBMProcess* y = ChooseWindow("Y component");
  if (!y) return;
  TBMProcess* i = ChooseWindow("I component");
  if (!i) return;
  TBMProcess* q = ChooseWindow("Q component");
  if (!q) return;
  TBMProcess* colour = MakeBlankWindow(this, "YIQ", y->PixelWidth, y->PixelHeight);
  if (!colour) return;
  // The picture takes the Y window's colours.
  kernels::CopyColourTable(y->BitmapInfo.bmiColors, colour->BitmapInfo.bmiColors, colour->PalSize);
  colour->CopyDIBPalette(colour->BitmapInfo, colour->PalSize);
  WithProgress(*y, "YIQ2RGB", [&](const kernels::RowProgress& step) {
    return kernels::YIQToRGB(y->BitmapArray, i->BitmapArray, q->BitmapArray, colour->BitmapArray,
                             colour->BitmapInfo.bmiColors, colour->PalSize, step);
  });
  ShowNewImage(colour);
}

void TMDIFileWindow::Animate() {
  TBMProcess* source = ChooseWindow("Source");
  if (!source) return;
  TBMProcess* destination = ChooseWindow("Destination");
  if (!destination) return;
  source->StartAnimation(*destination);
}
