/*
 * Turns bytes into hexadecimal text by nibble lookup; a word goes high byte first, so 0x1A2B
 * appends "1A2B".
 */
#include "kernels/ostring.h"

namespace kernels {

std::string Hex(std::uint8_t Value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[Value >> 4], kDigits[Value & 0x0F]};
}

void TOString::AddHexWord(std::uint16_t Value) {
  PString += Hex(static_cast<std::uint8_t>(Value >> 8));
  PString += Hex(static_cast<std::uint8_t>(Value & 0xFF));
}

}  // namespace kernels
