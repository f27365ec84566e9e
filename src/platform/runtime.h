#pragma once
// The run time's helpers: the 6-byte real type's rounding, and the formatting
// and parsing of numbers as dialogs and messages show and read them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// `Real` is the program's general floating type: 40 significant bits, stored
// values rounded to nearest with ties away from zero. Arithmetic between stored
// values is carried out in long double (a 64-bit significand on x86-64).
using Real = long double;
// Rounds x as storing it into a 6-byte real does (40-bit significand, ties away
// from zero). Values outside the real's exponent range are returned unchanged.
Real RoundToReal(long double x);

// Integer right-aligned in a field of `width` characters ("   25" for 25, 5);
// a wider number is written whole, never cut.
std::string FormatInt(std::int64_t value, int width = 0);
// Fixed-point real with `decimals` digits after the point, right-aligned in
// `width` characters (" 1.00" for 1.0, 5, 2). Rounds half away from zero.
std::string FormatReal(long double value, int width, int decimals);

// Reads a typed integer: leading blanks, an optional sign, then decimal digits
// or '$' and hex digits, nothing after. Answers nothing when the text is not
// such a number or leaves the 32-bit signed range.
std::optional<std::int32_t> ParseInteger(std::string_view text);
// Reads a typed real (leading blanks, sign, digits, optional fraction and
// exponent, nothing after); nothing when the text is not a number.
std::optional<long double> ParseReal(std::string_view text);

// Upper/lower-case copies for ASCII letters (file names, extensions).
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// A pause of no fixed length: count + 1 empty steps (none for a negative
// count). The frame grabber waits with it after switching its video off.
void Delay(std::int32_t count);
