#pragma once
// libtiff on a stdio stream, with its errors and warnings kept for the
// caller instead of printed.
#include <cstdio>
#include <string>

#include <tiffio.h>

struct TiffMessages {
  std::string Error;    // the first error
  std::string Warning;  // the first warning
};

// Opens `file` with libtiff in `mode` ("r" or "w"); allocations of libtiff
// are capped at `mostAlloc` bytes each. Null when it cannot (Error says why).
TIFF* OpenTiffStream(std::FILE* file, const char* mode, TiffMessages& messages, tmsize_t mostAlloc);
