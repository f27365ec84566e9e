/*
 * Shows a command's progress in a dialog and carries the user's cancel back to it. Each text
 * update pumps messages first, so a waiting cancel can clear ContinueFlag before Row returns it.
 * TOpenStatus makes its dialog only when a large enough picture reports a row.
 */
#include "process/progress_dialog.h"

#include "platform/application.h"
#include "platform/runtime.h"

TStatus::TStatus(TWindowsObject* parent, const std::string& resourceName) : TDialog(parent, resourceName) {}

void TStatus::BeginStatus(const std::string& title) {
  SetItemText(ID_STATUSTITLE, title);
  Show();
  ContinueFlag = true;
}

void TStatus::Update() { Application->PumpMessages(); }

void TStatus::Update1(const std::string& text) {
  Update();
  SetItemText(ID_STATUSTOTAL, text);
}

void TStatus::Update2(const std::string& text) {
  Update();
  SetItemText(ID_STATUSLABEL, text);
}

void TStatus::Update3(const std::string& text) {
  Update();
  SetItemText(ID_STATUSCURRENT, text);
}

void TStatus::Cancel() { ContinueFlag = false; }

TOpenStatus::TOpenStatus(TWindowsObject* parent, TStatus* dialog, std::uint64_t showFrom)
    : parent_(parent), dialog_(dialog), showFrom_(showFrom) {}

// Deletes the dialog in either case, so one passed to the constructor must come from new and
// belongs to this object.
TOpenStatus::~TOpenStatus() {
  if (!dialog_) return;
  dialog_->CloseWindow();
  delete dialog_;
}

bool TOpenStatus::Row(std::int32_t row, std::int32_t rows, std::uint64_t bytes) {
  if (bytes < showFrom_) return true;
  if (!shown_) {
    if (!dialog_) dialog_ = static_cast<TStatus*>(Application->MakeWindow(new TStatus(parent_, "STATUS")));
    // Without a dialog the reading simply goes on, and the next row tries again because shown_ is
    // still false.
    if (!dialog_) return true;
    shown_ = true;
    dialog_->BeginStatus("Open");
    dialog_->Update1(FormatInt(rows, 5) + " rows");
    dialog_->Update2("Current row");
  }
  dialog_->Update3(FormatInt(row + 1, 5));
  return dialog_->Continue();
}
