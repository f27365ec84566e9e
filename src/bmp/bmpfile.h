#pragma once
// Reading and writing BMP files: the 14-byte file header, the info header,
// the colour table and the rows of pixels, bottom row first.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kernels/progress.h"
#include "matrix/bigmatri.h"
#include "platform/dib.h"

// A picture read from a BMP file, in the form an image window keeps it.
struct BmpPicture {
  TBitmapInfo Info;        // header + colour table (2^bits entries for <= 8 bits, none above)
  LargeByteMatrix Pixels;  // row bytes x height, bottom row first, uncompressed rows
  std::uint16_t Width = 0, Height = 0;
  unsigned FileBitCount = 0;  // the file's own bit count: the picture's too, but 24 for 16 and 32
  std::string Warning;        // set when the picture was read but is incomplete (see below)
};

enum class BmpRead { Done, NotABitmap, Failed, Cancelled };

// Reads a BMP file from its start. NotABitmap: the file does not start with
// "BM", or ends before the 4-byte header size at offset 14; `problem` stays
// empty. Failed: `problem` holds one line saying why. Cancelled: `progress`
// asked to stop. In these cases `picture` is left empty. Done: `picture` is
// complete; its Warning says so when the file ends before all its pixels
// (those missing are 0), or when its run-length data runs past a row or the
// last row, or ends without its end-of-bitmap escape (what was decoded is
// kept).
//
// The info header may be any that programs write: 40 bytes, those of 52, 56,
// 108 and 124 bytes that begin with the same fields (colour-space and
// profile fields are skipped), the 64-byte OS/2 header, and the 12-byte OS/2
// header with its 16-bit sizes and 3-byte colour table entries. A negative
// height stores the rows top row first; the picture's rows are bottom-up all
// the same. 16- and 32-bit pixels (5-5-5 and 8-8-8 unless the file gives its
// own masks, after a 40-byte header or inside a larger one) become 24-bit
// pixels, each colour scaled to 8 bits and rounded; alpha is dropped. The
// picture's header is always the 40-byte one.
//
// A picture whose decoded size (a byte a pixel at 1, 4 and 8 bits, three at
// 16, 24 and 32) is more than kLargePictureBytes is refused before anything
// is allocated when the rest of the file cannot fill an eighth of it: plain
// rows need their bytes, and a run of two bytes gives at most 255 pixels.
//
// `progress`, when given, is called before each row with its number (0 for
// the first the file holds, the bottom row unless the rows are top down;
// Width and Height are set by then); its false stops the reading.
//
// The colour table holds as many entries as the colours-used field says (all
// 2^bits when it is 0), or as fit before the pixel offset; the picture's
// table always has 2^bits, those the file lacks black, and its colours-used
// field 0. The pixels start at the file's pixel offset, or right after the
// colour table when the offset points before its end.
// Run-length encoded files (8 and 4 bits) are decoded into plain rows and
// their compression becomes 0.
BmpRead ReadBMP(std::FILE* file, BmpPicture& picture, std::string& problem,
                const kernels::RowProgress& progress = {});

// Writes a BMP file: "BM", file size, 0, pixel offset, the info block, then
// exactly info.bmiHeader.biSizeImage bytes of `bits`. Never reads beyond
// `available` bytes of `bits`, and refuses a file too large for its 32-bit
// size field: false with `problem` saying so, and no file made. The file is
// written whole or not at all (platform/safe_file.h): when it cannot be,
// false with `problem` "Unable to write PATH: REASON" and whatever was at
// `path` as it was.
bool WriteBMPFile(const std::string& path, const TBitmapInfo& info, const std::uint8_t* bits,
                  std::uint64_t available, std::string& problem);
// The same into an open stream; false when a write fails or the file is
// refused as above.
bool WriteBMP(std::FILE* file, const TBitmapInfo& info, const std::uint8_t* bits, std::uint64_t available);
