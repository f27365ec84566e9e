#pragma once
// TIFF files through libtiff: the first page of a file becomes one of the
// picture's four depths, and a picture is written as a TIFF of its own kind.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "kernels/progress.h"
#include "matrix/imagefile.h"
#include "matrix/picture.h"

// Whether the bytes start with a TIFF (or BigTIFF) header, either byte order.
bool IsTIFF(std::span<const std::uint8_t> start);

// Reads the first page of a TIFF file from its start into `picture`:
//   1 bit, min-is-white or min-is-black  -> 1 bit, table black and white in
//                                           the file's order
//   palette of 1, 2, 4, 8 bits           -> 1, 4, 4, 8 bits, same indices
//   grey of 2, 4, 8 bits                 -> 4, 4, 8 bits, grey levels
//   grey of 16 bits                      -> 8-bit grey, round(v * 255 / 65535)
//   RGB of 8 or 16 bits, contiguous or planar -> 24 bits (16 bits rounded)
// Min-is-white grey keeps its samples; its table runs from white to black.
// Extra samples (alpha) are dropped. Strips and tiles; no compression, LZW,
// Deflate, PackBits and the CCITT fax codes. CMYK, YCbCr, Lab, floating-point
// or signed samples and other depths are refused.
//
// Failed: `problem` says why in one line, `picture` is left empty. Done: the
// picture; `warning` says so when some strips or tiles could not be read
// (their pixels are 0). Cancelled: `progress` (called before each row, or
// each band of tiles, with its number; Width and Height set by then) asked
// to stop. A picture above kLargePictureBytes is refused before it is
// allocated when the file could not fill an eighth of it at its compression's
// largest ratio; libtiff's own allocations are capped.
ImageRead ReadTIFF(std::FILE* file, TPicture& picture, std::string& problem, std::string& warning,
                   const kernels::RowProgress& progress = {});

// Writes the picture as a one-page TIFF, LZW-compressed, to `file` (made in
// memory first: the stream need not seek): 1, 4 and 8 bits as min-is-black or min-is-white grey
// when the table is the grey levels of that depth (or them reversed), else
// as a palette; 24 bits as 8-bit RGB. False with `problem` when the picture
// has no pixels or the file cannot be written.
bool WriteTIFF(std::FILE* file, const TPicture& picture, std::string& problem);
