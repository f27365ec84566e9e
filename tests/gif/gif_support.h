#pragma once
// Helpers shared by the GIF tests: building GIF files byte by byte, reading
// them through the real reader from memory, and a plain reference encoder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gif/gifread.h"

using Bytes = std::vector<std::uint8_t>;
// A code and its width in bits.
using Codes = std::vector<std::pair<int, int>>;

// Packs codes least significant bit first.
inline Bytes PackCodes(const Codes& codes) {
  Bytes out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    buffer |= static_cast<std::uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(buffer));
  return out;
}

// Gives each code the width a decoder reads it with: minimum code size + 1
// after a clear code, one more each time the next free code reaches the code
// count of the width. The code after a clear code adds no string.
inline Codes Coded(int minCodeSize, const std::vector<int>& codes) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1;
  int freeCode = clear + 2;
  bool afterClear = true;
  Codes out;
  for (int code : codes) {
    out.emplace_back(code, width);
    if (code == clear) {
      width = minCodeSize + 1;
      freeCode = clear + 2;
      afterClear = true;
    } else if (afterClear) {
      afterClear = false;
    } else if (freeCode <= 4095 && ++freeCode >= 1 << width && width < 12) {
      ++width;
    }
  }
  return out;
}

// Frames data as sub-blocks of blockSize bytes, then the empty block.
inline Bytes SubBlocks(const Bytes& data, std::size_t blockSize = 255) {
  Bytes out;
  for (std::size_t at = 0; at < data.size(); at += blockSize) {
    const std::size_t n = std::min(blockSize, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

inline void PutWord(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A GIF file assembled field by field; every field can be set to a wrong value.
struct GifFile {
  int screenWidth = 1;
  int screenHeight = 1;
  std::vector<TColorItem> global;  // empty: no global table
  std::vector<std::uint8_t> beforeImage;  // bytes between the tables and the descriptor
  std::uint8_t separator = ',';
  int imageWidth = 1;
  int imageHeight = 1;
  bool interlaced = false;
  std::vector<TColorItem> local;  // empty: no local table
  int minCodeSize = 8;
  Bytes data;  // the framed image data, as SubBlocks makes it

  static std::uint8_t SizeField(std::size_t entries) {
    std::uint8_t n = 0;
    while ((2u << n) < entries) ++n;
    return n;
  }

  Bytes Build() const {
    Bytes out{'G', 'I', 'F', '8', '7', 'a'};
    PutWord(out, screenWidth);
    PutWord(out, screenHeight);
    out.push_back(global.empty() ? 0 : static_cast<std::uint8_t>(0x80 | SizeField(global.size())));
    out.push_back(0);
    out.push_back(0);
    for (const TColorItem& c : global) out.insert(out.end(), {c.Red, c.Green, c.Blue});
    out.insert(out.end(), beforeImage.begin(), beforeImage.end());
    out.push_back(separator);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, imageWidth);
    PutWord(out, imageHeight);
    std::uint8_t flags = interlaced ? 0x40 : 0;
    if (!local.empty()) flags |= static_cast<std::uint8_t>(0x80 | SizeField(local.size()));
    out.push_back(flags);
    for (const TColorItem& c : local) out.insert(out.end(), {c.Red, c.Green, c.Blue});
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(';');
    return out;
  }
};

struct ReadResult {
  bool ok = false;
  std::string problem;
  GifPicture picture;
};

// Reads a whole GIF file held in memory as the file-open path does: the
// caller has already read the 6-byte header.
inline ReadResult ReadBytes(Bytes file) {
  ReadResult result;
  std::FILE* f = fmemopen(file.data(), file.size(), "rb");
  if (f == nullptr) return result;
  if (std::fseek(f, 6, SEEK_SET) == 0) result.ok = ReadGIF(f, result.picture, result.problem);
  std::fclose(f);
  return result;
}

// Pixels of the image row y (counted from the top of the picture) of a read
// picture, the first `width` columns.
inline Bytes ImageRow(GifPicture& picture, int imageHeight, int y, int width) {
  MatrixLock lock(picture.Pixels);
  const std::uint8_t* row = picture.Pixels.RowPtr(imageHeight - 1 - y);
  return Bytes(row, row + width);
}

inline std::vector<Bytes> AllRows(GifPicture& picture, int imageHeight, int width) {
  std::vector<Bytes> rows;
  for (int y = 0; y < imageHeight; ++y) rows.push_back(ImageRow(picture, imageHeight, y, width));
  return rows;
}

// The compressor as plainly as it can be written: a map for the string table,
// and the code packer that places each code into a 255-byte block buffer,
// closing the block when it holds 254 or more whole bytes before a code.
// Answers the framed image data (with the empty block) and the codes sent.
struct ReferenceEncoding {
  Bytes data;
  Codes codes;
};

inline ReferenceEncoding ReferenceEncode(const Bytes& pixels) {
  ReferenceEncoding result;
  std::uint8_t buffer[258] = {};
  int bitPos = 0;
  const auto writeBlock = [&](int n) {
    result.data.push_back(static_cast<std::uint8_t>(n));
    result.data.insert(result.data.end(), buffer, buffer + n);
  };
  int codeSize = 9;
  const auto emit = [&](int code) {
    result.codes.emplace_back(code, codeSize);
    int byteOffset = bitPos / 8;
    const int bitOffset = bitPos % 8;
    if (byteOffset >= 254) {
      writeBlock(byteOffset);
      buffer[0] = buffer[byteOffset];
      bitPos = bitOffset;
      byteOffset = 0;
    }
    if (bitOffset > 0) {
      const std::uint32_t v = static_cast<std::uint32_t>(code) << bitOffset;
      buffer[byteOffset] |= static_cast<std::uint8_t>(v);
      buffer[byteOffset + 1] = static_cast<std::uint8_t>(v >> 8);
      buffer[byteOffset + 2] = static_cast<std::uint8_t>(v >> 16);
    } else {
      buffer[byteOffset] = static_cast<std::uint8_t>(code);
      buffer[byteOffset + 1] = static_cast<std::uint8_t>(code >> 8);
    }
    bitPos += codeSize;
  };

  std::map<std::pair<int, int>, int> table;
  int freeCode = 258;
  int maxCode = 512;
  const auto reset = [&] {
    codeSize = 9;
    freeCode = 258;
    maxCode = 512;
    table.clear();
  };
  emit(256);
  if (!pixels.empty()) {
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      const int c = pixels[i];
      auto known = table.find({prefix, c});
      if (known != table.end()) {
        prefix = known->second;
        continue;
      }
      emit(prefix);
      const int assigned = freeCode;
      if (freeCode <= 4095) table[{prefix, c}] = freeCode++;
      if (assigned == maxCode) {
        if (codeSize < 12) {
          ++codeSize;
          maxCode *= 2;
        } else {
          emit(256);
          reset();
        }
      }
      prefix = c;
    }
    emit(prefix);
  }
  emit(257);
  const int bytes = (bitPos + 7) / 8;
  if (bytes > 255) {
    writeBlock(255);
    result.data.push_back(static_cast<std::uint8_t>(bytes - 255));
    result.data.insert(result.data.end(), buffer + 255, buffer + bytes);
  } else if (bytes > 0) {
    writeBlock(bytes);
  }
  result.data.push_back(0);
  return result;
}
