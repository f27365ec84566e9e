// libtiff on a stdio stream.
#include "tiff/tiffstream.h"

#include <cstdarg>
#include <sys/types.h>

namespace {

std::FILE* Stream(thandle_t h) { return static_cast<std::FILE*>(h); }

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  return n <= 0 ? 0 : static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(n), Stream(h)));
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  return n <= 0 ? 0 : static_cast<tmsize_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(n), Stream(h)));
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  if (fseeko(Stream(h), static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  const off_t at = ftello(Stream(h));
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
  std::FILE* f = Stream(h);
  const off_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
  fseeko(f, at, SEEK_SET);
  return end < 0 ? 0 : static_cast<toff_t>(end);
}
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

void Keep(std::string& into, const char* module, const char* format, va_list args) {
  if (!into.empty()) return;
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  into = module && *module ? std::string(module) + ": " + text : std::string(text);
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  Keep(static_cast<TiffMessages*>(user)->Error, module, format, args);
  return 1;
}
int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  Keep(static_cast<TiffMessages*>(user)->Warning, module, format, args);
  return 1;
}

}  // namespace

TIFF* OpenTiffStream(std::FILE* file, const char* mode, TiffMessages& messages, tmsize_t mostAlloc) {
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
  TIFF* tif = TIFFClientOpenExt("TIFF", mode, file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!tif && messages.Error.empty()) messages.Error = "the file is no TIFF file";
  return tif;
}
