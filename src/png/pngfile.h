#pragma once
// PNG files through libpng: every kind of PNG becomes one of the picture's
// four depths, and a picture is written as the PNG of its own kind.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "kernels/progress.h"
#include "matrix/imagefile.h"
#include "matrix/picture.h"

// Whether the bytes start with the PNG signature.
bool IsPNG(std::span<const std::uint8_t> start);

// Reads a PNG file from its start into `picture`:
//   palette of 1, 2, 4, 8 bits  -> 1, 4, 4, 8 bits, the same indices and table
//   grey of 1, 2, 4, 8 bits     -> the same depths, level v of n bits coloured
//                                  v * 255 / (2^n - 1)
//   grey of 16 bits             -> 8-bit grey, round(v * 255 / 65535)
//   RGB of 8 or 16 bits         -> 24 bits, 16-bit samples rounded as grey
// An alpha channel is dropped (the colour samples stay as they are);
// interlaced files read like plain ones.
//
// Failed: `problem` says why in one line, `picture` is left empty. Done: the
// picture; `warning` says so when the file's pixel data ends early or is
// damaged after some rows were read (what is missing is 0). Cancelled:
// `progress` (called before each row with its number, top row first for
// plain files; Width and Height set by then) asked to stop.
// A picture above kLargePictureBytes is refused before it is allocated when
// the rest of the file could not fill an eighth of it even at deflate's
// largest ratio.
ImageRead ReadPNG(std::FILE* file, TPicture& picture, std::string& problem, std::string& warning,
                  const kernels::RowProgress& progress = {});

// Writes the picture as a PNG to `file`: 1, 4 and 8 bits as grey when the
// table is the grey levels of that depth, else as a palette of 2^bits
// colours; 24 bits as 8-bit RGB. Fast compression (zlib level 1, the Sub
// filter). False with `problem` when the picture has no pixels or the file
// cannot be written.
bool WritePNG(std::FILE* file, const TPicture& picture, std::string& problem);
