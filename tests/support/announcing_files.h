#pragma once
// Small PNG and TIFF files made byte by byte, which announce whatever size a
// test asks for: the hostile cases of the PNG and TIFF readers.
#include <cstdint>
#include <string>

inline std::uint32_t PngCrc(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

inline std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(PngCrc(type + data));
}

// A PNG of a few bytes that announces `width` x `height` 8-bit RGB pixels.
inline std::string PngAnnouncing(std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         PngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + PngChunk("IEND", "");
}

// A little-endian TIFF of 8-bit grey, uncompressed, its directory first and
// `pixels` in one strip after it.
inline std::string GreyTiff(std::uint32_t width, std::uint32_t height, const std::string& pixels) {
  auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    std::string e(12, '\0');
    e[0] = static_cast<char>(tag), e[1] = static_cast<char>(tag >> 8), e[2] = static_cast<char>(type);
    e[4] = 1;
    for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<char>(value >> (8 * i));
    return e;
  };
  const auto size = static_cast<std::uint32_t>(pixels.size());
  return std::string("II*\0\x08\0\0\0", 8) + std::string("\x08\0", 2) + entry(256, 4, width) +
         entry(257, 4, height) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) + entry(273, 4, 110) +
         entry(278, 4, height) + entry(279, 4, size) + std::string(4, '\0') + pixels;
}
