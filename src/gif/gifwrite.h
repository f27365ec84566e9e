#pragma once
// Writing an 8-bit image as a single non-interlaced GIF87a image with a
// 256-entry global colour table and variable-width LZW codes.
#include <cstdio>
#include <span>
#include <string>

#include "gif/gifformat.h"
#include "matrix/bigmatri.h"

// Writes PixelWidth x PixelHeight pixels of BitmapArray (rows bottom-up, as
// in a DIB; pixels outside the matrix are written as 0) with Palette as the
// global colour table. The table always has 256 entries: entries beyond the
// palette are black, entries beyond 256 are left out. Creates or replaces
// FileName whole or not at all (platform/safe_file.h); on failure answers
// false with Problem "Unable to write <path>: <reason>", and whatever was at
// FileName is as it was.
bool WriteGIFFile(const std::string& FileName, const LargeByteMatrix& BitmapArray,
                  std::uint16_t PixelWidth, std::uint16_t PixelHeight,
                  std::span<const TColorItem> Palette, std::string& Problem);

// The same into an open file; answers false when the matrix cannot be locked
// or a write fails.
bool WriteGIF(std::FILE* F, const LargeByteMatrix& BitmapArray, std::uint16_t PixelWidth,
              std::uint16_t PixelHeight, std::span<const TColorItem> Palette);
