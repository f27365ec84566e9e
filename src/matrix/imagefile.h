#pragma once
// What the readers of the library-backed formats (PNG, JPEG, TIFF) share:
// how a reading ends, how much of a file is left, and the rule that keeps a
// few bytes from taking gigabytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include <vector>

#include "matrix/bigmatri.h"
#include "matrix/picture.h"

enum class ImageRead { Done, Failed, Cancelled };

// The bytes from the position to the end of the file; the position stays.
// A stream whose length cannot be learnt counts as holding everything.
inline std::uint64_t FileBytesLeft(std::FILE* f) {
  const long at = std::ftell(f);
  if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return UINT64_MAX;
  const long end = std::ftell(f);
  if (std::fseek(f, at, SEEK_SET) != 0 || end < at) return UINT64_MAX;
  return static_cast<std::uint64_t>(end - at);
}

// Why a picture of `needed` bytes is not opened when the `data` bytes of the
// file, each of which gives at most `most` bytes of pixels, cannot fill an
// eighth of it (the rule of kLargePictureBytes); empty when it is.
inline std::string TooLittleData(std::uint64_t data, std::uint64_t most, std::uint32_t width, std::uint32_t height,
                                 std::uint64_t needed) {
  if (needed <= kLargePictureBytes) return {};
  const std::uint64_t fillable = data > UINT64_MAX / most ? UINT64_MAX : data * most;
  if (fillable >= needed / 8) return {};
  return "The file's data can fill less than an eighth of its " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels: it is not opened, to spare the " + std::to_string(needed >> 20) +
         " MB the rest would take";
}

// Why a picture of that size cannot be held (see TPicture::SizeFits).
inline std::string SizeProblem(std::uint32_t width, std::uint32_t height) {
  return "The image is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels: each side must be 1 to 65535 pixels and a row at most 65532 bytes";
}

// Why a writer cannot take `picture`: a depth other than 1, 4, 8 and 24, a
// size no picture can have or wider than the format's `largestSide`, or fewer
// pixels than its header says. Empty when it can.
inline std::string WhyUnwritable(const TPicture& picture, std::int32_t largestSide = 65535) {
  const BITMAPINFOHEADER& header = picture.Info.bmiHeader;
  const unsigned bits = picture.BitCount();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return "a picture of " + std::to_string(bits) + " bits per pixel cannot be written";
  if (header.biWidth < 1 || header.biHeight < 1 || header.biWidth > largestSide || header.biHeight > largestSide ||
      !TPicture::SizeFits(static_cast<std::uint32_t>(header.biWidth), static_cast<std::uint32_t>(header.biHeight), bits))
    return "the picture's size cannot be written (at most " + std::to_string(largestSide) + " pixels a side)";
  const std::uint64_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(header.biWidth), bits);
  if (!picture.Pixels.HasBlock() || picture.Pixels.ByteSize() < rowBytes * static_cast<std::uint64_t>(header.biHeight) ||
      static_cast<std::uint64_t>(picture.Pixels.MaxCols) != rowBytes)
    return "the picture has no pixels to write";
  return {};
}

// Whether `table` starts with the colours of `levels` (reserved bytes aside).
inline bool StartsWithColours(const std::vector<RGBQUAD>& table, const std::vector<RGBQUAD>& levels) {
  if (table.size() < levels.size()) return false;
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (table[i].rgbRed != levels[i].rgbRed || table[i].rgbGreen != levels[i].rgbGreen ||
        table[i].rgbBlue != levels[i].rgbBlue)
      return false;
  return true;
}

constexpr char kEndsEarlyPixels[] = "the rest are left at 0";
