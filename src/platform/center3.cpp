/*
 * Reads numbers from the edit boxes of dialogs and centres dialogs over their nearest ancestor
 * window that has a frame.
 */
#include "platform/center3.h"

namespace {
constexpr int kBoxChars = 10;
}  // namespace

// An empty box answers nothing, while text that does not parse answers 0, so a caller can tell a
// blank from an entry.
std::optional<std::int32_t> BoxInteger(const TDialog& dialog, int id) {
  const std::string text = dialog.GetItemText(id, kBoxChars);
  if (text.empty()) return std::nullopt;
  return ParseInteger(text).value_or(0);
}

std::optional<Real> BoxReal(const TDialog& dialog, int id) {
  const std::string text = dialog.GetItemText(id, kBoxChars);
  if (text.empty()) return std::nullopt;
  return ParseReal(text).value_or(0.0L);
}

TRect ParentWindowRect(TWindowsObject* parent) {
  for (TWindowsObject* p = parent; p; p = p->Parent()) {
    if (auto* w = dynamic_cast<TWindow*>(p); w && w->Impl()) {
      const TRect r = WindowFrameRect(*w);
      // A window not yet created has an empty frame, so the search goes on to its parent.
      if (r.Width() > 0) return r;
    }
    if (auto* m = dynamic_cast<TMDIWindow*>(p)) return WindowFrameRect(*m);
  }
  return ScreenRect();
}

void TCenteredDialog::SetupWindow() {
  TDialog::SetupWindow();
  CenterPopup(*this, ParentWindowRect(Parent()));
}

void TCenteredInputDialog::SetupWindow() {
  TInputDialog::SetupWindow();
  CenterPopup(*this, ParentWindowRect(Parent()));
}
