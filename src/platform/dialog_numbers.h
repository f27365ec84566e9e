#pragma once
// Reading the numbers typed into the edit boxes of a dialog.
#include <cstdint>
#include <optional>

#include "platform/dialog.h"
#include "platform/runtime.h"

// What an edit box of a dialog holds as a number: at most ten characters are
// read; an empty box gives nothing, text that is no number gives 0.
std::optional<std::int32_t> BoxInteger(const TDialog& dialog, int id);
std::optional<Real> BoxReal(const TDialog& dialog, int id);
