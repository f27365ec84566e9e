#pragma once
// libtiff on a stdio stream, with its errors and warnings kept for the
// caller instead of printed.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

struct TiffMessages {
  std::string Error;    // the first error
  std::string Warning;  // the first warning
};

// Opens `file` for reading with libtiff; allocations of libtiff are capped
// at `mostAlloc` bytes each. Null when it cannot (Error says why).
TIFF* OpenTiffStream(std::FILE* file, TiffMessages& messages, tmsize_t mostAlloc);

// A file in memory that libtiff writes, seeking back and forth as it does;
// the streams a file is saved through go one way only, so a TIFF is made
// here whole and then written out.
struct TiffMemoryFile {
  std::vector<std::uint8_t> Bytes;
  std::uint64_t At = 0;
};
// Opens `memory` for writing with libtiff. Null when it cannot.
TIFF* OpenTiffMemory(TiffMemoryFile& memory, TiffMessages& messages);
