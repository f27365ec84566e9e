#pragma once
// The BMP file layout, shared by the reader and the writer: a 14-byte file
// header ("BM", file size, reserved, pixel offset), the 40-byte info header,
// the colour table, the rows bottom first. Numbers are little-endian.
#include <cstdint>

namespace bmp {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

// Compression field values.
constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;

inline std::uint32_t Get16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace bmp
