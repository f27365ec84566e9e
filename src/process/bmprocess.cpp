#include "process/bmprocess.h"

#include "app/commands.h"
#include "process/mystatus.h"

TBMProcess::TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows)
    : TBitScrollWindow(parent, name, cols, rows) {}

TBMProcess::~TBMProcess() { EndProgress(); }

const TResponseTable& TBMProcess::Responses() {
  static const TResponseTable table{&TBitScrollWindow::Responses(), {
      Command(CM_FILLCONST, &TBMProcess::MatrixFill),
      Command(CM_BIAS, &TBMProcess::MatrixBias),
      Command(CM_SCALE, &TBMProcess::MatrixScale),
      Command(CM_CMIN, &TBMProcess::MatrixCMin),
      Command(CM_CMAX, &TBMProcess::MatrixCMax),
      Command(CM_INVERT, &TBMProcess::MatrixInvert),
      Command(CM_THRESHOLD, &TBMProcess::MatrixThreshold),
      Command(CM_KODALITH, &TBMProcess::MatrixKodalith),
      Command(CM_BITPLANE, &TBMProcess::MatrixBitPlane),
      Command(CM_NBITS, &TBMProcess::MatrixNBits),
      Command(CM_XPANDGRAY, &TBMProcess::MatrixXpandGray),
      Command(CM_GRAYMAP, &TBMProcess::MatrixGrayMap),
      Command(CM_LOG, &TBMProcess::MatrixLogarithm),
      Command(CM_STRHIST, &TBMProcess::MatrixStrHist),
      Command(CM_HISTEQUAL, &TBMProcess::MatrixHistEqual),
      Command(CM_HISTLOCAL, &TBMProcess::MatrixHistLocal),
      Command(CM_HISTO, &TBMProcess::MatrixHistogram),
      Command(CM_SHOWHISTORY, &TBMProcess::ShowHistory),
  }};
  return table;
}

// ---------------------------------------------------------------------------
// The command sequence.

bool TBMProcess::Accepts() {
  if (BitmapInfo.bmiHeader.biBitCount > 8) {
    ErrorMessage("24 bit image, decompose to 3 X 8 bit images first");
    return false;
  }
  return BitmapArray.HasBlock();
}

std::uint8_t TBMProcess::AskByte(const std::string& caption, const std::string& prompt) {
  PromptStr1 = caption;
  PromptStr2 = prompt;
  return GetUserByte(PromptStr1, PromptStr2);
}

void TBMProcess::Apply(const std::string& historyName, const std::function<bool()>& work) {
  Application->SetCursor(TCursor::HourGlass);
  const bool changed = work();
  Application->RestoreCursor();
  if (changed) {
    BmpCreate();
    AdjustScroller();
  }
  Log(historyName);
}

void TBMProcess::Log(const std::string& historyName) { ProcessHistory += historyName + "\r\n"; }

void TBMProcess::ByteCommand(const std::string& caption, const std::string& prompt,
                             const std::string& historyName,
                             const std::function<bool(std::uint8_t)>& operation) {
  if (!Accepts()) return;
  const std::uint8_t v = AskByte(caption, prompt);
  Apply(historyName, [&] { return operation(v); });
}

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
  return kernels::LookupTable(BitmapArray, FirstCol, FirstRow, LastCol, LastRow, table);
}

void TBMProcess::ShowHistory() { Application->ExecDialog(new THistoryDlg(this, "ShowHistory")); }

// ---------------------------------------------------------------------------
// The progress dialog.

void TBMProcess::BeginProgress(const std::string& title, std::int32_t total, const std::string& unit,
                               const std::string& label) {
  Buffer = FormatInt(total, 5) + unit;
  if (!StatusDialog) StatusDialog = static_cast<TStatus*>(Application->MakeWindow(new TStatus(this, "STATUS")));
  if (!StatusDialog) return;
  StatusDialog->BeginStatus(title);
  StatusDialog->Update1(Buffer);
  StatusDialog->Update2(label);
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
