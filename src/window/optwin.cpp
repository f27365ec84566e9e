/*
 * Builds a popup with two groups of radio buttons that edit two variables belonging to someone
 * else, held by reference. SetupWindow checks the buttons that match their current values. After
 * that a click reaches the handler of its group, which looks for the checked button and writes its
 * value straight through the reference. No copy is kept, so both variables must outlive the
 * window.
 */
#include "window/optwin.h"

#include <utility>

TOptionWindow::TOptionWindow(TWindow* parent, const std::string& title, TMouseTool& tool, int& printScale)
    : TWindow(parent, title), tool_(tool), printScale_(printScale) {
  Attr.Popup = true;
  Attr.X = 100;
  Attr.Y = 100;
  // Wide enough for the "Print scale" box, which reaches column 350.
  Attr.W = 360;
  Attr.H = 200;
  Group1 = new TGroupBox(this, ID_GROUP1, "Mouse", 0, 0, 150, 135);
  Rad1 = new TRadioButton(this, ID_RAD1, "Zoom", 10, 20, 85, 24, Group1);
  Rad2 = new TRadioButton(this, ID_RAD2, "Cutting", 10, 45, 85, 24, Group1);
  Rad3 = new TRadioButton(this, ID_RAD3, "Pasting", 10, 70, 85, 24, Group1);
  Rad4 = new TRadioButton(this, ID_RAD4, "Windowing", 10, 95, 120, 24, Group1);
  Group2 = new TGroupBox(this, ID_GROUP2, "Print scale", 150, 0, 200, 135);
  Rad5 = new TRadioButton(this, ID_RAD5, "None", 160, 20, 85, 24, Group2);
  Rad6 = new TRadioButton(this, ID_RAD6, "Screen", 160, 45, 85, 24, Group2);
  Rad7 = new TRadioButton(this, ID_RAD7, "Maximize", 160, 70, 95, 24, Group2);
  new TButton(this, ID_OKBTN, "OK", 235, 150, 40, 24, false);
}

const TResponseTable& TOptionWindow::Responses() {
  static const TResponseTable table{&TWindow::Responses(), {
      Command(ID_GROUP1, &TOptionWindow::HandleGroup1Msg),
      Command(ID_GROUP2, &TOptionWindow::HandleGroup2Msg),
      Command(ID_OKBTN, &TOptionWindow::OK),
  }};
  return table;
}

// With TMouseTool::None no mouse button is checked, and a print scale outside 1 to 3 likewise
// leaves its group blank.
void TOptionWindow::SetupWindow() {
  TWindow::SetupWindow();
  if (tool_ == TMouseTool::Zoom) Rad1->Check();
  if (tool_ == TMouseTool::Cutting) Rad2->Check();
  if (tool_ == TMouseTool::Pasting) Rad3->Check();
  if (tool_ == TMouseTool::Windowing) Rad4->Check();
  if (printScale_ == 1) Rad5->Check();
  if (printScale_ == 2) Rad6->Check();
  if (printScale_ == 3) Rad7->Check();
}

// The message tells only that something in the group was clicked, so the buttons themselves are
// asked; if none is checked, the tool stays as it was.
void TOptionWindow::HandleGroup1Msg() {
  const std::pair<const TRadioButton*, TMouseTool> buttons[] = {
      {Rad1, TMouseTool::Zoom}, {Rad2, TMouseTool::Cutting}, {Rad3, TMouseTool::Pasting}, {Rad4, TMouseTool::Windowing}};
  for (const auto& [button, tool] : buttons) {
    if (!button->GetCheck()) continue;
    tool_ = tool;
    return;
  }
}

void TOptionWindow::HandleGroup2Msg() {
  if (Rad5->GetCheck()) printScale_ = 1;
  else if (Rad6->GetCheck()) printScale_ = 2;
  else if (Rad7->GetCheck()) printScale_ = 3;
}

// Nothing is left to store, as the group handlers have already written each choice; closing the
// window does not take a choice back.
void TOptionWindow::OK() { CloseWindow(); }
