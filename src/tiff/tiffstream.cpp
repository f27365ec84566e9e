// libtiff on a stdio stream.
#include "tiff/tiffstream.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <sys/types.h>

namespace {

std::FILE* Stream(thandle_t h) { return static_cast<std::FILE*>(h); }

// A short count, at the end of the file or on an error, is passed on for libtiff to judge.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  return n <= 0 ? 0 : static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(n), Stream(h)));
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  return n <= 0 ? 0 : static_cast<tmsize_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(n), Stream(h)));
}
// toff_t is unsigned, so failure is reported as all ones, and offsets that a signed off_t cannot
// hold are refused before the cast.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  if (fseeko(Stream(h), static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  const off_t at = ftello(Stream(h));
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
// The stream or memory belongs to the caller and outlives the handle, so TIFFClose must not close
// it.
int CloseProc(thandle_t) { return 0; }
// Finds the size by seeking to the end, then restores the position. A stream that cannot seek
// gives 0.
toff_t SizeProc(thandle_t h) {
  std::FILE* f = Stream(h);
  const off_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
  fseeko(f, at, SEEK_SET);
  return end < 0 ? 0 : static_cast<toff_t>(end);
}
TiffMemoryFile& Memory(thandle_t h) { return *static_cast<TiffMemoryFile*>(h); }

// MemorySeek may leave At beyond the end, which reads as nothing. With 100 bytes and At at 90, a
// request for 20 gives 10.
tmsize_t MemoryRead(thandle_t h, void* buffer, tmsize_t n) {
  TiffMemoryFile& m = Memory(h);
  if (n <= 0 || m.At >= m.Bytes.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), m.Bytes.size() - m.At);
  std::memcpy(buffer, m.Bytes.data() + m.At, count);
  m.At += count;
  return static_cast<tmsize_t>(count);
}
// Grows the vector only when the write passes its end, so overwriting earlier bytes keeps what
// follows, and a gap left by a seek is filled with zeros. Running out of memory is returned as 0,
// because an exception must not travel through libtiff's C code.
tmsize_t MemoryWrite(thandle_t h, void* buffer, tmsize_t n) {
  TiffMemoryFile& m = Memory(h);
  if (n <= 0) return 0;
  const std::uint64_t end = m.At + static_cast<std::uint64_t>(n);
  try {
    if (end > m.Bytes.size()) m.Bytes.resize(end);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(m.Bytes.data() + m.At, buffer, static_cast<std::size_t>(n));
  m.At = end;
  return n;
}
// Seeking past the end is allowed, up to 2^40 bytes. A negative offset arrives as a huge unsigned
// one and is refused.
toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
  TiffMemoryFile& m = Memory(h);
  const std::uint64_t base = whence == SEEK_CUR ? m.At : whence == SEEK_END ? m.Bytes.size() : 0;
  if (offset > (std::uint64_t{1} << 40) - base) return static_cast<toff_t>(-1);
  m.At = base + offset;
  return m.At;
}
toff_t MemorySize(thandle_t h) { return Memory(h).Bytes.size(); }

// Returning 0 says that mapping is not available, so libtiff uses the read procedures.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message only and drops later ones. The text is cut to 255 characters before the
// module name is put in front.
void Keep(std::string& into, const char* module, const char* format, va_list args) {
  if (!into.empty()) return;
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  into = module && *module ? std::string(module) + ": " + text : std::string(text);
}

// Returning 1 marks the message as handled, so libtiff does not go on to its global handlers.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  Keep(static_cast<TiffMessages*>(user)->Error, module, format, args);
  return 1;
}
int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  Keep(static_cast<TiffMessages*>(user)->Warning, module, format, args);
  return 1;
}

// The caller frees the options. `messages` must outlive the handle opened with them, since the
// handlers write to it.
TIFFOpenOptions* Options(TiffMessages& messages, tmsize_t mostAlloc) {
  // Whatever a handle's own handlers do not take must not reach stderr.
  static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    messages.Error = "not enough memory";
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, mostAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
  return options;
}

}  // namespace

TIFF* OpenTiffMemory(TiffMemoryFile& memory, TiffMessages& messages) {
  // A cap of 0 means no limit on libtiff's single allocations.
  TIFFOpenOptions* options = Options(messages, 0);
  if (!options) return nullptr;
  TIFF* tif = TIFFClientOpenExt("TIFF", "w", &memory, MemoryRead, MemoryWrite, MemorySeek, CloseProc, MemorySize,
                                MapProc, UnmapProc, options);
  // libtiff has copied the settings by now, so the options can go whether or not the opening
  // worked.
  TIFFOpenOptionsFree(options);
  if (!tif && messages.Error.empty()) messages.Error = "not enough memory";
  return tif;
}

TIFF* OpenTiffStream(std::FILE* file, TiffMessages& messages, tmsize_t mostAlloc) {
  TIFFOpenOptions* options = Options(messages, mostAlloc);
  if (!options) return nullptr;
  // The "m" turns off memory mapping. Opening for reading also loads the first directory, so a
  // damaged header already fails here.
  TIFF* tif = TIFFClientOpenExt("TIFF", "rm", file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!tif && messages.Error.empty()) messages.Error = "the file is no TIFF file";
  return tif;
}
