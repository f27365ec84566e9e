// The "&Pal Modify" menu: commands that recolour the picture through its
// display palette without touching a pixel or the DIB colour table, the
// copies between the two, and the colour adjustment window.
#include <algorithm>

#include "process/paladj.h"
#include "resources/commands.h"

using kernels::PaletteRule;

const std::vector<TPaletteCommand>& TBMProcess::PaletteCommands() {
  static const std::vector<TPaletteCommand> rows{
      {CM_GRAYPALETTE, PaletteRule::Grey},      {CM_RAINBOWPALETTE, PaletteRule::Rainbow},
      {CM_GREENPALETTE, PaletteRule::Green},    {CM_BRPALETTE, PaletteRule::Brighten},
      {CM_DMPALETTE, PaletteRule::Dim},         {CM_NEGPALETTE, PaletteRule::Negative},
  };
  return rows;
}

std::span<PALETTEENTRY> TBMProcess::DisplayEntries() { return EditPicture().Display.palPalEntry; }

void TBMProcess::RunPaletteCommand(const TPaletteCommand& command) {
  RunAsOneStep(TChangeScope::Colours, [&] {
    kernels::RewritePalette(DisplayEntries(), command.Rule);
    RealizeDisplayPalette();
  });
}

// A 24-bit image has no colour table: update and restore leave it alone. The
// monochrome image of the 16-level dither has its own two colours.
void TBMProcess::UpdatePalette() {
  TBitmapInfo& info = EditPicture().Info;
  if (info.bmiColors.empty()) return;
  std::span<PALETTEENTRY> entries = DisplayEntries();
  for (std::size_t i = 0; i < entries.size() && i < info.bmiColors.size(); ++i) {
    PALETTEENTRY& e = entries[i];
    RGBQUAD& q = info.bmiColors[i];
    q.rgbRed = e.peRed;
    q.rgbGreen = e.peGreen;
    q.rgbBlue = e.peBlue;
    e.peFlags = PC_NOCOLLAPSE;
  }
  RealizeDisplayPalette();
}

void TBMProcess::RestorePalette() {
  TPicture& picture = EditPicture();
  if (picture.Info.bmiColors.empty()) return;
  picture.DisplayFromTable(picture.PaletteSize());
  RealizeDisplayPalette();
}

void TBMProcess::PalAdjust() {
  // The picture is drawn without its palette while the window is open.
  DropPaletteHandle();
  Application->MakeWindow(new PalAdjWindow(this, "Palette Adjust"));
}

void TBMProcess::AdjustDisplayColours(std::int16_t red, std::int16_t green, std::int16_t blue) {
  RunAsOneStep(TChangeScope::Colours, [&] {
    kernels::AdjustPalette(DisplayEntries(), red, green, blue);
    RealizeDisplayPalette();
  });
}

// ---------------------------------------------------------------------------
// The adjustment window.

PalAdjWindow::PalAdjWindow(TBMProcess* parent, const std::string& title) : TWindow(parent, title), window_(parent) {
  Attr.Popup = true;
  Attr.X = 20;
  Attr.Y = 20;
  Attr.W = 400;
  Attr.H = 150;
  SBRed = new TScrollBar(this, ID_SBRED, 130, 20, 220, 10, true);
  RedStat = new TStatic(this, ID_REDSTAT, "   ", 360, 15, 50, 17);
  RedText = new TStatic(this, ID_REDTEXT, "red change", 10, 15, 120, 25);
  SBGreen = new TScrollBar(this, ID_SBGREEN, 130, 45, 220, 10, true);
  GreenStat = new TStatic(this, ID_REDSTAT, "   ", 360, 40, 40, 17);
  GreenText = new TStatic(this, ID_GREENTEXT, "green change", 10, 40, 120, 25);
  SBBlue = new TScrollBar(this, ID_SBBLUE, 130, 70, 220, 10, true);
  BlueStat = new TStatic(this, ID_REDSTAT, "   ", 360, 65, 30, 17);
  BlueText = new TStatic(this, ID_BLUETEXT, "blue change", 10, 65, 120, 25);
  new TButton(this, ID_OKBTN, "Set colors", 150, 100, 90, 20, false);
}

const TResponseTable& PalAdjWindow::Responses() {
  static const TResponseTable table{&TWindow::Responses(), {
      Command(ID_SBRED, &PalAdjWindow::HandleSBRedMsg),
      Command(ID_SBGREEN, &PalAdjWindow::HandleSBGreenMsg),
      Command(ID_SBBLUE, &PalAdjWindow::HandleSBBlueMsg),
      Command(ID_OKBTN, &PalAdjWindow::OK),
  }};
  return table;
}

void PalAdjWindow::SetupWindow() {
  TWindow::SetupWindow();
  for (TScrollBar* bar : {SBRed, SBGreen, SBBlue}) bar->SetRange(-255, 255);
  for (TStatic* number : {RedStat, GreenStat, BlueStat}) number->SetText(FormatInt(0, 3));
}

void PalAdjWindow::Show(TScrollBar* bar, TStatic* number, std::int16_t& change) {
  const int position = bar->GetPosition();
  number->SetText(FormatInt(position, 3));
  change = static_cast<std::int16_t>(position);
}

void PalAdjWindow::HandleSBRedMsg() { Show(SBRed, RedStat, RedChange); }
void PalAdjWindow::HandleSBGreenMsg() { Show(SBGreen, GreenStat, GreenChange); }
void PalAdjWindow::HandleSBBlueMsg() { Show(SBBlue, BlueStat, BlueChange); }

void PalAdjWindow::OK() {
  // The colours change on this click, not on the menu command that opened
  // the window: the click is what a recipe records.
  Application->RunRecorded(Application->MainWindow->MenuText(CM_PALADJUST),
                           {std::to_string(RedChange), std::to_string(GreenChange), std::to_string(BlueChange)},
                           [&] { window_->AdjustDisplayColours(RedChange, GreenChange, BlueChange); });
  CloseWindow();
}
