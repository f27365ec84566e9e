#pragma once
// What the readers of the library-backed formats (PNG, JPEG, TIFF) share:
// how a reading ends, how much of a file is left, and the rule that keeps a
// few bytes from taking gigabytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "matrix/bigmatri.h"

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

constexpr char kEndsEarlyPixels[] = "the rest are left at 0";
