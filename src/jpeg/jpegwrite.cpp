// Writing pictures as JPEG files through libjpeg, with our own error manager.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "jpeg/jpegfile.h"

namespace {

// Compresses a locked picture into an open file, one row at a time from the top. WriteJPEG checks
// the picture, copies its colours and describes it in a Source; WriteAll then drives libjpeg,
// taking each scanline from Row. A fatal libjpeg error goes through OnError, which stores the
// message in the Session and jumps back into WriteAll. The Session belongs to WriteJPEG, so its
// message and destructor outlive that jump.
struct Session {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump;
  char error[JMSG_LENGTH_MAX] = "";
  bool created = false;
  ~Session() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// libjpeg requires that error_exit never returns; client_data leads back to the Session whose jump
// WriteAll has set.
[[noreturn]] void OnError(j_common_ptr c) {
  auto& s = *reinterpret_cast<Session*>(c->client_data);
  (*c->err->format_message)(c, s.error);
  std::longjmp(s.jump, 1);
}
void OnMessage(j_common_ptr, int) {}

struct Source {
  std::uint32_t width, height;
  unsigned bits;           // 1, 4, 8 or 24
  bool grey;               // 8 bits written as they are
  const std::uint8_t* bottomRow;
  std::uint64_t rowBytes;
  const std::array<RGBQUAD, 256>* table;  // the colours of 1, 4 and 8 bits
  std::uint8_t* scratch;                  // a BGR row for those
};

// The picture's top row y as libjpeg takes it: as stored for grey and 24
// bits, through the colour table for the others.
std::uint8_t* Row(const Source& f, std::uint32_t y) {
  // Rows are stored bottom up: with a height of 3, y = 0 starts 2 * rowBytes in.
  auto* row = const_cast<std::uint8_t*>(f.bottomRow + (f.height - 1 - y) * f.rowBytes);
  if (f.bits == 24 || f.grey) return row;
  for (std::uint32_t x = 0; x < f.width; ++x) {
    // The leftmost pixel sits in the highest bits: at 4 bits x = 5 is the low nibble of byte 2, at
    // 1 bit x = 10 is bit 5 of byte 1.
    const unsigned index = f.bits == 8   ? row[x]
                           : f.bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                         : (row[x >> 3] >> (7 - (x & 7))) & 1;
    const RGBQUAD& q = (*f.table)[index];
    f.scratch[3 * x] = q.rgbBlue;
    f.scratch[3 * x + 1] = q.rgbGreen;
    f.scratch[3 * x + 2] = q.rgbRed;
  }
  // Each call overwrites the same buffer, so a row must be written before the next is fetched.
  return f.scratch;
}

bool WriteAll(Session& s, std::FILE* file, const Source& f, int quality) {
  s.cinfo.err = jpeg_std_error(&s.errors);
  s.errors.error_exit = OnError;
  s.errors.emit_message = OnMessage;
  s.cinfo.client_data = &s;
  // Must precede the first libjpeg call that can fail, since OnError jumps here.
  if (setjmp(s.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  jpeg_stdio_dest(&s.cinfo, file);
  s.cinfo.image_width = f.width;
  s.cinfo.image_height = f.height;
  s.cinfo.input_components = f.grey ? 1 : 3;
  s.cinfo.in_color_space = f.grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The defaults depend on in_color_space and reset the quality, hence this order.
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  jpeg_start_compress(&s.cinfo, TRUE);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    JSAMPROW rows[1] = {Row(f, y)};
    jpeg_write_scanlines(&s.cinfo, rows, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

bool WriteJPEG(std::FILE* file, const TPicture& picture, int quality, std::string& problem) {
  problem = WhyUnwritable(picture, 65500);
  if (!problem.empty()) return false;
  const BITMAPINFOHEADER& header = picture.Info.bmiHeader;
  const unsigned bits = picture.BitCount();
  MatrixLock lock(picture.Pixels);
  const std::uint64_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(header.biWidth), bits);
  if (!lock) {
    problem = "the picture has no pixels to write";
    return false;
  }
  std::array<RGBQUAD, 256> table{};
  for (std::size_t i = 0; i < table.size() && i < picture.Info.bmiColors.size(); ++i) {
    table[i] = picture.Info.bmiColors[i];
    table[i].rgbReserved = 0;
  }
  const bool grey = bits == 8 && StartsWithColours(picture.Info.bmiColors, GreyRamp());
  // Three bytes per pixel, needed only when Row goes through the table.
  std::vector<std::uint8_t> scratch(bits == 24 || grey ? 0 : 3 * static_cast<std::size_t>(header.biWidth));
  const Source source{static_cast<std::uint32_t>(header.biWidth), static_cast<std::uint32_t>(header.biHeight),
                      bits, grey, picture.Pixels.ArrayAddr, rowBytes, &table, scratch.data()};
  Session s;
  if (!WriteAll(s, file, source, std::clamp(quality, 1, 100))) {
    problem = s.error;
    return false;
  }
  return true;
}
