/*
 * Runs the status dialog of a long command: BeginStatus shows it, the numbered updates pump
 * waiting messages before setting their text, and a Cancel delivered by that pumping clears
 * ContinueFlag for the command to poll.
 */
#include "process/mystatus.h"

#include "platform/application.h"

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
