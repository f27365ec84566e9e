#pragma once
// The colour adjustment window of an image window: three scroll bars that
// choose offsets of -255..255 for the red, green and blue of every display
// palette entry, the numbers beside them, and "Set colors", which applies the
// offsets and closes the window. Modeless; built in code.
#include <string>

#include "platform/controls.h"
#include "resources/dialog_ids.h"
#include "process/bmprocess.h"

class PalAdjWindow : public TWindow {
 public:
  PalAdjWindow(TBMProcess* parent, const std::string& title);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  // The controls' set-up: each scroll bar -255..255 at 0, each number 0.
  void SetupWindow() override;
  // A scroll bar moved: its number shows the position, which becomes the
  // offset of its colour.
  void HandleSBRedMsg();
  void HandleSBGreenMsg();
  void HandleSBBlueMsg();
  // "Set colors": the offsets go into the display palette; the window closes.
  void OK();

  // --- fields, in declaration order ---
  TScrollBar *SBRed, *SBGreen, *SBBlue;
  // The colour offsets, -255..255, as the scroll bars last showed them.
  std::int16_t RedChange = 0, GreenChange = 0, BlueChange = 0;
  TStatic *RedStat, *GreenStat, *BlueStat;
  TStatic *RedText, *GreenText, *BlueText;

 private:
  void Show(TScrollBar* bar, TStatic* number, std::int16_t& change);
  TBMProcess* window_;
};
