#include "platform/runtime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Significant bits of the 6-byte real, hidden bit included.
constexpr int kRealBits = 40;
// frexp exponents the real's 8-bit biased exponent can hold.
constexpr int kRealMinExponent = -127;
constexpr int kRealMaxExponent = 127;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

std::string PadLeft(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

}  // namespace

Real RoundToReal(long double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  int exponent;
  const long double fraction = std::frexp(x, &exponent);  // 0.5 <= |fraction| < 1
  if (exponent < kRealMinExponent || exponent > kRealMaxExponent) return x;
  // Scaling by a power of two and rounding to a whole number are exact in
  // long double's 64-bit significand; roundl breaks ties away from zero.
  const long double significand = std::round(std::ldexp(fraction, kRealBits));
  return std::ldexp(significand, exponent - kRealBits);
}

std::string FormatInt(std::int64_t value, int width) {
  return PadLeft(std::to_string(value), width);
}

std::string FormatReal(long double value, int width, int decimals) {
  // Thirty decimals are more than any long double shown here needs; the bound
  // also keeps the scaling below in range.
  decimals = std::clamp(decimals, 0, 30);
  // printf rounds exactly but breaks ties to even. A tie at `decimals` digits
  // happens only when value * 2^(decimals+1) is an odd whole number; then one
  // step away from zero makes the exact rounding come out away from zero.
  if (std::isfinite(value)) {
    const long double scaled = std::ldexp(value, decimals + 1);
    if (std::trunc(scaled) == scaled && std::fmod(scaled, 2.0L) != 0) {
      value = std::nextafter(value, value > 0 ? HUGE_VALL : -HUGE_VALL);
    }
  }
  std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*Lf", decimals, value)),
                   '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*Lf", decimals, value);
  // A negative value that rounds to zero is shown as zero, without a sign.
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos) {
    text.erase(0, 1);
  }
  return PadLeft(std::move(text), width);
}

// Hex digits give the magnitude, exactly as decimal ones do: "$FFFFFFFF" is
// 4294967295 and therefore out of range, and "-$80000000" is the smallest value.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const int digit = base == 16 ? HexDigit(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

std::optional<long double> ParseReal(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Checked by hand first: from_chars alone would also take "inf", "nan" and hex.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponentStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  long double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

void Delay(std::int32_t count) {
  // The steps write a volatile so that they are not optimised away.
  volatile std::int32_t step = 0;
  for (std::int32_t i = 0; i <= count; ++i) step = i;
  (void)step;
}
