#include "process/bmprocess.h"

TBMProcess::TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows)
    : TBitScrollWindow(parent, name, cols, rows) {}

const TResponseTable& TBMProcess::Responses() {
  static const TResponseTable table{&TBitScrollWindow::Responses(), {}};
  return table;
}
