#pragma once
// The BMP file layout, shared by the reader and the writer: a 14-byte file
// header ("BM", file size, reserved, pixel offset), the info header (40
// bytes as this program writes it; other programs write larger ones that
// start with the same 40 bytes, and old ones the 12-byte OS/2 header), the
// colour table, the rows bottom first. Numbers are little-endian.
#include <cstdint>

namespace bmp {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

// The other info headers a file may hold. The 12-byte OS/2 header has 16-bit
// sizes and colour table entries of 3 bytes; those of 52 and 56 bytes add the
// colour masks (red, green, blue; alpha); the 64-byte OS/2 header adds fields
// of its own; those of 108 and 124 bytes add the masks, then colour-space and
// profile fields.
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kOs2InfoHeaderSize = 64;
constexpr std::uint32_t kLargestHeaderSize = 124;
constexpr std::uint32_t kMasksAt = 40;  // where the masks start in the header

// Compression field values.
constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;       // colour masks; Huffman-coded under the 64-byte OS/2 header
constexpr std::uint32_t kJpeg = 4;            // run-length coded 24 bits under the 64-byte OS/2 header
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitFields = 6;  // colour masks and an alpha mask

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
