// The frame's operations on several image windows: picking the windows,
// combining two into a third element by element, copying a colour table,
// splitting and joining colour planes, and the animation.
#include <algorithm>
#include <map>

#include "app/graventa.h"
#include "kernels/window_kernels.h"
#include "process/bmprocess.h"
#include "resources/commands.h"

// ---------------------------------------------------------------------------
// Picking a window.

TChildDlg::TChildDlg(TMDIFileWindow* parent, const std::string& resourceName, const std::string& prompt)
    : TDialog(parent, resourceName), Buffer(prompt), frame_(parent) {}

void TChildDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_CHILDPROMPT, Buffer);
  for (int i = 0; i <= frame_->ChildCount; ++i) AddListItem(ID_LISTBOX, frame_->InLines[i]);
  // The active window is chosen unless the user picks another, so Enter
  // confirms it.
  SelectListItem(ID_LISTBOX, frame_->ActiveLine);
}

void TChildDlg::Ok() {
  frame_->ChildNumSel = static_cast<std::int16_t>(ListSelection(ID_LISTBOX));
  TDialog::Ok();
}

int TMDIFileWindow::GetChildSel(const std::string& prompt) {
  // Every image window is listed, however many there are.
  InLines.clear();
  ActiveLine = -1;
  for (TWindow* child : Children())
    if (auto* image = dynamic_cast<TBMProcess*>(child)) {
      image->UpdateCaption();
      if (child == ActiveChild()) ActiveLine = static_cast<std::int16_t>(InLines.size());
      InLines.push_back(image->CaptionText());
    }
  // Equal captions get a number after them, in list order.
  std::map<std::string, int> count, seen;
  for (const std::string& line : InLines) ++count[line];
  for (std::string& line : InLines)
    if (count[line] > 1) {
      const int k = ++seen[line];
      line += " #" + std::to_string(k);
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
  Application->NotePicked(*window);
  if (window->IsBusy()) {
    Application->MessageBox(this, "\"" + window->CaptionText() + "\" is busy with a command: try again when it ends",
                            "Graventa", MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  return window;
}

// ---------------------------------------------------------------------------
// Two windows into a third.

const std::vector<TFrameOperation>& TMDIFileWindow::FrameOperations() {
  using F = TMDIFileWindow;
  using kernels::BmpOp;
  auto combine = [](BmpOp op) { return [op](F& frame) { frame.BmpOpBmp(op); }; };
  static const std::vector<TFrameOperation> rows{
      {CM_ADDCHILDREN, combine(BmpOp::Add)},         {CM_SUBCHILDREN, combine(BmpOp::Sub)},
      {CM_MULCHILDREN, combine(BmpOp::Mul)},         {CM_DIVCHILDREN, combine(BmpOp::Div)},
      {CM_ANDCHILDREN, combine(BmpOp::And)},         {CM_ORCHILDREN, combine(BmpOp::Or)},
      {CM_XORCHILDREN, combine(BmpOp::Xor)},         {CM_MINCHILDREN, combine(BmpOp::Min)},
      {CM_MAXCHILDREN, combine(BmpOp::Max)},         {CM_AVECHILDREN, combine(BmpOp::Ave)},
      {CM_COMPARECHILDREN, combine(BmpOp::Compare)}, {CM_MASKCHILDREN, combine(BmpOp::Mask)},
      {CM_OVERLAYCHILDREN, combine(BmpOp::Overlay)}, {CM_COPYPALETTE, &F::CopyPalette},
      {CM_DECOMP24, &F::Decomp24},                   {CM_COMB24, &F::Comb24},
      {CM_YIQ2RGB, &F::YIQ2RGB},                     {CM_ANIMATE, &F::Animate},
  };
  return rows;
}

void TMDIFileWindow::RunFrameOperation(const TFrameOperation& operation) { operation.Run(*this); }

// The matrices' bytes as they are: processing windows, palettes and bit
// depths play no part, and no history is written.
void TMDIFileWindow::BmpOpBmp(kernels::BmpOp op) {
  TBMProcess* first = ChooseWindow("First input");
  if (!first) return;
  TBMProcess* second = ChooseWindow("Second input");
  if (!second) return;
  TBMProcess* output = ChooseWindow("Output");
  if (!output) return;
  output->ChangePicture([&](TPicture& out) {
    return kernels::BmpOpBmp(first->Picture().Pixels, second->Picture().Pixels, out.Pixels, op);
  });
}

void TMDIFileWindow::CopyPalette() {
  TBMProcess* source = ChooseWindow("Source");
  if (!source) return;
  TBMProcess* destination = ChooseWindow("Destination");
  if (!destination) return;
  const std::vector<RGBQUAD> colours = source->Picture().Info.bmiColors;
  // A window without a colour table neither gives nor takes entries.
  destination->RunAsOneStep(TChangeScope::Colours, [&] {
    destination->ChangePicture([&](TPicture& picture) {
      const int size = picture.PaletteSize();
      kernels::CopyColourTable(colours, picture.Info.bmiColors,
                               std::min<int>(size, static_cast<int>(picture.Info.bmiColors.size())));
      picture.DisplayFromTable(size);
      return true;
    });
  });
  destination->RealizeDisplayPalette();
}

// ---------------------------------------------------------------------------
// Colour planes: the new windows are blank images whatever their names, and
// the progress shows on the reference window.

namespace {

TBMProcess* MakeBlankWindow(TMDIFileWindow* frame, const std::string& name, std::uint16_t cols, std::uint16_t rows) {
  return static_cast<TBMProcess*>(Application->MakeWindow(new TBMProcess(frame, name, cols, rows, BlankImage)));
}

// Runs `work` with the hourglass and the reference window's progress dialog;
// false when the dialog was cancelled and the work stopped.
template <typename Work>
bool WithProgress(TBMProcess& reference, const std::string& title, Work work) {
  TWaitCursor wait;
  bool cancelled = false;
  reference.BeginProgress({title, reference.Picture().Pixels.MaxRows, " rows", "Current row"});
  work([&](std::int32_t row) {
    cancelled = cancelled || !reference.StepProgress(row);
    return !cancelled;
  });
  reference.EndProgress();
  return !cancelled;
}

// A cancelled command leaves no trace: the windows it made go, unasked.
void CloseMadeWindows(std::initializer_list<TBMProcess*> windows) {
  for (TBMProcess* window : windows) delete window;
}

}  // namespace

void TMDIFileWindow::Decomp24() {
  TBMProcess* source = ChooseWindow("24 bit source");
  if (!source) return;
  const auto width = static_cast<std::uint16_t>(DibRowBytes(source->PixelWidth(), 8));
  const std::uint16_t height = source->PixelHeight();
  TBMProcess* red = MakeBlankWindow(this, "Red", width, height);
  TBMProcess* green = MakeBlankWindow(this, "Green", width, height);
  TBMProcess* blue = MakeBlankWindow(this, "Blue", width, height);
  if (!red || !green || !blue) return;
  // Each plane is shown whether the split went through or not, unless it
  // was cancelled.
  bool finished = true;
  red->ChangePicture([&](TPicture& r) {
    return green->ChangePicture([&](TPicture& g) {
      return blue->ChangePicture([&](TPicture& b) {
        finished = WithProgress(*red, "Decomp24", [&](const kernels::RowProgress& step) {
          return kernels::Decomp24(source->Picture().Pixels, r.Pixels, g.Pixels, b.Pixels, step);
        });
        return true;
      });
    });
  });
  if (!finished) CloseMadeWindows({red, green, blue});
}

void TMDIFileWindow::Comb24() {
  TBMProcess* red = ChooseWindow("Red component");
  if (!red) return;
  TBMProcess* green = ChooseWindow("Green component");
  if (!green) return;
  TBMProcess* blue = ChooseWindow("Blue component");
  if (!blue) return;
  const std::uint32_t bytes = 3u * red->PixelWidth();
  if (bytes > 0xFFFF) {
    Application->MessageBox(this, "The joined image would be more than 65535 bytes wide", "Graventa",
                            MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  TBMProcess* joined = MakeBlankWindow(this, "RGB24bit", static_cast<std::uint16_t>(bytes), red->PixelHeight());
  if (!joined) return;
  // A 24-bit header of the red plane's width without a colour table; the
  // grey palette is what the display realizes, and the window's width stays
  // the row's byte count.
  bool finished = true;
  joined->ChangePicture([&](TPicture& rgb) {
    BITMAPINFOHEADER& header = rgb.Info.bmiHeader;
    header = BITMAPINFOHEADER{};
    header.biWidth = red->PixelWidth();
    header.biHeight = rgb.Height;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<std::uint32_t>(DibRowBytes(red->PixelWidth(), 24) * rgb.Height);
    rgb.Info.bmiColors.clear();
    finished = WithProgress(*red, "Comb24", [&](const kernels::RowProgress& step) {
      return kernels::Comb24(red->Picture().Pixels, green->Picture().Pixels, blue->Picture().Pixels, rgb.Pixels,
                             step);
    });
    return true;
  });
  if (!finished) CloseMadeWindows({joined});
}

void TMDIFileWindow::YIQ2RGB() {
  TBMProcess* y = ChooseWindow("Y component");
  if (!y) return;
  TBMProcess* i = ChooseWindow("I component");
  if (!i) return;
  TBMProcess* q = ChooseWindow("Q component");
  if (!q) return;
  TBMProcess* colour = MakeBlankWindow(this, "YIQ", y->PixelWidth(), y->PixelHeight());
  if (!colour) return;
  // The picture takes the Y window's colours.
  bool finished = true;
  colour->ChangePicture([&](TPicture& rgb) {
    kernels::CopyColourTable(y->Picture().Info.bmiColors, rgb.Info.bmiColors, rgb.PaletteSize());
    rgb.DisplayFromTable(rgb.PaletteSize());
    finished = WithProgress(*y, "YIQ2RGB", [&](const kernels::RowProgress& step) {
      return kernels::YIQToRGB(y->Picture().Pixels, i->Picture().Pixels, q->Picture().Pixels, rgb.Pixels,
                               rgb.Info.bmiColors, rgb.PaletteSize(), step);
    });
    return true;
  });
  if (!finished) {
    CloseMadeWindows({colour});
    return;
  }
  colour->RealizeDisplayPalette();
}

void TMDIFileWindow::Animate() {
  TBMProcess* source = ChooseWindow("Source");
  if (!source) return;
  TBMProcess* destination = ChooseWindow("Destination");
  if (!destination) return;
  source->StartAnimation(*destination);
}
