#pragma once
// The options window of an image window: the mouse tool and the print scale,
// chosen with radio buttons; each choice takes effect at once.
#include <string>

#include "platform/controls.h"
#include "platform/window.h"
#include "resources/dialog_ids.h"

// What a drag or a click of the left button does in the image window.
enum class TMouseTool { None, Zoom, Cutting, Pasting, Windowing };

class TOptionWindow : public TWindow {
 public:
  // Shows and sets the mouse tool and the print scale (1 none, 2 screen,
  // 3 maximize) of `parent`, which outlives its popups.
  TOptionWindow(TWindow* parent, const std::string& title, TMouseTool& tool, int& printScale);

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
  TMouseTool& tool_;
  int& printScale_;
};
