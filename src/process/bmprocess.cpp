/*
 * Connects the image window's menu commands to the code that runs them, and carries the steps
 * those commands share. Responses turns the rows of five command tables into entries that lead to
 * one runner per table. The runners shown here check the image with Accepts where needed, then
 * pass the work to RunAsOneStep with the row's change scope, or call it directly when the scope is
 * Nothing. Apply and ApplyWithProgress wrap the pixel work itself, redraw and log it. The progress
 * dialog is held in progress_, from BeginProgress through the StepProgress calls to EndProgress.
 */
#include "process/bmprocess.h"

#include "resources/commands.h"
#include "process/progress_dialog.h"
#include "platform/timer.h"

TBMProcess::TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                       TOpenProgress* progress)
    : TBitScrollWindow(parent, name, cols, rows, progress) {}

TBMProcess::TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                       TBlankImage blank)
    : TBitScrollWindow(parent, name, cols, rows, blank) {}

// Both calls clean up work that may still be under way when the window goes; EndProgress does
// nothing when no dialog is open.
TBMProcess::~TBMProcess() {
  EndProgress();
  EndLiveVideo();
}

// The third column makes RunMethodCommand call Accepts first; the fourth is the scope handed to
// RunAsOneStep, where Nothing means the method runs without a step around it. A new row also
// reaches the response table, which is built from this list.
const std::vector<TMethodCommand>& TBMProcess::MethodCommands() {
  using W = TBMProcess;
  using S = TChangeScope;
  static const std::vector<TMethodCommand> rows{
      {CM_XPANDGRAY, &W::MatrixXpandGray, true, S::Window},
      {CM_PIXELATE, &W::MatrixPixelate, true, S::Window},
      {CM_ZOOM, &W::MatrixZoom, true, S::Whole},
      {CM_VERTMIRROR, &W::MatrixVertMirror, true, S::Whole},
      {CM_HORZMIRROR, &W::MatrixHorzMirror, true, S::Whole},
      {CM_ROTATE, &W::MatrixRotate, true, S::Whole},
      {CM_TRANSLATE, &W::MatrixTranslate, true, S::Whole},
      {CM_SHEAR, &W::MatrixShear, true, S::Whole},
      {CM_CUTOUT, &W::CutOutRectangle, true, S::Whole},
      // The rubber band is drawn over any picture.
      {CM_SHOWRECT, &W::ShowRectangle, false, S::Nothing},
      {CM_DITHDIFF, &W::MatrixDithDiff, true, S::Whole},
      {CM_DITH16, &W::MatrixDith16, true, S::Whole},
      {CM_FFT, &W::MatrixFFT, true, S::Whole},
      // Each block reaches past the processing window.
      {CM_HISTLOCAL, &W::MatrixHistLocal, true, S::Whole},
      {CM_HISTO, &W::MatrixHistogram, true, S::Nothing},
      {CM_SHOWHISTORY, &W::ShowHistory, false, S::Nothing},
      {CM_UPDATEPALETTE, &W::UpdatePalette, false, S::Colours},
      {CM_RESTOREPALETTE, &W::RestorePalette, false, S::Colours},
      // Each change the adjustment window makes is a step of its own.
      {CM_PALADJUST, &W::PalAdjust, false, S::Nothing},
      {CM_EXPORTFILE, &W::ExportFile, true, S::Nothing},
      // A 24-bit picture takes imported bytes as they are.
      {CM_IMPORTFILE, &W::ImportFile, false, S::Whole},
      // The capture, when the live picture ends, is a step of its own.
      {CM_GRAB, &W::CMGrabVideo, true, S::Nothing},
  };
  return rows;
}

// Built once, on the first call, and chained to the base window's table. The tables it reads are
// function-local statics or come from like accessors, so a command is added by adding a row there.
const TResponseTable& TBMProcess::Responses() {
  static const TResponseTable table{&TBitScrollWindow::Responses(), [] {
    std::vector<TResponseEntry> entries;
    for (const TMethodCommand& row : MethodCommands())
      entries.push_back(Command(row.Id, &TBMProcess::RunMethodCommand, row));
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
  // The depth is tested first, so a 24-bit picture gets the message about decomposing it.
  if (BitCount() > 8) {
    ErrorMessage("24 bit image, decompose to 3 X 8 bit images first");
    return false;
  }
  if (Picture().Dithered) {
    ErrorMessage("This image is a 16-level dither now: it has no grey levels left to process");
    return false;
  }
  return HasPixels();
}

void TBMProcess::RunMethodCommand(const TMethodCommand& command) {
  if (command.NeedsBytes && !Accepts()) return;
  if (command.Changes == TChangeScope::Nothing) (this->*command.Run)();
  else RunAsOneStep(command.Changes, [&] { (this->*command.Run)(); });
}

// The prompt comes before RunAsOneStep, so cancelling it leaves the picture and the history
// untouched and starts no step.
void TBMProcess::RunPointCommand(const TPointCommand& command) {
  if (!Accepts()) return;
  std::uint8_t answer = 0;
  if (command.Caption) {
    const std::optional<std::uint8_t> typed = AskByte(command.Caption, command.Prompt);
    if (!typed) return;
    answer = *typed;
  }
  RunAsOneStep(command.Changes, [&] { Apply(command.HistoryName, [&] { return command.Kernel(*this, answer); }); });
}

// The inner block ends the hourglass before the picture is redrawn. A false answer from the work
// skips the redraw but not the log line.
void TBMProcess::Apply(const std::string& historyName, const std::function<bool()>& work) {
  bool changed;
  {
    TWaitCursor wait;
    changed = work();
  }
  if (changed) ShowPicture();
  Log(historyName);
}

// The dialog is closed before the outcome is examined, so it is gone when an error box opens. Work
// that stopped is undone by PutBack before its message appears; an empty message, as from
// TWorkEnd::Stopped(), shows no box.
void TBMProcess::ApplyWithProgress(const std::string& historyName, const TProgressTitle& progress,
                                   const std::function<TWorkEnd(const kernels::RowProgress&)>& work) {
  TWorkEnd end;
  {
    TWaitCursor wait;
    BeginProgress(progress);
    end = work([this](std::int32_t current) { return StepProgress(current); });
    EndProgress();
  }
  if (!end.Done) {
    PutBack();
    if (!end.Message.empty()) ErrorMessage(end.Message);
    return;
  }
  ShowPicture();
  Log(historyName);
}

void TBMProcess::ErrorMessage(const std::string& text) {
  Application->MessageBox(this, text, "Error", MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------
// Prompts, tables and the history.

std::optional<std::uint8_t> TBMProcess::AskByte(const std::string& caption, const std::string& prompt) {
  std::string typed;
  const int result = Application->ExecDialog(new TByteDlg(this, caption, prompt, typed, 21));
  // A refused OK leaves its text in the buffer; only an accepted one counts.
  if (result != IDOK) return std::nullopt;
  return static_cast<std::uint8_t>(ParseInteger(typed).value_or(0));  // checked by the prompt's OK
}

bool TBMProcess::LookupTable(const LUTType& table) { return kernels::LookupTable(Pixels(), ProcessingRect(), table); }

void TBMProcess::ShowHistory() { Application->ExecDialog(new THistoryDlg(this, "ShowHistory", History())); }

// ---------------------------------------------------------------------------
// The progress dialog.

void TBMProcess::BeginProgress(const TProgressTitle& progress) {
  // A dialog already set, for instance by SetProgressDialog, is used instead of a new one. If none
  // can be made, the command goes on without it.
  if (!progress_) progress_ = static_cast<TStatus*>(Application->MakeWindow(new TStatus(this, "STATUS")));
  if (!progress_) return;
  progress_->BeginStatus(progress.Title);
  progress_->Update1(FormatInt(progress.Total, 5) + progress.Unit);
  progress_->Update2(progress.Label);
}

bool TBMProcess::StepProgress(std::int32_t current) {
  // Without a dialog nobody can cancel, so the work is told to continue.
  if (!progress_) return true;
  progress_->Update3(FormatInt(current, 5));
  return progress_->Continue();
}

// Deletes the dialog, including one handed over through SetProgressDialog, which must therefore
// come from new. Clearing the pointer lets the next BeginProgress make a fresh one and turns a
// second call into a no-op.
void TBMProcess::EndProgress() {
  if (!progress_) return;
  progress_->CloseWindow();
  delete progress_;
  progress_ = nullptr;
}
