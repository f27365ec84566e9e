// Reading PNG files through libpng into bottom-up DIB rows. libpng reports
// errors by jumping back to a setjmp; each step that can fail sets its own in
// a function that holds nothing with a destructor.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "png/pngfile.h"

namespace {

// Deflate gives at most 1032 bytes for each byte of compressed data.
constexpr std::uint64_t kMostDeflateRatio = 1032;
// No chunk the reader keeps may ask for more than this.
constexpr png_alloc_size_t kMostChunkBytes = 8u << 20;

struct Session {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[160] = "";
  ~Session() { png_destroy_read_struct(&png, &info, nullptr); }
};

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
  auto* s = static_cast<Session*>(png_get_error_ptr(png));
  std::snprintf(s->error, sizeof s->error, "%s", text);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0, passes = 1;
  png_size_t rowBytes = 0;
  std::vector<png_color> palette;
};

// Reads the chunks up to the pixel data and sets the transformations that
// make libpng's rows as close to DIB rows as it can: BGR order, no alpha,
// 16-bit samples rounded to 8.
bool ReadHeader(Session& s, Header& h) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_sig_bytes(s.png, 8);
  png_read_info(s.png, s.info);
  png_get_IHDR(s.png, s.info, &h.width, &h.height, &h.bitDepth, &h.colourType, &h.interlace, nullptr, nullptr);
  if (h.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(s.png, s.info, &colours, &count) && count > 0) h.palette.assign(colours, colours + count);
  }
  if (h.colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s.png);
  if (h.bitDepth == 16) png_set_scale_16(s.png);
  if (h.colourType & PNG_COLOR_MASK_COLOR && h.colourType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(s.png);
  h.passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  h.rowBytes = png_get_rowbytes(s.png, s.info);
  return true;
}

bool ReadRow(Session& s, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_row(s.png, row, nullptr);
  return true;
}

// Clears the bits of a packed row's last byte that lie beyond its pixels.
void ClearTail(std::uint8_t* row, std::uint32_t width, unsigned bits) {
  const std::uint64_t used = std::uint64_t{width} * bits;
  if (used % 8) row[used / 8] &= static_cast<std::uint8_t>(0xFF00 >> (used % 8));
}

// Widens a row of 2-bit indices (first pixel in the high bits) to 4 bits.
void WidenTwoBits(std::uint8_t* row, std::uint32_t width, std::vector<std::uint8_t>& scratch) {
  scratch.assign(row, row + (width + 3) / 4);
  for (std::uint32_t x = 0; x < width; x += 2) {
    const unsigned a = (scratch[x / 4] >> (6 - 2 * (x % 4))) & 3;
    const unsigned b = x + 1 < width ? (scratch[(x + 1) / 4] >> (6 - 2 * ((x + 1) % 4))) & 3 : 0;
    row[x / 2] = static_cast<std::uint8_t>(a << 4 | b);
  }
}

}  // namespace

bool IsPNG(std::span<const std::uint8_t> start) {
  return start.size() >= 8 && png_sig_cmp(start.data(), 0, 8) == 0;
}

ImageRead ReadPNG(std::FILE* file, TPicture& picture, std::string& problem, std::string& warning,
                  const kernels::RowProgress& progress) {
  picture = TPicture{};
  problem.clear();
  warning.clear();
  auto fail = [&](std::string why) {
    picture = TPicture{};
    problem = std::move(why);
    return ImageRead::Failed;
  };

  std::uint8_t signature[8];
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature || !IsPNG(signature))
    return fail("The file does not start with the PNG signature");
  const std::uint64_t dataBytes = FileBytesLeft(file);
  // The size in the header chunk, which comes first, is judged before libpng
  // sees it (it would only say the header is invalid).
  std::uint8_t ihdr[16];
  if (std::fread(ihdr, 1, sizeof ihdr, file) == sizeof ihdr && std::memcmp(ihdr + 4, "IHDR", 4) == 0) {
    auto be32 = [](const std::uint8_t* p) {
      return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    const std::uint32_t w = be32(ihdr + 8), h = be32(ihdr + 12);
    if (w > 0xFFFF || h > 0xFFFF) return fail(SizeProblem(w, h));
  }
  if (std::fseek(file, 8, SEEK_SET) != 0) return fail("The PNG file cannot be read");

  Session s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return fail("There is not enough memory to read the PNG file");
  png_init_io(s.png, file);
  png_set_user_limits(s.png, 0xFFFF, 0xFFFF);
  png_set_chunk_malloc_max(s.png, kMostChunkBytes);
  png_set_chunk_cache_max(s.png, 1000);
  // The picture needs none of the chunks of text, profiles or other data,
  // and libpng gives each of them a buffer of the length it claims before
  // reading it: they are skipped unread, whatever length they claim.
  static const png_byte kUnread[] = "iCCP\0tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0pCAL\0sCAL\0hIST\0";
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kUnread, static_cast<int>(sizeof kUnread / 5));

  Header h;
  if (!ReadHeader(s, h)) return fail(std::string("The PNG header cannot be read: ") + s.error);

  unsigned bits = 24;
  std::vector<RGBQUAD> table;
  if (h.colourType == PNG_COLOR_TYPE_PALETTE) {
    bits = h.bitDepth == 1 ? 1 : h.bitDepth <= 4 ? 4 : 8;
    for (const png_color& c : h.palette) table.push_back({c.blue, c.green, c.red, 0});
  } else if (!(h.colourType & PNG_COLOR_MASK_COLOR)) {
    bits = h.bitDepth == 1 ? 1 : h.bitDepth <= 4 ? 4 : 8;
    table = GreyLevels(h.bitDepth >= 8 ? 8 : h.bitDepth);
  }
  if (!TPicture::SizeFits(h.width, h.height, bits)) return fail(SizeProblem(h.width, h.height));
  const auto width = static_cast<std::uint16_t>(h.width), height = static_cast<std::uint16_t>(h.height);
  const std::uint64_t rowBytes = DibRowBytes(width, bits);
  if (h.rowBytes > rowBytes) return fail("The PNG rows do not fit the picture's rows");
  if (std::string why = TooLittleData(dataBytes, kMostDeflateRatio, width, height, rowBytes * height); !why.empty())
    return fail(std::move(why));

  picture.Describe(width, height, bits, std::move(table));
  if (!picture.Pixels.Init(static_cast<std::int32_t>(rowBytes), height))
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  MatrixLock lock(picture.Pixels);
  if (!lock)
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");

  // Rows come top first; the matrix keeps them bottom first.
  bool anyRow = false, complete = true;
  for (int pass = 0; pass < h.passes && complete; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      if (progress && !progress(static_cast<std::int32_t>((static_cast<std::uint64_t>(pass) * height + y) / h.passes))) {
        picture = TPicture{};
        return ImageRead::Cancelled;
      }
      if (!ReadRow(s, picture.Pixels.RowPtr(height - 1 - static_cast<std::int32_t>(y)))) {
        complete = false;
        break;
      }
      anyRow = true;
    }
  }
  if (!complete) {
    if (!anyRow) return fail(std::string("The PNG pixel data cannot be read: ") + s.error);
    warning = std::feof(file) ? std::string("The PNG file ends before all its pixels: ") + kEndsEarlyPixels
                              : std::string("The PNG pixel data is damaged (") + s.error + "): " + kEndsEarlyPixels;
  }

  if (h.bitDepth == 2) {
    std::vector<std::uint8_t> scratch;
    for (std::int32_t r = 0; r < height; ++r) WidenTwoBits(picture.Pixels.RowPtr(r), width, scratch);
  } else if (bits < 8) {
    for (std::int32_t r = 0; r < height; ++r) ClearTail(picture.Pixels.RowPtr(r), width, bits);
  }
  return ImageRead::Done;
}
