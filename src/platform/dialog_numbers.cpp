#include "platform/dialog_numbers.h"

namespace {
constexpr int kBoxChars = 10;
}  // namespace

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
