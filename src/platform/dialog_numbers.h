#pragma once
// Reading the numbers typed into dialogs. Each is checked against the range
// its value can take before anything is converted, and a refusal says so in
// a message that quotes what was typed.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dialog.h"
#include "platform/runtime.h"

// `text` as a whole number from `min` to `max` (decimal, or hexadecimal after
// '$'); anything else is refused with a message over `owner` that names
// `what` and quotes the text, and answers nothing.
std::optional<std::int32_t> CheckedInteger(TWindowsObject* owner, const std::string& text, const std::string& what,
                                           std::int32_t min, std::int32_t max);
std::optional<Real> CheckedReal(TWindowsObject* owner, const std::string& text, const std::string& what, Real min,
                                Real max);

// What an edit box of a dialog holds: nothing when it is empty, else the
// checked number; Refused when the text was refused.
template <typename T>
struct TBoxNumber {
  bool Refused = false;
  std::optional<T> Value;
};
TBoxNumber<std::int32_t> BoxInteger(TDialog& dialog, int id, const std::string& what, std::int32_t min,
                                    std::int32_t max);
TBoxNumber<Real> BoxReal(TDialog& dialog, int id, const std::string& what, Real min, Real max);
