#pragma once
// The GIF file layout, shared by the reader and the writer. Multi-byte numbers
// are 16-bit unsigned, least significant byte first. A file is: the 6-byte
// header ("GIF87a"), the logical screen descriptor, an optional global colour
// table, the image descriptor, an optional local colour table, the LZW image
// data in sub-blocks, and the trailer ';'.
#include <array>
#include <cstdint>

struct TLogicalScreenDescriptor {
  std::uint16_t ScreenWidth = 0;
  std::uint16_t ScreenHeight = 0;
  std::uint8_t PackedFields = 0;
  std::uint8_t BackgroundColorIndex = 0;
  std::uint8_t AspectRatio = 0;
};
constexpr int LogicalScreenDescriptorSize = 7;

// Masks of TLogicalScreenDescriptor::PackedFields.
constexpr std::uint8_t LSDGLOBALCOLORTABLE = 0x80;
constexpr std::uint8_t LSDCOLORRESOLUTION = 0x70;
constexpr std::uint8_t LSDCOLORTABLESIZE = 0x07;

struct TImageDescriptor {
  std::uint8_t Seperator = 0;
  std::uint16_t ImageLeftPos = 0;
  std::uint16_t ImageTopPos = 0;
  std::uint16_t ImageWidth = 0;
  std::uint16_t ImageHeight = 0;
  std::uint8_t PackedFields = 0;
};
constexpr int ImageDescriptorSize = 10;
constexpr std::uint8_t ImageSeperator = ',';

// Masks of TImageDescriptor::PackedFields.
constexpr std::uint8_t IDLOCALCOLORTABLE = 0x80;
constexpr std::uint8_t IDINTERLACED = 0x40;
constexpr std::uint8_t IDCOLORTABLESIZE = 0x07;

// Introduces a GIF89a extension block (label byte, then sub-blocks).
constexpr std::uint8_t ExtensionIntroducer = '!';
constexpr std::uint8_t GifTrailer = ';';

struct TColorItem {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
};
using TColorTable = std::array<TColorItem, 256>;

// Entries of a colour table whose size field (the low three bits of a packed
// field) is n: 2^(n+1).
constexpr int ColorTableEntries(std::uint8_t packedFields) { return 2 << (packedFields & 7); }

// The LZW code stream: codes are at most 12 bits wide, so the table holds the
// codes 0 .. MAXCODES.
constexpr int MaxCodeBits = 12;
constexpr int MAXCODES = (1 << MaxCodeBits) - 1;
// The longest string a code can stand for: one root plus one byte per table
// code (minimum code size 0 leaves the most table codes).
constexpr int MaxStringLength = MAXCODES + 1;
