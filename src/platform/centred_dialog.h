#pragma once
// Dialogs centred over their parent window.
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/dialog_numbers.h"

// The frame rectangle (screen pixels) of a window object, for centring over it.
TRect ParentWindowRect(TWindowsObject* parent);

class TCenteredDialog : public TDialog {
 public:
  using TDialog::TDialog;
  void SetupWindow() override;
};

class TCenteredInputDialog : public TInputDialog {
 public:
  using TInputDialog::TInputDialog;
  void SetupWindow() override;
};
