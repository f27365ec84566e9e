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

TXpandDlg::TXpandDlg(TBMProcess* parent, const std::string& resourceName)
    : TDialog(parent, resourceName), window_(parent) {}

void TXpandDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, FormatInt(window_->MinLevel, 5));
  SetItemText(ID_ED2, FormatInt(window_->MaxLevel, 5));
}

void TXpandDlg::Ok() {
  // An empty box keeps its level; text that is no number gives 0.
  if (auto v = BoxInteger(*this, ID_ED1)) window_->MinLevel = static_cast<std::uint8_t>(*v);
  if (auto v = BoxInteger(*this, ID_ED2)) window_->MaxLevel = static_cast<std::uint8_t>(*v);
  CloseDialog(IDOK);
}

// ---------------------------------------------------------------------------

TZoomDlg::TZoomDlg(TBMProcess* parent, const std::string& resourceName)
    : TDialog(parent, resourceName), window_(parent) {}

void TZoomDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, FormatReal(window_->HorzScale, 5, 2));
  SetItemText(ID_ED2, FormatReal(window_->VertScale, 5, 2));
  CheckButton(ID_CHKBOX1, window_->Interpolate);
}

void TZoomDlg::Ok() {
  // An empty box keeps its factor; text that is no number gives 0.0.
  if (auto v = BoxReal(*this, ID_ED1)) window_->HorzScale = RoundToReal(*v);
  if (auto v = BoxReal(*this, ID_ED2)) window_->VertScale = RoundToReal(*v);
  window_->Interpolate = IsChecked(ID_CHKBOX1);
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

THighPassDlg::THighPassDlg(TBMProcess* parent, const std::string& resourceName)
    : TRadioChoiceDlg(parent, resourceName, parent->HighPass_Method, {ID_RAD1, ID_RAD2, ID_RAD3}) {}

TLowPassDlg::TLowPassDlg(TBMProcess* parent, const std::string& resourceName)
    : TRadioChoiceDlg(parent, resourceName, parent->LowPass_Method, {ID_RAD1, ID_RAD2, ID_RAD3}) {}

TDipDlg::TDipDlg(TBMProcess* parent, const std::string& resourceName)
    : TRadioChoiceDlg(parent, resourceName, parent->Dip_Method, {ID_RAD1, ID_RAD2, ID_RAD3}) {}

TEmbossDlg::TEmbossDlg(TBMProcess* parent, const std::string& resourceName)
    : TRadioChoiceDlg(parent, resourceName, parent->Emboss_Method,
                      {ID_RAD1, ID_RAD2, ID_RAD3, ID_RAD4, ID_RAD5, ID_RAD6, ID_RAD7, ID_RAD8}) {}

// ---------------------------------------------------------------------------

THistoryDlg::THistoryDlg(TBMProcess* parent, const std::string& resourceName)
    : TDialog(parent, resourceName), window_(parent) {}

void THistoryDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, window_->ProcessHistory);
  SetReadOnly(ID_ED1);
}
