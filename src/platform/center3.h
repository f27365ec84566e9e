#pragma once
// Dialogs centred over their parent window.
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/runtime.h"

// What an edit box of a dialog holds as a number: at most ten characters are
// read; an empty box gives nothing, text that is no number gives 0.
std::optional<std::int32_t> BoxInteger(const TDialog& dialog, int id);
std::optional<Real> BoxReal(const TDialog& dialog, int id);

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
