#pragma once
// TOString: a text builder for short on-screen texts (the pixel read-out and
// the like). The capacity given at construction is only what it reserves:
// appending never cuts the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace kernels {

// Two upper-case hexadecimal digits, high nibble first.
std::string Hex(std::uint8_t Value);

class TOString {
 public:
  explicit TOString(std::size_t MaxSize = 0) { PString.reserve(MaxSize); }

  void AddPChar(const char* Text) { PString += Text; }
  void AddString(std::string_view Text) { PString += Text; }
  void AddOString(const TOString& Other) { PString += Other.PString; }
  // The number right-aligned in at least Width characters.
  void AddInteger(std::int64_t Value, int Width) { PString += FormatInt(Value, Width); }
  void AddReal(Real Value, int Width, int Decimals) {
    PString += FormatReal(Value, Width, Decimals);
  }
  void AddHexByte(std::uint8_t Value) { PString += Hex(Value); }
  void AddHexWord(std::uint16_t Value);
  void Clear() { PString.clear(); }
  void NewLine() { PString += "\r\n"; }
  std::size_t Len() const { return PString.size(); }
  const char* PChar() const { return PString.c_str(); }

 private:
  std::string PString;
};

}  // namespace kernels
