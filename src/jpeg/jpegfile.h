#pragma once
// JPEG files through libjpeg(-turbo): grey and colour photographs become 8-bit
// grey and 24-bit pictures, turned upright by their EXIF orientation.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "kernels/progress.h"
#include "matrix/imagefile.h"
#include "matrix/picture.h"

// Whether the bytes start with a JPEG start-of-image marker and another marker.
bool IsJPEG(std::span<const std::uint8_t> start);

// The EXIF orientation (1 to 8) that an APP1 segment's data (starting with
// "Exif\0\0") gives, or 1 when it names none or cannot be read.
int ExifOrientation(std::span<const std::uint8_t> app1);

// Reads a JPEG file (baseline or progressive) from its start into `picture`:
// grey becomes 8 bits with the 256-level grey table, YCbCr and RGB become 24
// bits; CMYK and other colour spaces are refused. The EXIF orientation is
// applied, so the picture is upright (orientations 5 to 8 exchange width and
// height).
//
// Failed: `problem` says why in one line, `picture` is left empty. Done: the
// picture; `warning` says so when the data ends early or is damaged (libjpeg
// fills in what it could not decode; rows after a fatal error are 0).
// Cancelled: `progress` (called before each decoded row with its number,
// and with 0 while a progressive file's scans are gathered) asked to stop.
// A picture above kLargePictureBytes is refused before it is allocated when
// the file is too small to fill an eighth of it (at most 2048 bytes of pixels
// per byte of Huffman-coded data); libjpeg's own memory is bounded too.
ImageRead ReadJPEG(std::FILE* file, TPicture& picture, std::string& problem, std::string& warning,
                   const kernels::RowProgress& progress = {});

// Writes the picture as a JPEG of the given quality (1 to 100) to `file`: an
// 8-bit picture whose table is the grey ramp as grey, every other picture as
// colour (1, 4 and 8 bits through their colour table). False with `problem`
// when the picture has no pixels or the file cannot be written.
bool WriteJPEG(std::FILE* file, const TPicture& picture, int quality, std::string& problem);

// A grey picture, `Width` bytes a row, top row first.
struct TGreyImage {
  std::vector<std::uint8_t> Pixels;
  int Width = 0, Height = 0;
};

// The widest or highest picture DecodeJPEGLuma takes.
constexpr std::uint32_t kMostFrameSide = 8192;

// Decodes the luma of a JPEG held in memory (a camera's Motion-JPEG frame,
// often without Huffman tables, for which libjpeg-turbo takes the standard
// ones) into `grey`, at the smallest of libjpeg's scales (1/8 .. 8/8) at
// which the picture, fitted into `boxWidth` x `boxHeight` keeping its
// aspect, still needs no enlarging. `grey`'s buffer is reused from call to
// call. A frame cut short decodes, what it lacks grey. False, with the
// reason in `problem`, for data that is no YCbCr or grey JPEG, or claims a
// side above kMostFrameSide.
bool DecodeJPEGLuma(std::span<const std::uint8_t> data, int boxWidth, int boxHeight, TGreyImage& grey,
                    std::string& problem);

// The quality a JPEG is written with when the settings name none.
constexpr int kDefaultJpegQuality = 90;
