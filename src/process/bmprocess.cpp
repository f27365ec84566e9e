#include "process/bmprocess.h"

#include "resources/commands.h"
#include "process/mystatus.h"
#include "platform/timer.h"

TBMProcess::TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                       TOpenProgress* progress)
    : TBitScrollWindow(parent, name, cols, rows, progress) {}

TBMProcess::TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                       TBlankImage blank)
    : TBitScrollWindow(parent, name, cols, rows, blank) {}

TBMProcess::~TBMProcess() {
  EndProgress();
  EndLiveVideo();
}

const TResponseTable& TBMProcess::Responses() {
  static const TResponseTable table{&TBitScrollWindow::Responses(), [] {
    std::vector<TResponseEntry> entries{
        Command(CM_XPANDGRAY, &TBMProcess::MatrixXpandGray),
        Command(CM_PIXELATE, &TBMProcess::MatrixPixelate),
        Command(CM_ZOOM, &TBMProcess::MatrixZoom),
        Command(CM_VERTMIRROR, &TBMProcess::MatrixVertMirror),
        Command(CM_HORZMIRROR, &TBMProcess::MatrixHorzMirror),
        Command(CM_ROTATE, &TBMProcess::MatrixRotate),
        Command(CM_TRANSLATE, &TBMProcess::MatrixTranslate),
        Command(CM_SHEAR, &TBMProcess::MatrixShear),
        Command(CM_CUTOUT, &TBMProcess::CutOutRectangle),
        Command(CM_SHOWRECT, &TBMProcess::ShowRectangle),
        Command(CM_DITHDIFF, &TBMProcess::MatrixDithDiff),
        Command(CM_DITH16, &TBMProcess::MatrixDith16),
        Command(CM_FFT, &TBMProcess::MatrixFFT),
        Command(CM_HISTLOCAL, &TBMProcess::MatrixHistLocal),
        Command(CM_HISTO, &TBMProcess::MatrixHistogram),
        Command(CM_SHOWHISTORY, &TBMProcess::ShowHistory),
        Command(CM_UPDATEPALETTE, &TBMProcess::UpdatePalette),
        Command(CM_RESTOREPALETTE, &TBMProcess::RestorePalette),
        Command(CM_PALADJUST, &TBMProcess::PalAdjust),
        Command(CM_EXPORTFILE, &TBMProcess::ExportFile),
        Command(CM_IMPORTFILE, &TBMProcess::ImportFile),
        Command(CM_GRAB, &TBMProcess::CMGrabVideo),
    };
    for (const TPointCommand& row : PointCommands()) entries.push_back(Command(row.Id, &TBMProcess::RunPointCommand, row));
    for (const TFilterCommand& row : FilterCommands()) entries.push_back(Command(row.Id, &TBMProcess::RunFilterCommand, row));
    for (const TPaletteCommand& row : PaletteCommands())
      entries.push_back(Command(row.Id, &TBMProcess::RunPaletteCommand, row));
    for (const TColourCommand& row : ColourCommands())
      entries.push_back(Command(row.Id, &TBMProcess::RunColourCommand, row));
    return entries;
  }()};
  return table;
}

// ---------------------------------------------------------------------------
// The command sequence.

bool TBMProcess::Accepts() {
  if (BitmapInfo.bmiHeader.biBitCount > 8) {
    ErrorMessage("24 bit image, decompose to 3 X 8 bit images first");
    return false;
  }
  // After the 16-level dither the window holds bits, no 8-bit pixels.
  if (Bitmap_Mono) {
    ErrorMessage("This image is a 16-level dither now: it has no grey levels left to process");
    return false;
  }
  return BitmapArray.HasBlock();
}

std::uint8_t TBMProcess::AskByte(const std::string& caption, const std::string& prompt) {
  PromptStr1 = caption;
  PromptStr2 = prompt;
  return GetUserByte(PromptStr1, PromptStr2);
}

void TBMProcess::RunPointCommand(const TPointCommand& command) {
  if (!Accepts()) return;
  const std::uint8_t answer = command.Caption ? AskByte(command.Caption, command.Prompt) : 0;
  Apply(command.HistoryName, [&] { return command.Kernel(*this, answer); });
}

void TBMProcess::Apply(const std::string& historyName, const std::function<bool()>& work) {
  bool changed;
  {
    TWaitCursor wait;
    changed = work();
  }
  if (changed) {
    BmpCreate();
    AdjustScroller();
  }
  Log(historyName);
}

void TBMProcess::ApplyWithProgress(const std::string& historyName, const TProgressTitle& progress,
                                   const std::function<TWorkEnd(const kernels::RowProgress&)>& work) {
  TWorkEnd end;
  {
    TWaitCursor wait;
    BeginProgress(progress);
    end = work([this](std::int32_t current) {
      StepProgress(current);
      return true;
    });
    EndProgress();
  }
  if (!end.Done) {
    if (!end.Message.empty()) ErrorMessage(end.Message);
    return;
  }
  BmpCreate();
  AdjustScroller();
  Log(historyName);
}

void TBMProcess::Log(const std::string& historyName) { ProcessHistory += historyName + "\r\n"; }

void TBMProcess::ErrorMessage(const std::string& text) {
  Application->MessageBox(this, text, "Error", MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------
// Prompts, tables and the history.

std::uint8_t TBMProcess::GetUserByte(const std::string& caption, const std::string& prompt) {
  ValBuffer.clear();
  const int result = Application->ExecDialog(new TByteDlg(this, caption, prompt, ValBuffer, 21));
  // A refused OK leaves its text in the buffer; only an accepted one counts.
  if (result != IDOK) return 0;
  return static_cast<std::uint8_t>(ParseInteger(ValBuffer).value_or(0));
}

bool TBMProcess::LookupTable(const LUTType& table) {
  return kernels::LookupTable(BitmapArray, ProcessingRect(), table);
}

void TBMProcess::ShowHistory() { Application->ExecDialog(new THistoryDlg(this, "ShowHistory")); }

// ---------------------------------------------------------------------------
// The progress dialog.

void TBMProcess::BeginProgress(const TProgressTitle& progress) {
  Buffer = FormatInt(progress.Total, 5) + progress.Unit;
  if (!StatusDialog) StatusDialog = static_cast<TStatus*>(Application->MakeWindow(new TStatus(this, "STATUS")));
  if (!StatusDialog) return;
  StatusDialog->BeginStatus(progress.Title);
  StatusDialog->Update1(Buffer);
  StatusDialog->Update2(progress.Label);
}

void TBMProcess::StepProgress(std::int32_t current) {
  Buffer = FormatInt(current, 5);
  if (StatusDialog) StatusDialog->Update3(Buffer);
}

void TBMProcess::EndProgress() {
  if (!StatusDialog) return;
  StatusDialog->CloseWindow();
  delete StatusDialog;
  StatusDialog = nullptr;
}
