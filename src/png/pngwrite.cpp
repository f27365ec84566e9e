// Writing pictures as PNG files through libpng.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

#include "png/pngfile.h"

namespace {

// Owns both libpng structures for one write, and the text OnError leaves. The destructor also
// covers a creation that stopped halfway, as png_destroy_write_struct accepts null handles.
struct Session {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[160] = "";
  ~Session() { png_destroy_write_struct(&png, &info); }
};

// A libpng error handler must not return, so the text is copied into the Session first and the
// jump comes last. Text beyond 159 characters is cut.
[[noreturn]] void OnError(png_structp png, png_const_charp text) {
  auto* s = static_cast<Session*>(png_get_error_ptr(png));
  std::snprintf(s->error, sizeof s->error, "%s", text);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

struct Layout {
  png_uint_32 width, height;
  int bitDepth, colourType;
  const png_color* palette;
  int colours;
  const std::uint8_t* bottomRow;  // the matrix's row 0
  std::uint64_t rowBytes;
};

// Keeps its own setjmp and no local with a destructor, since the jump out of a failing libpng call
// unwinds nothing. After false, s.error holds the reason.
bool WriteAll(Session& s, std::FILE* file, const Layout& l) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_init_io(s.png, file);
  png_set_IHDR(s.png, s.info, l.width, l.height, l.bitDepth, l.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (l.palette) png_set_PLTE(s.png, s.info, l.palette, l.colours);
  // Fast: zlib's quickest level with runs only (the Sub filter leaves long
  // runs of small differences in a photograph); palette rows are not
  // filtered, the others by Sub.
  png_set_compression_level(s.png, 1);
  png_set_compression_strategy(s.png, Z_RLE);
  png_set_filter(s.png, PNG_FILTER_TYPE_BASE, l.palette ? PNG_FILTER_NONE : PNG_FILTER_SUB);
  png_write_info(s.png, s.info);
  if (l.colourType == PNG_COLOR_TYPE_RGB) png_set_bgr(s.png);
  // The last matrix row goes out first: with a height of 3, y = 0 writes row 2 and y = 2 writes
  // row 0.
  for (png_uint_32 y = 0; y < l.height; ++y)
    png_write_row(s.png, l.bottomRow + (l.height - 1 - y) * l.rowBytes);
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace

bool WritePNG(std::FILE* file, const TPicture& picture, std::string& problem) {
  problem = WhyUnwritable(picture);
  if (!problem.empty()) return false;
  const BITMAPINFOHEADER& header = picture.Info.bmiHeader;
  const unsigned bits = picture.BitCount();
  MatrixLock lock(picture.Pixels);
  const std::uint64_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(header.biWidth), bits);
  if (!lock) {
    problem = "the picture has no pixels to write";
    return false;
  }

  Layout l{static_cast<png_uint_32>(header.biWidth), static_cast<png_uint_32>(header.biHeight),
           8, PNG_COLOR_TYPE_RGB, nullptr, 0, picture.Pixels.ArrayAddr, rowBytes};
  // Declared outside the block below because l.palette points into it until WriteAll returns.
  std::vector<png_color> palette;
  if (bits <= 8) {
    l.bitDepth = static_cast<int>(bits);
    if (StartsWithColours(picture.Info.bmiColors, GreyLevels(bits))) {
      l.colourType = PNG_COLOR_TYPE_GRAY;
    } else {
      l.colourType = PNG_COLOR_TYPE_PALETTE;
      // Sized for every index the pixels can hold, 16 entries at 4 bits; entries the colour table
      // lacks stay black.
      palette.resize(std::size_t{1} << bits);
      for (std::size_t i = 0; i < palette.size() && i < picture.Info.bmiColors.size(); ++i) {
        const RGBQUAD& q = picture.Info.bmiColors[i];
        palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
      }
      l.palette = palette.data();
      l.colours = static_cast<int>(palette.size());
    }
  }

  // Lives here and not in WriteAll, so that its destructor runs normally after an error has jumped
  // back there.
  Session s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) {
    problem = "not enough memory";
    return false;
  }
  if (!WriteAll(s, file, l)) {
    problem = s.error;
    return false;
  }
  return true;
}
