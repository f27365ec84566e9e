// The byte prompt and the parameter dialogs of the processing commands.
#include "process/bmprocess.h"

#include "platform/runtime.h"

bool TByteDlg::CanClose() {
  TCenteredInputDialog::CanClose();
  // Read as a 16-bit integer, as the byte prompt always has: 65536 is 0.
  const std::optional<std::int32_t> value = ParseInteger(Buffer);
  if (!value) return false;
  const auto narrowed = static_cast<std::int16_t>(*value);
  return narrowed >= 0 && narrowed <= 255;
}

// ---------------------------------------------------------------------------

TXpandDlg::TXpandDlg(TWindowsObject* parent, const std::string& resourceName, TCommandChoices& choices)
    : TDialog(parent, resourceName), choices_(choices) {}

void TXpandDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, FormatInt(choices_.MinLevel, 5));
  SetItemText(ID_ED2, FormatInt(choices_.MaxLevel, 5));
}

void TXpandDlg::Ok() {
  // An empty box keeps its level; text that is no number gives 0.
  if (auto v = BoxInteger(*this, ID_ED1)) choices_.MinLevel = static_cast<std::uint8_t>(*v);
  if (auto v = BoxInteger(*this, ID_ED2)) choices_.MaxLevel = static_cast<std::uint8_t>(*v);
  CloseDialog(IDOK);
}

// ---------------------------------------------------------------------------

TZoomDlg::TZoomDlg(TWindowsObject* parent, const std::string& resourceName, TCommandChoices& choices)
    : TDialog(parent, resourceName), choices_(choices) {}

void TZoomDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, FormatReal(choices_.HorzScale, 5, 2));
  SetItemText(ID_ED2, FormatReal(choices_.VertScale, 5, 2));
  CheckButton(ID_CHKBOX1, choices_.Interpolate);
}

void TZoomDlg::Ok() {
  // An empty box keeps its factor; text that is no number gives 0.0.
  if (auto v = BoxReal(*this, ID_ED1)) choices_.HorzScale = RoundToReal(*v);
  if (auto v = BoxReal(*this, ID_ED2)) choices_.VertScale = RoundToReal(*v);
  choices_.Interpolate = IsChecked(ID_CHKBOX1);
  CloseDialog(IDOK);
}

// ---------------------------------------------------------------------------

TRadioChoiceDlg::TRadioChoiceDlg(TWindowsObject* parent, const std::string& resourceName, std::int16_t& field,
                                 std::vector<int> buttons)
    : TDialog(parent, resourceName), field_(field), buttons_(std::move(buttons)) {}

void TRadioChoiceDlg::Ok() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (IsChecked(buttons_[i])) {
      field_ = static_cast<std::int16_t>(i + 1);
      break;
    }
  }
  CloseDialog(IDOK);
}

// ---------------------------------------------------------------------------

THistoryDlg::THistoryDlg(TWindowsObject* parent, const std::string& resourceName, const std::string& history)
    : TDialog(parent, resourceName), history_(history) {}

void THistoryDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, history_);
  SetReadOnly(ID_ED1);
}
