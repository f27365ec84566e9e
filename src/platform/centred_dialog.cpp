/*
 * Places each dialog as the last step of its setup, over the nearest ancestor with a usable frame
 * or, failing that, over the screen.
 */
#include "platform/centred_dialog.h"

TRect ParentWindowRect(TWindowsObject* parent) {
  for (TWindowsObject* p = parent; p; p = p->Parent()) {
    if (auto* w = dynamic_cast<TWindow*>(p); w && w->Impl()) {
      const TRect r = WindowFrameRect(*w);
      // A frame without width gives nothing to centre on.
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
