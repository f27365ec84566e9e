// Reading JPEG files through libjpeg into bottom-up DIB rows. libjpeg's
// errors jump back to a setjmp through our own error manager (its default
// one would end the program); each step that can fail sets its own in a
// function that holds nothing with a destructor.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "jpeg/jpegfile.h"

namespace {

// Huffman-coded data gives at most about 1230 bytes of pixels per byte (one
// bit per block of a ten-block MCU); 2048 leaves room.
constexpr std::uint64_t kMostJpegRatio = 2048;
// More scans than any encoder writes: a file of thousands of tiny scans
// would take minutes.
constexpr int kMostScans = 1000;

struct Session {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr monitor{};
  std::jmp_buf jump;
  char error[JMSG_LENGTH_MAX] = "";
  char warning[JMSG_LENGTH_MAX] = "";
  bool endedEarly = false;
  bool created = false;
  // While the scans of a progressive file are gathered, the reader's
  // progress is asked here.
  const kernels::RowProgress* progress = nullptr;
  bool gathering = false;
  bool cancelled = false;
  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

Session& Of(j_common_ptr c) { return *reinterpret_cast<Session*>(c->client_data); }

[[noreturn]] void OnError(j_common_ptr c) {
  Session& s = Of(c);
  (*c->err->format_message)(c, s.error);
  std::longjmp(s.jump, 1);
}

void OnMessage(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace messages
  Session& s = Of(c);
  if (c->err->msg_code == JWRN_JPEG_EOF) s.endedEarly = true;
  if (c->err->num_warnings++ == 0) (*c->err->format_message)(c, s.warning);
}

void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr c) {
  Session& s = Of(c);
  if (s.cinfo.input_scan_number > kMostScans) {
    std::snprintf(s.error, sizeof s.error, "the file has more than %d scans", kMostScans);
    std::longjmp(s.jump, 1);
  }
  if (s.gathering && s.progress && *s.progress && !(*s.progress)(0)) {
    s.cancelled = true;
    std::longjmp(s.jump, 1);
  }
}

// Reads from `file`, or from `memory` when there is no file.
bool Create(Session& s, std::FILE* file, std::span<const std::uint8_t> memory = {}) {
  s.cinfo.err = jpeg_std_error(&s.errors);
  s.errors.error_exit = OnError;
  s.errors.emit_message = OnMessage;
  s.errors.output_message = OnOutput;
  s.cinfo.client_data = &s;
  if (setjmp(s.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.monitor.progress_monitor = OnProgress;
  s.cinfo.progress = &s.monitor;
  if (file) {
    jpeg_stdio_src(&s.cinfo, file);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  } else {
    jpeg_mem_src(&s.cinfo, memory.data(), static_cast<unsigned long>(memory.size()));
  }
  jpeg_read_header(&s.cinfo, TRUE);
  return true;
}

bool Start(Session& s) {
  if (setjmp(s.jump)) return false;
  s.gathering = true;
  jpeg_start_decompress(&s.cinfo);
  s.gathering = false;
  return true;
}

bool ReadRow(Session& s, std::uint8_t* row) {
  if (setjmp(s.jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&s.cinfo, rows, 1) == 1;
}

std::uint32_t Get(const std::uint8_t* p, bool big, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[big ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
  return v;
}

void Reverse(std::uint8_t* row, std::uint32_t width, unsigned channels) {
  for (std::uint32_t a = 0, b = width - 1; a < b; ++a, --b)
    for (unsigned c = 0; c < channels; ++c) std::swap(row[a * channels + c], row[b * channels + c]);
}

}  // namespace

bool IsJPEG(std::span<const std::uint8_t> start) {
  return start.size() >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

int ExifOrientation(std::span<const std::uint8_t> app1) {
  // "Exif\0\0", then a TIFF header (byte order, 42, offset of the first
  // directory) and the directory's 12-byte entries; offsets count from the
  // TIFF header.
  if (app1.size() < 6 + 8 || std::memcmp(app1.data(), "Exif\0\0", 6) != 0) return 1;
  const std::span<const std::uint8_t> tiff = app1.subspan(6);
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  if (Get(&tiff[2], big, 2) != 42) return 1;
  const std::uint64_t directory = Get(&tiff[4], big, 4);
  if (directory + 2 > tiff.size()) return 1;
  const std::uint32_t entries = Get(&tiff[directory], big, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t at = directory + 2 + 12 * std::uint64_t{i};
    if (at + 12 > tiff.size()) return 1;
    if (Get(&tiff[at], big, 2) != 0x0112) continue;
    // A SHORT of count 1, held in the first two bytes of the value field.
    if (Get(&tiff[at + 2], big, 2) != 3 || Get(&tiff[at + 4], big, 4) != 1) return 1;
    const std::uint32_t value = Get(&tiff[at + 8], big, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

ImageRead ReadJPEG(std::FILE* file, TPicture& picture, std::string& problem, std::string& warning,
                   const kernels::RowProgress& progress) {
  picture = TPicture{};
  problem.clear();
  warning.clear();
  auto fail = [&](std::string why) {
    picture = TPicture{};
    problem = std::move(why);
    return ImageRead::Failed;
  };
  const std::uint64_t dataBytes = FileBytesLeft(file);

  Session s;
  s.progress = &progress;
  if (!Create(s, file)) return fail(std::string("The JPEG header cannot be read: ") + s.error);
  jpeg_decompress_struct& c = s.cinfo;

  int orientation = 1;
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) {
      orientation = ExifOrientation({m->data, m->data_length});
      if (orientation != 1) break;
    }

  unsigned bits = 24, channels = 3;
  std::vector<RGBQUAD> table;
  switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
      c.out_color_space = JCS_GRAYSCALE;
      bits = 8;
      channels = 1;
      table = GreyRamp();
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      c.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      return fail("The JPEG image is in CMYK colours, which cannot be read: convert it to RGB first");
    default:
      return fail("The JPEG image's colour space (" + std::to_string(c.num_components) +
                  " components) cannot be read");
  }
  const std::uint32_t fileWidth = c.image_width, fileHeight = c.image_height;
  const bool turned = orientation >= 5;
  const std::uint32_t w = turned ? fileHeight : fileWidth, h = turned ? fileWidth : fileHeight;
  if (!TPicture::SizeFits(w, h, bits)) return fail(SizeProblem(w, h));
  const auto width = static_cast<std::uint16_t>(w), height = static_cast<std::uint16_t>(h);
  const std::uint64_t rowBytes = DibRowBytes(width, bits);
  const std::uint64_t needed = rowBytes * height;
  if (std::string why = TooLittleData(dataBytes, kMostJpegRatio, width, height, needed); !why.empty())
    return fail(std::move(why));
  // libjpeg's own buffers (a progressive file keeps all its coefficients,
  // two bytes a sample) stay within what such a picture needs.
  c.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(3 * needed + (64u << 20), LONG_MAX));

  // Width and Height are known before the first progress call.
  picture.Describe(width, height, bits, std::move(table));
  if (!Start(s)) {
    if (s.cancelled) {
      picture = TPicture{};
      return ImageRead::Cancelled;
    }
    return fail(std::string("The JPEG data cannot be read: ") + s.error);
  }
  if (c.output_width != fileWidth || c.output_height != fileHeight ||
      static_cast<unsigned>(c.output_components) != channels)
    return fail("The JPEG image cannot be decoded as it describes itself");

  const std::string noMemory =
      "There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (!picture.Pixels.Init(static_cast<std::int32_t>(rowBytes), height)) return fail(noMemory);
  // Orientations 5 to 8 turn the picture: the rows are decoded into a
  // scratch matrix first, top row first.
  LargeByteMatrix decoded;
  if (turned && !decoded.Init(static_cast<std::int32_t>(std::uint64_t{fileWidth} * channels),
                              static_cast<std::int32_t>(fileHeight)))
    return fail(noMemory);
  MatrixLock lock(picture.Pixels), scratchLock(decoded);
  if (!lock || (turned && !scratchLock)) return fail(noMemory);

  const bool upsideDown = orientation == 3 || orientation == 4;
  const bool mirrored = orientation == 2 || orientation == 3;
  std::uint32_t y = 0;
  for (; y < fileHeight; ++y) {
    if (progress && !progress(static_cast<std::int32_t>(y))) {
      picture = TPicture{};
      return ImageRead::Cancelled;
    }
    std::uint8_t* row = turned       ? decoded.RowPtr(static_cast<std::int32_t>(y))
                        : upsideDown ? picture.Pixels.RowPtr(static_cast<std::int32_t>(y))
                                     : picture.Pixels.RowPtr(static_cast<std::int32_t>(fileHeight - 1 - y));
    if (!ReadRow(s, row)) break;
    if (mirrored) Reverse(row, fileWidth, channels);
  }
  if (y < fileHeight) {
    if (y == 0) return fail(std::string("The JPEG data cannot be read: ") + s.error);
    warning = "The JPEG data cannot be read past row " + std::to_string(y) + " (" + s.error + "): " +
              kEndsEarlyPixels;
  } else if (s.endedEarly) {
    warning = "The JPEG file ends before all its pixels: the rest are filled in plain";
  } else if (c.err->num_warnings > 0) {
    warning = std::string("The JPEG data is damaged (") + s.warning + "): some pixels may be wrong";
  }

  if (turned) {
    // Upright row v (top first) is the file's column x, read top to bottom
    // (5, 6) or bottom to top (7, 8 mirror it); its pixel u is the file's row
    // u (5, 8) or H - 1 - u (6, 7).
    for (std::uint32_t v = 0; v < h; ++v) {
      const std::uint32_t x = orientation <= 6 ? v : fileWidth - 1 - v;
      std::uint8_t* out = picture.Pixels.RowPtr(static_cast<std::int32_t>(h - 1 - v));
      const bool fromBottom = orientation == 6 || orientation == 7;
      for (std::uint32_t u = 0; u < w; ++u) {
        const std::uint32_t fy = fromBottom ? fileHeight - 1 - u : u;
        const std::uint8_t* in = decoded.RowPtr(static_cast<std::int32_t>(fy)) + std::uint64_t{x} * channels;
        for (unsigned k = 0; k < channels; ++k) out[u * channels + k] = in[k];
      }
    }
  }
  return ImageRead::Done;
}

bool DecodeJPEGLuma(std::span<const std::uint8_t> data, int boxWidth, int boxHeight, TGreyImage& grey,
                    std::string& problem) {
  grey.Width = grey.Height = 0;
  // Too short for a start-of-image marker and another marker.
  if (data.size() < 4) {
    problem = "the frame holds " + std::to_string(data.size()) + " bytes, no JPEG";
    return false;
  }
  Session s;
  if (!Create(s, nullptr, data)) {
    problem = std::string("the frame's JPEG header cannot be read: ") + s.error;
    return false;
  }
  jpeg_decompress_struct& c = s.cinfo;
  if (c.image_width == 0 || c.image_height == 0 || c.image_width > kMostFrameSide ||
      c.image_height > kMostFrameSide) {
    problem = "the frame claims " + std::to_string(c.image_width) + " x " + std::to_string(c.image_height) +
              " pixels";
    return false;
  }
  // The luma is the first component of a YCbCr or grey JPEG: no colour
  // conversion, no chroma upsampling.
  if (c.jpeg_color_space != JCS_YCbCr && c.jpeg_color_space != JCS_GRAYSCALE) {
    problem = "the frame is neither YCbCr nor grey";
    return false;
  }
  c.out_color_space = JCS_GRAYSCALE;
  c.do_fancy_upsampling = FALSE;
  // The smallest scale M/8 at which the picture, fitted into the box, still
  // needs no enlarging: the inverse DCT then does most of the shrinking.
  c.scale_denom = 8;
  c.scale_num = 8;
  for (unsigned m = 1; m < 8; ++m)
    if (std::uint64_t{c.image_width} * m >= std::uint64_t{8} * static_cast<unsigned>(boxWidth) ||
        std::uint64_t{c.image_height} * m >= std::uint64_t{8} * static_cast<unsigned>(boxHeight)) {
      c.scale_num = m;
      break;
    }
  c.mem->max_memory_to_use = 64L << 20;
  if (!Start(s)) {
    problem = std::string("the frame's JPEG data cannot be read: ") + s.error;
    return false;
  }
  if (c.output_components != 1 || c.output_width == 0 || c.output_height == 0 ||
      c.output_width > c.image_width || c.output_height > c.image_height) {
    problem = "the frame cannot be decoded as it describes itself";
    return false;
  }
  grey.Width = static_cast<int>(c.output_width);
  grey.Height = static_cast<int>(c.output_height);
  grey.Pixels.resize(std::size_t{c.output_width} * c.output_height);
  for (std::uint32_t y = 0; y < c.output_height; ++y)
    if (!ReadRow(s, grey.Pixels.data() + std::size_t{y} * c.output_width)) {
      // A frame cut short: libjpeg fills in what the data lacks, but a fatal
      // error leaves the rows below unwritten.
      std::fill(grey.Pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * c.output_width),
                grey.Pixels.end(), std::uint8_t{128});
      break;
    }
  return true;
}
