#pragma once
// Helpers shared by the BMP tests: building files byte by byte and reading
// them through the real reader from memory.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp/bmpfile.h"

using Bytes = std::vector<std::uint8_t>;

// Field offsets of a BMP file.
enum : std::size_t {
  kFileSize = 2, kReserved = 6, kPixelOffset = 10, kHeaderSize = 14, kWidth = 18, kHeight = 22, kBitCount = 28,
  kCompression = 30, kImageSize = 34, kXResolution = 38, kColoursUsed = 46, kImportant = 50, kColourTable = 54
};

inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline Bytes With(Bytes b, std::size_t at, std::uint32_t v) {
  Put32(b, at, v);
  return b;
}

// Colour table entry i of the files made here: blue i, green 255 - i, red 7i.
inline RGBQUAD TableEntry(unsigned i) {
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(7 * i), 0};
}

// A file's headers and colour table, every field as this program writes it,
// followed by `data` (the pixels, plain or compressed).
inline Bytes MakeFile(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                      const Bytes& data) {
  const std::uint32_t tableSize = bits <= 8 ? 4u << bits : 0;
  Bytes b(kColourTable + tableSize);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, kFileSize, static_cast<std::uint32_t>(b.size() + data.size()));
  Put32(b, kPixelOffset, kColourTable + tableSize);
  Put32(b, kHeaderSize, 40);
  Put32(b, kWidth, static_cast<std::uint32_t>(width));
  Put32(b, kHeight, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, kBitCount, bits);
  Put32(b, kCompression, compression);
  Put32(b, kImageSize, static_cast<std::uint32_t>(data.size()));
  for (std::uint32_t i = 0; i < tableSize / 4; ++i) {
    const RGBQUAD q = TableEntry(i);
    b[kColourTable + 4 * i] = q.rgbBlue;
    b[kColourTable + 4 * i + 1] = q.rgbGreen;
    b[kColourTable + 4 * i + 2] = q.rgbRed;
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Plain pixel data of the given size: byte k is (k * 13 + 5) mod 256.
inline Bytes PatternData(std::int32_t width, std::int32_t height, unsigned bits) {
  Bytes data(DibRowBytes(static_cast<std::uint64_t>(width), bits) * static_cast<std::uint64_t>(height));
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 13 + 5);
  return data;
}
inline Bytes MakeBmp(std::int32_t width, std::int32_t height, std::uint16_t bits) {
  return MakeFile(width, height, bits, 0, PatternData(width, height, bits));
}

// A file with any kind of info header, built field by field, for the files
// other programs write and their bad variants. Headers of 52 bytes and more
// hold the masks; a 40-byte one is followed by them. The 108- and 124-byte
// headers get an sRGB colour space, and the 124-byte one a profile offset
// and size that point far beyond the file.
struct BmpBuilder {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1, height = 1;  // a negative height: rows top down
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // red, green, blue (, alpha)
  std::vector<RGBQUAD> table;        // 3-byte entries under the 12-byte header
  Bytes pixels;                      // as the file stores them

  Bytes Build() const {
    const bool core = headerSize == 12;
    const std::size_t afterHeader = headerSize == 40 ? 4 * masks.size() : 0;
    const std::size_t entry = core ? 3 : 4;
    Bytes b(14 + headerSize + afterHeader + entry * table.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, kFileSize, static_cast<std::uint32_t>(b.size() + pixels.size()));
    Put32(b, kPixelOffset, static_cast<std::uint32_t>(b.size()));
    Put32(b, kHeaderSize, headerSize);
    if (core) {
      Put16(b, 18, static_cast<std::uint16_t>(width));
      Put16(b, 20, static_cast<std::uint16_t>(height));
      Put16(b, 22, 1);
      Put16(b, 24, bits);
    } else {
      Put32(b, kWidth, static_cast<std::uint32_t>(width));
      Put32(b, kHeight, static_cast<std::uint32_t>(height));
      Put16(b, 26, 1);
      Put16(b, kBitCount, bits);
      Put32(b, kCompression, compression);
      Put32(b, kImageSize, static_cast<std::uint32_t>(pixels.size()));
      Put32(b, kXResolution, 2835);
      Put32(b, kXResolution + 4, 2835);
      for (std::size_t i = 0; i < masks.size() && (headerSize == 40 || 40 + 4 * i < headerSize); ++i)
        Put32(b, 14 + 40 + 4 * i, masks[i]);
      if (headerSize >= 108) Put32(b, 14 + 56, 0x73524742);  // 'sRGB'
      if (headerSize == 124) {
        Put32(b, 14 + 108, 4);                                // intent
        Put32(b, 14 + 112, 0x7FFFFF00);                       // profile offset
        Put32(b, 14 + 116, 0x00FFFFFF);                       // profile size
      }
    }
    std::size_t at = 14 + headerSize + afterHeader;
    for (const RGBQUAD& q : table) {
      b[at] = q.rgbBlue;
      b[at + 1] = q.rgbGreen;
      b[at + 2] = q.rgbRed;
      at += entry;
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }
};

struct ReadResult {
  BmpRead result = BmpRead::Failed;
  std::string problem;
  BmpPicture picture;
};

inline ReadResult ReadBytes(Bytes file) {
  ReadResult r;
  r.problem = "(not read)";
  std::FILE* f = fmemopen(file.data(), file.size(), "rb");
  if (f == nullptr) return r;
  r.result = ReadBMP(f, r.picture, r.problem);
  std::fclose(f);
  return r;
}

inline ReadResult ReadPath(const std::string& path) {
  ReadResult r;
  r.problem = "(cannot open " + path + ")";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return r;
  r.result = ReadBMP(f, r.picture, r.problem);
  std::fclose(f);
  return r;
}

// The whole pixel matrix, row bytes x height, bottom row first.
inline Bytes MatrixBytes(BmpPicture& picture) {
  MatrixLock lock(picture.Pixels);
  if (!lock) return {};
  const std::uint8_t* p = picture.Pixels.ArrayAddr;
  return Bytes(p, p + picture.Pixels.ByteSize());
}

inline Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
