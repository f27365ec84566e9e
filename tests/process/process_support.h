#pragma once
// Command-level tests of the processing commands: an application, a scripted
// user, and images whose pixels the tests set and read.
#include <cstdint>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "process/progress_dialog.h"

using ProcessTest = AppTest;

inline std::uint8_t Pixel(TBMProcess* w, std::int32_t c, std::int32_t r) {
  MatrixLock lock(w->Picture().Pixels);
  return w->Picture().Pixels.Get(c, r);
}

// All pixels, row by row.
inline std::vector<std::uint8_t> Pixels(TBMProcess* w) {
  MatrixLock lock(w->Picture().Pixels);
  std::vector<std::uint8_t> out;
  for (std::int32_t r = 0; r < w->Picture().Pixels.MaxRows; ++r)
    for (std::int32_t c = 0; c < w->Picture().Pixels.MaxCols; ++c) out.push_back(w->Picture().Pixels.Get(c, r));
  return out;
}

// The text of control `id` when the dialog was answered.
inline std::string TextOf(const TDialogRecord& d, int id) {
  for (const auto& [controlId, text] : d.Texts)
    if (controlId == id) return text;
  return "<no control " + std::to_string(id) + ">";
}
