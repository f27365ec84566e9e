// Reading BMP files into a bottom-up pixel matrix, plain or run-length encoded.
#include <algorithm>
#include <cstring>

#include "bmp/bmpfile.h"
#include "bmp/bmpformat.h"
#include "matrix/wintools.h"

using namespace bmp;

namespace {

// The longest padded row a picture may have, in bytes: the largest multiple
// of 4 below 64 KiB. A 24-bit row holds at most 21844 pixels.
constexpr std::uint64_t kMaxRowBytes = 65532;

constexpr char kEndsEarly[] = "The bitmap file ends before all its pixels: the rest are left at 0";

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

BITMAPINFOHEADER ParseInfoHeader(const std::uint8_t* p) {
  BITMAPINFOHEADER h;
  h.biSize = Get32(p);
  h.biWidth = static_cast<std::int32_t>(Get32(p + 4));
  h.biHeight = static_cast<std::int32_t>(Get32(p + 8));
  h.biPlanes = static_cast<std::uint16_t>(Get16(p + 12));
  h.biBitCount = static_cast<std::uint16_t>(Get16(p + 14));
  h.biCompression = Get32(p + 16);
  h.biSizeImage = Get32(p + 20);
  h.biXPelsPerMeter = static_cast<std::int32_t>(Get32(p + 24));
  h.biYPelsPerMeter = static_cast<std::int32_t>(Get32(p + 28));
  h.biClrUsed = Get32(p + 32);
  h.biClrImportant = Get32(p + 36);
  return h;
}

// Why a header cannot be read as a picture; empty when it can.
std::string HeaderProblem(const BITMAPINFOHEADER& h) {
  if (h.biWidth < 1 || h.biWidth > 0xFFFF || h.biHeight < 1 || h.biHeight > 0xFFFF)
    return "The bitmap's width and height must each be 1 to 65535 pixels";
  const unsigned bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return "The bitmap has " + std::to_string(bits) + " bits per pixel: only 1, 4, 8 and 24 can be read";
  const bool readable = h.biCompression == kPlain || (h.biCompression == kRle8 && bits == 8) ||
                        (h.biCompression == kRle4 && bits == 4);
  if (!readable)
    return "The bitmap is compressed in a way that cannot be read (compression " +
           std::to_string(h.biCompression) + ")";
  if (DibRowBytes(static_cast<std::uint64_t>(h.biWidth), bits) > kMaxRowBytes)
    return "The bitmap's rows are longer than 65532 bytes";
  return {};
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
// row are cut there, and the stream stops mattering after the last row.
// Tells whether the data ended before the picture did; progress is asked
// before each row the position enters.
class RleDecoder {
 public:
  RleDecoder(std::uint8_t* pixels, std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height,
             bool fourBits)
      : pixels_(pixels), rowBytes_(rowBytes), width_(width), height_(height), fourBits_(fourBits) {}

  enum class End { Complete, DataEnded, Stopped };

  End Decode(ByteSource& in, const kernels::RowProgress& progress) {
    std::uint8_t count, value;
    std::uint64_t reported = UINT64_MAX;
    while (y_ < height_) {
      if (progress && y_ != reported) {
        reported = y_;
        if (!progress(static_cast<std::int32_t>(y_))) return End::Stopped;
      }
      if (!in.Next(count) || !in.Next(value)) return End::DataEnded;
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
          return End::Complete;
        case 2: {  // move
          std::uint8_t dx, dy;
          if (!in.Next(dx) || !in.Next(dy)) return End::DataEnded;
          x_ += dx;
          y_ += dy;
          break;
        }
        default:
          if (!Absolute(in, value)) return End::DataEnded;
      }
    }
    return End::Complete;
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

  void Run(std::uint32_t n, std::uint8_t value) {
    const std::uint32_t inside = Inside(n);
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
  bool fourBits_;
  // A row without an end-of-row escape lets x grow by 255 every two bytes, so
  // a large enough file could carry it past 32 bits.
  std::uint64_t x_ = 0;
  std::uint32_t y_ = 0;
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
  std::uint8_t raw[kInfoHeaderSize];
  if (std::fseek(file, 0, SEEK_SET) != 0 || !ReadExactly(file, fileHeader, kFileHeaderSize) ||
      fileHeader[0] != 'B' || fileHeader[1] != 'M' || !ReadExactly(file, raw, 4) || Get32(raw) != kInfoHeaderSize)
    return BmpRead::NotABitmap;
  const std::uint32_t pixelOffset = Get32(fileHeader + 10);
  if (!ReadExactly(file, raw + 4, kInfoHeaderSize - 4)) return fail("The bitmap file ends inside its header");
  const BITMAPINFOHEADER header = ParseInfoHeader(raw);
  if (std::string why = HeaderProblem(header); !why.empty()) return fail(std::move(why));

  // The picture's colour table has 2^bits entries; the file may hold fewer,
  // as its colours-used field or its pixel offset says, and the entries it
  // does not hold are black.
  const unsigned bits = header.biBitCount;
  TBitmapInfo& info = picture.Info;
  info.bmiHeader = header;
  constexpr std::uint32_t kTableStart = kFileHeaderSize + kInfoHeaderSize;
  std::uint32_t pixelsAt = kTableStart;
  if (bits <= 8) {
    info.bmiColors.resize(std::size_t{1} << bits);
    std::size_t entries = info.bmiColors.size();
    if (header.biClrUsed > 0 && header.biClrUsed < entries) entries = header.biClrUsed;
    // The table written back is whole: a count of fewer entries would not
    // describe it.
    if (header.biClrUsed != info.bmiColors.size()) info.bmiHeader.biClrUsed = 0;
    if (pixelOffset >= kTableStart && (pixelOffset - kTableStart) / sizeof(RGBQUAD) < entries)
      entries = (pixelOffset - kTableStart) / sizeof(RGBQUAD);
    if (!ReadExactly(file, info.bmiColors.data(), sizeof(RGBQUAD) * entries))
      return fail("The bitmap file ends inside its colour table");
    pixelsAt += static_cast<std::uint32_t>(sizeof(RGBQUAD) * entries);
  } else {
    info.bmiHeader.biClrUsed = 0;
    info.bmiHeader.biClrImportant = 0;
  }
  // The pixels start where the file says, after the colour table; an offset
  // that points before that end is no offset at all.
  if (pixelOffset > pixelsAt) pixelsAt = pixelOffset;
  if (std::fseek(file, pixelsAt, SEEK_SET) != 0) return fail("The bitmap file's pixel offset cannot be reached");
  const auto width = static_cast<std::uint16_t>(header.biWidth);
  const auto height = static_cast<std::uint16_t>(header.biHeight);
  // At most 65532 x 65535: the image size fits its 32-bit field.
  const auto rowBytes = static_cast<std::uint32_t>(DibRowBytes(width, bits));
  info.bmiHeader.biSizeImage = rowBytes * height;
  info.bmiHeader.biCompression = kPlain;
  picture.Width = width;
  picture.Height = height;
  picture.FileBitCount = bits;

  // What the rest of the file can fill, before anything is allocated. The
  // picture takes its rows and the displayed bitmap a byte or more per
  // pixel, so the bound is the decoded size: a 1-bit file fills a byte of
  // it with each bit.
  const bool plain = header.biCompression == kPlain;
  const std::uint64_t packed = info.bmiHeader.biSizeImage;
  const std::uint64_t decoded = std::max<std::uint64_t>(packed, std::uint64_t{width} * height);
  if (decoded > kLargePictureBytes) {
    const std::uint64_t rest = BytesLeft(file);
    const long double perByte =
        plain ? static_cast<long double>(decoded) / std::max<std::uint64_t>(packed, 1) : kMostRleBytesPerByte;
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
  bool complete = false;
  if (MatrixLock lock(pixels); !lock) {
    return fail("There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  } else if (plain) {
    std::uint32_t row = 0;
    for (; row < height; ++row) {
      if (progress && !progress(static_cast<std::int32_t>(row))) return cancel();
      if (!ReadExactly(file, pixels.RowPtr(static_cast<std::int32_t>(row)), rowBytes)) break;
    }
    complete = row == height;
  } else {
    ByteSource source(file);
    const RleDecoder::End end =
        RleDecoder(pixels.ArrayAddr, rowBytes, width, height, header.biCompression == kRle4).Decode(source, progress);
    if (end == RleDecoder::End::Stopped) return cancel();
    complete = end == RleDecoder::End::Complete;
  }
  if (!complete) picture.Warning = kEndsEarly;
  return BmpRead::Done;
}
