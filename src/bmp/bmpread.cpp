// Reading BMP files into a bottom-up pixel matrix: plain, run-length encoded
// or through colour masks, under any kind of info header.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "bmp/bmpfile.h"
#include "bmp/bmpformat.h"
#include "matrix/wintools.h"

using namespace bmp;

namespace {

// The longest padded row a picture may have, in bytes: the largest multiple
// of 4 below 64 KiB. A 24-bit row holds at most 21844 pixels.
constexpr std::uint64_t kMaxRowBytes = 65532;

constexpr char kEndsEarly[] = "The bitmap file ends before all its pixels: the rest are left at 0";
constexpr char kNoEndCode[] =
    "The bitmap file's run-length data ends without its end-of-bitmap code: the file may have been cut short";
constexpr char kRunsPastRow[] =
    "The bitmap file's run-length data runs past the end of a row: the pixels beyond it are dropped";
constexpr char kRunsPastPicture[] =
    "The bitmap file's run-length data goes on past its last row: what lies beyond is dropped";

// A run of two bytes gives at most 255 pixels: a little under 128 pixels a
// byte of the file.
constexpr std::uint64_t kMostRleBytesPerByte = 128;

bool ReadExactly(std::FILE* f, void* buffer, std::size_t bytes) {
  return std::fread(buffer, 1, bytes, f) == bytes;
}

// The bytes from the position to the end of the file; the position stays.
// A stream whose length cannot be learnt counts as holding everything.
std::uint64_t BytesLeft(std::FILE* f) {
  const long at = std::ftell(f);
  if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return UINT64_MAX;
  const long end = std::ftell(f);
  if (std::fseek(f, at, SEEK_SET) != 0 || end < at) return UINT64_MAX;
  return static_cast<std::uint64_t>(end - at);
}

// Every kind of info header, as one value: what the colour table and the
// pixels need to be read.
struct Layout {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0, height = 0;  // the height as a count of rows
  bool topDown = false;                // rows stored top row first (a negative height)
  unsigned bits = 0;                   // the file's bits per pixel
  std::uint32_t compression = kPlain;
  std::uint32_t masks[3] = {};    // red, green, blue of 16- and 32-bit pixels
  std::uint32_t maskBytes = 0;    // bytes of masks between the header and the colour table
  std::uint32_t entrySize = 4;    // bytes of a colour table entry
  std::uint32_t coloursUsed = 0, coloursImportant = 0;
  std::int32_t xPerMeter = 0, yPerMeter = 0;
};

bool KnownHeaderSize(std::uint32_t size) {
  for (std::uint32_t known : {kCoreHeaderSize, kInfoHeaderSize, 52u, 56u, kOs2InfoHeaderSize, 108u, kLargestHeaderSize})
    if (size == known) return true;
  return false;
}

bool HasMasks(const Layout& l) {
  return (l.compression == kBitFields || l.compression == kAlphaBitFields) && l.headerSize != kOs2InfoHeaderSize;
}

// Reads the info header of whichever kind the file has, and the masks that
// follow a 40-byte one; the file stands at the colour table after it.
// NotABitmap when the file ends before the header's size; Failed with
// `problem` when the size is no header's or the file ends inside it.
BmpRead ReadLayout(std::FILE* file, Layout& l, std::string& problem) {
  std::uint8_t raw[kLargestHeaderSize + 16];
  if (!ReadExactly(file, raw, 4)) return BmpRead::NotABitmap;
  l.headerSize = Get32(raw);
  if (!KnownHeaderSize(l.headerSize)) {
    problem = "The bitmap's header is ";
    problem.append(std::to_string(l.headerSize))
        .append(" bytes long: only headers of 12, 40, 52, 56, 64, 108 and 124 bytes can be read");
    return BmpRead::Failed;
  }
  if (!ReadExactly(file, raw + 4, l.headerSize - 4)) {
    problem = "The bitmap file ends inside its header";
    return BmpRead::Failed;
  }
  if (l.headerSize == kCoreHeaderSize) {
    l.width = Get16(raw + 4);
    l.height = Get16(raw + 6);
    l.bits = Get16(raw + 10);
    l.entrySize = 3;
  } else {
    l.width = static_cast<std::int32_t>(Get32(raw + 4));
    const auto height = static_cast<std::int32_t>(Get32(raw + 8));
    l.topDown = height < 0;
    l.height = l.topDown ? -std::int64_t{height} : height;
    l.bits = Get16(raw + 14);
    l.compression = Get32(raw + 16);
    l.xPerMeter = static_cast<std::int32_t>(Get32(raw + 24));
    l.yPerMeter = static_cast<std::int32_t>(Get32(raw + 28));
    l.coloursUsed = Get32(raw + 32);
    l.coloursImportant = Get32(raw + 36);
  }
  if (HasMasks(l) && l.headerSize == kInfoHeaderSize) {
    // After a 40-byte header the masks come first, where the colour table
    // would start: three, or four with alpha.
    l.maskBytes = l.compression == kAlphaBitFields ? 16 : 12;
    if (!ReadExactly(file, raw + kMasksAt, l.maskBytes)) {
      problem = "The bitmap file ends inside its colour masks";
      return BmpRead::Failed;
    }
  }
  if (HasMasks(l)) {
    for (int c = 0; c < 3; ++c) l.masks[c] = Get32(raw + kMasksAt + 4 * c);
  } else if (l.bits == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else if (l.bits == 32) {
    l.masks[0] = 0xFF0000, l.masks[1] = 0x00FF00, l.masks[2] = 0x0000FF;
  }
  return BmpRead::Done;
}

// 16- and 32-bit pixels are read through masks and become 24-bit ones.
bool Masked(const Layout& l) { return l.bits == 16 || l.bits == 32; }
unsigned PictureBits(const Layout& l) { return Masked(l) ? 24 : l.bits; }

std::string Hex(std::uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return text.insert(0, "0x");
}

// Why the masks of a 16- or 32-bit file cannot give colours; empty when
// each is one run of bits inside the pixel and no two share a bit.
std::string MaskProblem(const Layout& l) {
  static const char* const names[] = {"red", "green", "blue"};
  std::string why = "The bitmap's ";
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t mask = l.masks[c];
    if (mask == 0) return why.append(names[c]).append(" mask is empty");
    const std::uint32_t run = mask >> std::countr_zero(mask);
    if ((run & (run + 1)) != 0)
      return why.append(names[c]).append(" mask ").append(Hex(mask)).append(" is not one run of bits");
    if (l.bits < 32 && mask >> l.bits != 0)
      return why.append(names[c])
          .append(" mask ")
          .append(Hex(mask))
          .append(" reaches past its ")
          .append(std::to_string(l.bits))
          .append("-bit pixels");
    for (int d = 0; d < c; ++d)
      if ((l.masks[d] & mask) != 0)
        return why.append(names[d])
            .append(" and ")
            .append(names[c])
            .append(" masks overlap (")
            .append(Hex(l.masks[d]))
            .append(", ")
            .append(Hex(mask))
            .append(")");
  }
  return {};
}

// Why a compression cannot be read at the layout's bit count, saying what
// the file holds where that is known.
std::string CompressionProblem(const Layout& l) {
  const bool os2 = l.headerSize == kOs2InfoHeaderSize;
  const char* holds = os2 && l.compression == kBitFields ? "is Huffman-coded, an OS/2 kind of 1-bit bitmap"
                      : os2 && l.compression == kJpeg    ? "is run-length coded at 24 bits, an OS/2 kind of bitmap"
                      : l.compression == kJpeg           ? "holds a JPEG image"
                      : l.compression == kPng            ? "holds a PNG image"
                                                         : nullptr;
  std::string why = "The bitmap ";
  if (holds == nullptr)
    return why.append("is compressed in a way that cannot be read (compression ")
        .append(std::to_string(l.compression))
        .append(")");
  return why.append(holds)
      .append(" (compression ")
      .append(std::to_string(l.compression))
      .append("): only uncompressed, run-length and bit-field bitmaps can be read");
}

// Why a header cannot be read as a picture; empty when it can.
std::string HeaderProblem(const Layout& l) {
  if (l.width < 1 || l.width > 0xFFFF || l.height < 1 || l.height > 0xFFFF)
    return "The bitmap's width and height must each be 1 to 65535 pixels";
  const unsigned bits = l.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    std::string why = "The bitmap has ";
    return why.append(std::to_string(bits)).append(" bits per pixel: only 1, 4, 8, 16, 24 and 32 can be read");
  }
  const bool rle = (l.compression == kRle8 && bits == 8) || (l.compression == kRle4 && bits == 4);
  const bool masks = HasMasks(l) && Masked(l);
  if (l.compression != kPlain && !rle && !masks) return CompressionProblem(l);
  if (rle && l.topDown)
    return "The bitmap's rows are stored top down and run-length compressed, which a BMP file cannot be";
  if (Masked(l))
    if (std::string why = MaskProblem(l); !why.empty()) return why;
  if (DibRowBytes(static_cast<std::uint64_t>(l.width), PictureBits(l)) > kMaxRowBytes)
    return "The bitmap's rows are longer than 65532 bytes";
  return {};
}

// The 40-byte header of the picture a layout gives.
BITMAPINFOHEADER PictureHeader(const Layout& l) {
  BITMAPINFOHEADER h;
  h.biWidth = static_cast<std::int32_t>(l.width);
  h.biHeight = static_cast<std::int32_t>(l.height);
  h.biBitCount = static_cast<std::uint16_t>(PictureBits(l));
  h.biXPelsPerMeter = l.xPerMeter;
  h.biYPelsPerMeter = l.yPerMeter;
  h.biClrUsed = l.coloursUsed;
  h.biClrImportant = l.coloursImportant;
  return h;
}

// One colour of a pixel that masks hold, scaled to 8 bits: v·255 / max,
// rounded to nearest. The mask is one run of bits.
class Channel {
 public:
  explicit Channel(std::uint32_t mask)
      : shift_(static_cast<unsigned>(std::countr_zero(mask))), max_(mask >> shift_) {
    // Up to 16 bits the values are looked up: a 16-bit file has no wider channel.
    if (max_ <= 0xFFFF)
      for (std::uint32_t v = 0; v <= max_; ++v) table_.push_back(Scale(v));
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel >> shift_) & max_;
    return table_.empty() ? Scale(v) : table_[v];
  }

 private:
  std::uint8_t Scale(std::uint32_t v) const {
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
  }
  unsigned shift_;
  std::uint32_t max_;
  std::vector<std::uint8_t> table_;
};

// Turns rows of 16- or 32-bit pixels into 24-bit ones (blue, green, red).
class MaskedRow {
 public:
  explicit MaskedRow(const Layout& l) : bits_(l.bits), red_(l.masks[0]), green_(l.masks[1]), blue_(l.masks[2]) {}
  void ToRgb(const std::uint8_t* in, std::uint32_t width, std::uint8_t* out) const {
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      const std::uint32_t pixel = bits_ == 16 ? Get16(in + 2 * x) : Get32(in + 4 * x);
      out[0] = blue_(pixel);
      out[1] = green_(pixel);
      out[2] = red_(pixel);
    }
  }

 private:
  unsigned bits_;
  Channel red_, green_, blue_;
};

// Reads `entries` colour table entries of `entrySize` bytes (blue, green,
// red and, in 4-byte ones, a reserved byte) into the start of `table`.
bool ReadColourTable(std::FILE* file, std::vector<RGBQUAD>& table, std::size_t entries, std::uint32_t entrySize) {
  std::vector<std::uint8_t> raw(entries * entrySize);
  if (!ReadExactly(file, raw.data(), raw.size())) return false;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = raw.data() + i * entrySize;
    table[i] = {e[0], e[1], e[2], entrySize == 4 ? e[3] : std::uint8_t{0}};
  }
  return true;
}

// The rest of the file, a buffer at a time: the compressed data is as long
// as the file makes it, whatever the header announces.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* file) : file_(file) {}

  // Answers false when the file has no more bytes.
  bool Next(std::uint8_t& byte) {
    if (at_ == end_) {
      at_ = 0;
      end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
      if (end_ == 0) return false;
    }
    byte = buffer_[at_++];
    return true;
  }

 private:
  std::FILE* file_;
  std::uint8_t buffer_[16384];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// Decodes run-length encoded rows into `pixels` (height rows of rowBytes,
// bottom row first, already zero). A run is a count and a value, or a 0 and
// an escape: 0 ends the row, 1 ends the picture, 2 moves the position right
// and up by the next two bytes, 3..255 is that many pixels given one by one
// (padded to an even number of bytes). In 4-bit files a value holds two
// pixels, high nibble first, and runs alternate between them.
// Nothing is written outside the picture: runs and moves past the end of a
// row are cut there, and what follows the last row is not decoded; each is
// noted, as is data that ends without the end-of-bitmap escape, and
// Warning() says so. Some programs encode every row with its padding: runs
// into the padding are no overrun. Progress is asked before each row the
// position enters.
class RleDecoder {
 public:
  RleDecoder(std::uint8_t* pixels, std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height,
             bool fourBits)
      : pixels_(pixels),
        rowBytes_(rowBytes),
        width_(width),
        height_(height),
        padded_(fourBits ? 2 * rowBytes : rowBytes),
        fourBits_(fourBits) {}

  // False when progress asked to stop.
  bool Decode(ByteSource& in, const kernels::RowProgress& progress) {
    std::uint8_t count, value;
    std::uint64_t reported = UINT64_MAX;
    while (y_ < height_) {
      if (progress && y_ != reported) {
        reported = y_;
        if (!progress(static_cast<std::int32_t>(y_))) return false;
      }
      if (!in.Next(count) || !in.Next(value)) return Ended();
      if (count > 0) {
        Run(count, value);
        continue;
      }
      switch (value) {
        case 0:  // end of row
          x_ = 0;
          ++y_;
          break;
        case 1:  // end of picture
          return true;
        case 2: {  // move
          std::uint8_t dx, dy;
          if (!in.Next(dx) || !in.Next(dy)) return Ended();
          x_ += dx;
          y_ += dy;
          pastRow_ = pastRow_ || x_ > padded_;
          break;
        }
        default:
          if (!Absolute(in, value)) return Ended();
      }
    }
    // Past the last row only the end-of-bitmap escape may follow.
    pastPicture_ = y_ > height_;
    if (!in.Next(count) || !in.Next(value)) return Ended();
    pastPicture_ = pastPicture_ || count != 0 || value != 1;
    return true;
  }

  // The lines that say what was wrong with the data; empty when it was whole.
  std::string Warning() const {
    std::string lines;
    auto add = [&](const char* line) { lines.append(lines.empty() ? "" : "\n").append(line); };
    if (pastRow_) add(kRunsPastRow);
    if (pastPicture_) add(kRunsPastPicture);
    if (ended_) add(y_ < height_ ? kEndsEarly : kNoEndCode);
    return lines;
  }

 private:
  // Pixels x .. x + n - 1 of the current row that lie inside the picture.
  std::uint32_t Inside(std::uint32_t n) const {
    return x_ >= width_ ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, width_ - x_));
  }
  std::uint8_t* Row() const { return pixels_ + static_cast<std::uint64_t>(y_) * rowBytes_; }

  void Put(std::uint8_t* row, std::uint64_t x, std::uint8_t v) const {
    if (!fourBits_) {
      row[x] = v;
    } else if (x % 2 == 0) {
      row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | v << 4);
    } else {
      row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | v);
    }
  }

  bool Ended() {
    ended_ = true;
    return true;
  }

  void Run(std::uint32_t n, std::uint8_t value) {
    const std::uint32_t inside = Inside(n);
    pastRow_ = pastRow_ || x_ + n > padded_;
    std::uint8_t* row = Row();
    if (inside == 0) {
      // Past the row end: nothing to write.
    } else if (!fourBits_) {
      std::memset(row + x_, value, inside);
    } else {
      for (std::uint32_t i = 0; i < inside; ++i) Put(row, x_ + i, i % 2 == 0 ? value >> 4 : value & 0x0F);
    }
    x_ += n;
  }

  bool Absolute(ByteSource& in, std::uint32_t n) {
    const std::uint32_t bytes = fourBits_ ? (n + 1) / 2 : n;
    const std::uint32_t inside = Inside(n);
    pastRow_ = pastRow_ || x_ + n > padded_;
    std::uint8_t* row = Row();
    for (std::uint32_t i = 0; i < bytes; ++i) {
      std::uint8_t b;
      if (!in.Next(b)) return false;
      if (!fourBits_) {
        if (i < inside) Put(row, x_ + i, b);
      } else {
        if (2 * i < inside) Put(row, x_ + 2 * i, b >> 4);
        if (2 * i + 1 < inside) Put(row, x_ + 2 * i + 1, b & 0x0F);
      }
    }
    std::uint8_t pad;
    if (bytes % 2 == 1 && !in.Next(pad)) return false;
    x_ += n;
    return true;
  }

  std::uint8_t* pixels_;
  std::uint32_t rowBytes_, width_, height_;
  std::uint32_t padded_;  // pixels the row's bytes hold
  bool fourBits_;
  // A row without an end-of-row escape lets x grow by 255 every two bytes, so
  // a large enough file could carry it past 32 bits.
  std::uint64_t x_ = 0;
  std::uint32_t y_ = 0;
  bool pastRow_ = false, pastPicture_ = false, ended_ = false;
};

}  // namespace

BmpRead ReadBMP(std::FILE* file, BmpPicture& picture, std::string& problem,
                const kernels::RowProgress& progress) {
  picture = BmpPicture{};
  problem.clear();
  auto fail = [&](std::string why) {
    picture = BmpPicture{};
    problem = std::move(why);
    return BmpRead::Failed;
  };
  auto cancel = [&] {
    picture = BmpPicture{};
    return BmpRead::Cancelled;
  };

  std::uint8_t fileHeader[kFileHeaderSize];
  if (std::fseek(file, 0, SEEK_SET) != 0 || !ReadExactly(file, fileHeader, kFileHeaderSize) ||
      fileHeader[0] != 'B' || fileHeader[1] != 'M')
    return BmpRead::NotABitmap;
  const std::uint32_t pixelOffset = Get32(fileHeader + 10);
  Layout layout;
  if (const BmpRead read = ReadLayout(file, layout, problem); read != BmpRead::Done) {
    if (read == BmpRead::Failed) return fail(std::move(problem));
    return read;
  }
  if (std::string why = HeaderProblem(layout); !why.empty()) return fail(std::move(why));

  // The picture's colour table has 2^bits entries; the file may hold fewer,
  // as its colours-used field or its pixel offset says, and the entries it
  // does not hold are black.
  const unsigned bits = PictureBits(layout);
  TBitmapInfo& info = picture.Info;
  info.bmiHeader = PictureHeader(layout);
  const std::uint32_t tableStart = kFileHeaderSize + layout.headerSize + layout.maskBytes;
  std::uint32_t pixelsAt = tableStart;
  if (bits <= 8) {
    info.bmiColors.resize(std::size_t{1} << bits);
    std::size_t entries = info.bmiColors.size();
    if (layout.coloursUsed > 0 && layout.coloursUsed < entries) entries = layout.coloursUsed;
    // The table written back is whole: a count of fewer entries would not
    // describe it.
    if (layout.coloursUsed != info.bmiColors.size()) info.bmiHeader.biClrUsed = 0;
    if (pixelOffset >= tableStart && (pixelOffset - tableStart) / layout.entrySize < entries)
      entries = (pixelOffset - tableStart) / layout.entrySize;
    if (!ReadColourTable(file, info.bmiColors, entries, layout.entrySize))
      return fail("The bitmap file ends inside its colour table");
    pixelsAt += static_cast<std::uint32_t>(layout.entrySize * entries);
  } else {
    info.bmiHeader.biClrUsed = 0;
    info.bmiHeader.biClrImportant = 0;
  }
  // The pixels start where the file says, after the colour table; an offset
  // that points before that end is no offset at all.
  if (pixelOffset > pixelsAt) pixelsAt = pixelOffset;
  if (std::fseek(file, pixelsAt, SEEK_SET) != 0) return fail("The bitmap file's pixel offset cannot be reached");
  const auto width = static_cast<std::uint16_t>(layout.width);
  const auto height = static_cast<std::uint16_t>(layout.height);
  // At most 65532 x 65535: the image size fits its 32-bit field.
  const auto rowBytes = static_cast<std::uint32_t>(DibRowBytes(width, bits));
  const std::uint64_t fileRowBytes = DibRowBytes(width, layout.bits);
  info.bmiHeader.biSizeImage = rowBytes * height;
  picture.Width = width;
  picture.Height = height;
  picture.FileBitCount = layout.bits;

  // What the rest of the file can fill, before anything is allocated. The
  // picture takes its rows and the displayed bitmap a byte or more per
  // pixel, so the bound is the decoded size: a 1-bit file fills a byte of
  // it with each bit.
  const bool rle = layout.compression == kRle8 || layout.compression == kRle4;
  const std::uint64_t packed = info.bmiHeader.biSizeImage;
  const std::uint64_t decoded = std::max<std::uint64_t>(packed, std::uint64_t{width} * height);
  if (decoded > kLargePictureBytes) {
    const std::uint64_t rest = BytesLeft(file);
    const long double perByte =
        rle ? kMostRleBytesPerByte : static_cast<long double>(decoded) / std::max<std::uint64_t>(fileRowBytes * height, 1);
    const long double fillable = static_cast<long double>(rest) * perByte;
    if (fillable < decoded / 8)
      return fail("The bitmap file's data can fill less than an eighth of its " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels: it is not opened, to spare the " +
                  std::to_string(decoded >> 20) + " MB the rest would take");
  }

  LargeByteMatrix& pixels = picture.Pixels;
  if (!pixels.Init(static_cast<std::int32_t>(rowBytes), height))
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  if (MatrixLock lock(pixels); !lock) {
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  } else if (!rle) {
    // Rows are stored bottom-up, as in a DIB, whichever way the file holds
    // them; 16- and 32-bit rows pass through a row of the file's own.
    std::vector<std::uint8_t> fileRow(Masked(layout) ? fileRowBytes : 0);
    std::optional<MaskedRow> masked;
    if (Masked(layout)) masked.emplace(layout);
    std::uint32_t row = 0;
    for (; row < height; ++row) {
      if (progress && !progress(static_cast<std::int32_t>(row))) return cancel();
      std::uint8_t* to = pixels.RowPtr(static_cast<std::int32_t>(layout.topDown ? height - 1 - row : row));
      if (fileRow.empty()) {
        if (!ReadExactly(file, to, rowBytes)) break;
        continue;
      }
      // A row the file cuts short keeps the bytes it has, the rest 0.
      const std::size_t got = std::fread(fileRow.data(), 1, fileRow.size(), file);
      std::fill(fileRow.begin() + static_cast<std::ptrdiff_t>(got), fileRow.end(), 0);
      masked->ToRgb(fileRow.data(), width, to);
      if (got < fileRow.size()) break;
    }
    if (row < height) picture.Warning = kEndsEarly;
  } else {
    ByteSource source(file);
    RleDecoder decoder(pixels.ArrayAddr, rowBytes, width, height, layout.compression == kRle4);
    if (!decoder.Decode(source, progress)) return cancel();
    picture.Warning = decoder.Warning();
  }
  return BmpRead::Done;
}
