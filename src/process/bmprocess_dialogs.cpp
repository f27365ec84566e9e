// The byte prompt and the parameter dialogs of the processing commands.
#include "process/bmprocess.h"

#include "platform/runtime.h"

// The base call runs first and its result is not used: whether the dialog may close rests on
// Buffer alone. Typing 256 or a word keeps it open.
bool TByteDlg::CanClose() {
  TCenteredInputDialog::CanClose();
  return CheckedInteger(this, Buffer, "The value", 0, 255).has_value();
}

// ---------------------------------------------------------------------------

TXpandDlg::TXpandDlg(TWindowsObject* parent, const std::string& resourceName, TCommandChoices& choices)
    : TDialog(parent, resourceName), choices_(choices) {}

// The boxes open with the levels last confirmed, because choices_ refers to the window's own
// choices, which MatrixXpandGray reads after IDOK.
void TXpandDlg::SetupWindow() {
  TDialog::SetupWindow();
  SetItemText(ID_ED1, FormatInt(choices_.MinLevel, 5));
  SetItemText(ID_ED2, FormatInt(choices_.MaxLevel, 5));
}

void TXpandDlg::Ok() {
  // An empty box keeps its level; anything but a level is refused.
  const TBoxNumber<std::int32_t> low = BoxInteger(*this, ID_ED1, "The lowest level", 0, 255);
  // Returning without CloseDialog keeps the dialog open for a correction.
  if (low.Refused) return;
  const TBoxNumber<std::int32_t> high = BoxInteger(*this, ID_ED2, "The highest level", 0, 255);
  if (high.Refused) return;
  // Nothing is stored until both boxes have passed: 10 and 300 leave both levels as they were. The
  // 0..255 check makes the narrowing to a byte lossless.
  if (low.Value) choices_.MinLevel = static_cast<std::uint8_t>(*low.Value);
  if (high.Value) choices_.MaxLevel = static_cast<std::uint8_t>(*high.Value);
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
  // An empty box keeps its factor; anything but a factor a picture's side
  // can be zoomed by is refused (0 leaves no pixel, and so changes nothing).
  constexpr Real kLargest = 65535;
  // Zero passes the check here; MatrixZoom then gets no pixels from the kernel and leaves the
  // picture alone.
  const TBoxNumber<Real> across = BoxReal(*this, ID_ED1, "The horizontal factor", 0, kLargest);
  if (across.Refused) return;
  const TBoxNumber<Real> down = BoxReal(*this, ID_ED2, "The vertical factor", 0, kLargest);
  if (down.Refused) return;
  // As in TXpandDlg, both factors are checked before either is kept, and the check box follows
  // them, so a refused factor changes none of the three.
  if (across.Value) choices_.HorzScale = RoundToReal(*across.Value);
  if (down.Value) choices_.VertScale = RoundToReal(*down.Value);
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
      // The kept number is the button's place in buttons_ counted from 1, so the third button
      // stores 3. With none checked, field_ keeps its earlier value, which may be 0.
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
  // Nothing here copies the box back to history_, so typing is blocked.
  SetReadOnly(ID_ED1);
}
