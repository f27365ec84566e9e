#pragma once
// The image window with the commands that change its image.
#include "window/bscrolw.h"

class TBMProcess : public TBitScrollWindow {
 public:
  TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  // One line per command that changed the image, oldest first.
  std::string ProcessHistory;
};
