#pragma once
// The options window of an image window: the mouse tool and the print scale,
// chosen with radio buttons; each choice takes effect at once.
#include <string>

#include "platform/controls.h"
#include "resources/dialog_ids.h"
#include "window/bscrolw.h"

class TOptionWindow : public TWindow {
 public:
  TOptionWindow(TBitScrollWindow* parent, const std::string& title);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  // Checks the buttons of the parent's tool and print scale.
  void SetupWindow() override;
  // A mouse-tool button was clicked: the parent takes its tool.
  void HandleGroup1Msg();
  // A print-scale button was clicked: the parent takes its scale.
  void HandleGroup2Msg();
  void OK();

  TRadioButton *Rad1, *Rad2, *Rad3, *Rad4, *Rad5, *Rad6, *Rad7;
  TRadioButton* Rad8 = nullptr;  // never made
  TGroupBox *Group1, *Group2;

 private:
  TBitScrollWindow* window_;
};
