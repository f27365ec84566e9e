#pragma once
// A picture as one value: its size, its DIB header and colour table, its rows
// of pixels and the palette it is displayed through. It can be built, copied,
// compared, handed to a file format and kept aside, without any window.
//
// The rows are those of a DIB, bottom row first, each padded to 4 bytes: one
// byte per pixel at 8 bits, packed bits at 1 and 4 bits (the first pixel in
// the high bits), three bytes (blue, green, red) per pixel at 24 bits. The
// matrix has a column per row byte, so the commands that work on bytes see a
// picture of any depth as bytes.
#include <cstdint>
#include <vector>

#include "matrix/bigmatri.h"
#include "platform/dib.h"

struct TPicture {
  // The extent the picture is shown and processed with. It is the header's
  // width and height, except for a joined 24-bit picture, whose width stays
  // its row's byte count.
  std::uint16_t Width = 0, Height = 0;
  // The DIB header and the colour table, as a BMP file holds them.
  TBitmapInfo Info;
  // Info's rows: a column per row byte, a row per picture row, bottom first.
  LargeByteMatrix Pixels;
  // The palette the picture is displayed through: made from the colour
  // table, then changed by the palette commands without touching the table.
  TLogPalette Display;
  // The pixels are the bits of the 16-level dither: no grey levels are left
  // in them to process.
  bool Dithered = false;

  TPicture() = default;
  TPicture(const TPicture& other);
  TPicture& operator=(const TPicture& other);
  TPicture(TPicture&&) noexcept = default;
  TPicture& operator=(TPicture&&) noexcept = default;
  // Equal sizes, headers, colour tables, display palettes, pixel bytes and
  // dither marks. A
  // copy that could not get its pixel block (memory ran short) equals nothing.
  friend bool operator==(const TPicture& a, const TPicture& b);

  unsigned BitCount() const { return Info.bmiHeader.biBitCount; }
  bool HasPixels() const { return Pixels.HasBlock(); }
  // How many display palette entries stand for the picture's colours.
  int PaletteSize() const { return static_cast<int>(Display.palPalEntry.size()); }

  // A blank 8-bit grey picture of `cols` (rounded up to a multiple of 4) x
  // `rows` pixels, all 0. Without a pixel block when the size is impossible
  // or memory is short (the header still tells the size that was asked).
  static TPicture Blank(std::uint16_t cols, std::uint16_t rows);
  // Whether a blank picture of that size can be described: each side 1 to
  // 65532 pixels once the width is rounded up.
  static bool BlankSizeFits(std::uint16_t cols, std::uint16_t rows);

  // The display palette becomes the first `colours` entries of the colour
  // table (entries the table does not have are black).
  void DisplayFromTable(int colours);
  // The display palette becomes the 256-entry grey ramp, the colours a
  // 24-bit picture is realized through.
  void DisplayGreyRamp();
  // The matrix becomes the pixels of this 8-bit picture: the width, the
  // height and the header's size fields follow it.
  void TakeMatrix(LargeByteMatrix&& pixels);

  // Whether a picture of `width` x `height` pixels at `bitCount` bits can be
  // held: each side 1 to 65535 pixels, a padded row of at most 65532 bytes.
  static bool SizeFits(std::uint32_t width, std::uint32_t height, unsigned bitCount);
  // Describes a picture of that size and depth (1, 4, 8 or 24) the way a BMP
  // file of it reads: the header, the colour table padded with black to
  // 2^bitCount entries (none at 24 bits), the display palette from the table
  // (the grey ramp at 24 bits). Allocates no pixels; the size must fit.
  void Describe(std::uint16_t width, std::uint16_t height, unsigned bitCount, std::vector<RGBQUAD> table);
};

// The grey table of an image of `bits` bits per sample (1 to 8): entry v is
// the grey v * 255 / (2^bits - 1), exact for these depths.
std::vector<RGBQUAD> GreyLevels(unsigned bits);

// The 256-entry grey ramp colour table: entry i is (i, i, i).
std::vector<RGBQUAD> GreyRamp();
