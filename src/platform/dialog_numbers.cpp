/*
 * Turns the text of a dialog's edit box into a number within a range. BoxInteger and BoxReal fetch
 * the text and settle the empty case themselves. They pass the rest to CheckedInteger or
 * CheckedReal, which parse it, compare it with both bounds and, on failure, have Refuse show the
 * message.
 */
#include "platform/dialog_numbers.h"

#include "platform/application.h"

namespace {

void Refuse(TWindowsObject* owner, const std::string& what, const std::string& kind, const std::string& min,
            const std::string& max, const std::string& text) {
  Application->MessageBox(owner, what + " must be " + kind + " from " + min + " to " + max + ", not \"" + text + "\"",
                          "Graventa", MB_OK | MB_ICONEXCLAMATION);
}

// The shortest text of a range bound: "0.5", "65535".
std::string Bound(Real value) {
  // Zeros go only while the text has a point: "0.500000" ends as "0.5", "65535.000000" as "65535",
  // and "100" keeps its zeros.
  std::string text = FormatReal(value, 0, 6);
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    const bool point = text.back() == '.';
    text.pop_back();
    if (point) break;
  }
  return text;
}

}  // namespace

std::optional<std::int32_t> CheckedInteger(TWindowsObject* owner, const std::string& text, const std::string& what,
                                           std::int32_t min, std::int32_t max) {
  const std::optional<std::int32_t> value = ParseInteger(text);
  if (value && *value >= min && *value <= max) return value;
  Refuse(owner, what, "a whole number", std::to_string(min), std::to_string(max), text);
  return std::nullopt;
}

std::optional<Real> CheckedReal(TWindowsObject* owner, const std::string& text, const std::string& what, Real min,
                                Real max) {
  const std::optional<long double> value = ParseReal(text);
  // Compared as long double, before the cast, so a value outside the bounds is never narrowed to
  // Real.
  if (value && *value >= min && *value <= max) return static_cast<Real>(*value);
  Refuse(owner, what, "a number", Bound(min), Bound(max), text);
  return std::nullopt;
}

TBoxNumber<std::int32_t> BoxInteger(TDialog& dialog, int id, const std::string& what, std::int32_t min,
                                    std::int32_t max) {
  const std::string text = dialog.GetItemText(id);
  // An empty box is not an error: no message, Refused false, no Value.
  if (text.empty()) return {};
  const std::optional<std::int32_t> value = CheckedInteger(&dialog, text, what, min, max);
  return {!value, value};
}

TBoxNumber<Real> BoxReal(TDialog& dialog, int id, const std::string& what, Real min, Real max) {
  const std::string text = dialog.GetItemText(id);
  if (text.empty()) return {};
  const std::optional<Real> value = CheckedReal(&dialog, text, what, min, max);
  // A caller must test Refused first, as Value is missing both for an empty box and for a refused
  // text.
  return {!value, value};
}
