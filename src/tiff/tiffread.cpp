// Reading the first page of a TIFF file through libtiff into bottom-up DIB
// rows: strips a row at a time, tiles a tile at a time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tiff/tifffile.h"
#include "tiff/tiffstream.h"

namespace {

// No single allocation of libtiff's beyond this.
constexpr tmsize_t kMostTiffAlloc = tmsize_t{256} << 20;
// A tile or a row of more than this many bytes is refused.
constexpr std::uint64_t kMostBufferBytes = std::uint64_t{64} << 20;
constexpr unsigned kMostSamples = 8;

// Closes the handle on every way out of ReadTIFF. The stdio stream stays open, because the close
// procedure given to libtiff does nothing.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// How the decoded samples become DIB row bytes.
struct Layout {
  unsigned bits;     // per sample in the file: 1, 2, 4, 8, 16
  unsigned samples;  // per pixel in a decoded buffer (1 for a plane)
  unsigned outBits;  // 1, 4, 8, 24
  // True when a buffer holds one sample of each pixel, the planes coming one after another.
  bool planar;
};

// Only 8 and 16 bits reach this. 16-bit samples are rounded to the nearest of 256 levels: 128
// gives 0, 129 gives 1 and 65535 gives 255. The memcpy avoids reading a 16-bit value through a
// byte pointer.
inline std::uint8_t Sample(const std::uint8_t* raw, std::uint64_t k, unsigned bits) {
  if (bits == 8) return raw[k];
  std::uint16_t v;
  std::memcpy(&v, raw + 2 * k, 2);
  return static_cast<std::uint8_t>((v + 128u) / 257u);
}

// Puts `count` decoded pixels, the first at `x0`, into a DIB row; `plane`
// is the sample a planar buffer holds.
void Put(const Layout& l, const std::uint8_t* raw, std::uint32_t count, std::uint8_t* row, std::uint32_t x0,
         unsigned plane) {
  // Same depth and one sample: whole bytes are copied, so `x0` must fall on a byte boundary, which
  // tile widths in multiples of 16 ensure. Ten 1-bit pixels copy 2 bytes, and the spare bits are
  // cleared later by ClearTail.
  if (l.outBits <= 8 && l.bits == l.outBits && l.samples == 1) {
    std::memcpy(row + std::uint64_t{x0} * l.bits / 8, raw, (std::uint64_t{count} * l.bits + 7) / 8);
  } else if (l.bits == 2) {
    // Widens 2-bit samples to 4-bit pixels, two to a byte with the left one in the high half: 0x1B
    // (samples 0, 1, 2, 3) becomes 0x01, 0x23. An odd last pixel gets a zero partner.
    std::uint8_t* out = row + x0 / 2;
    for (std::uint32_t i = 0; i < count; i += 2) {
      const unsigned a = (raw[i / 4] >> (6 - 2 * (i % 4))) & 3;
      const unsigned b = i + 1 < count ? (raw[(i + 1) / 4] >> (6 - 2 * ((i + 1) % 4))) & 3 : 0;
      out[i / 2] = static_cast<std::uint8_t>(a << 4 | b);
    }
  } else if (l.outBits == 8) {
    // Grey of 16 bits, or with extra samples: only the first sample of each pixel is kept, and
    // stepping by `samples` passes over the rest.
    if (plane != 0) return;
    for (std::uint32_t i = 0; i < count; ++i) row[x0 + i] = Sample(raw, std::uint64_t{i} * l.samples, l.bits);
  } else if (l.planar) {
    if (plane > 2) return;
    // DIB pixels are stored blue, green, red, so plane 0 (red) goes to byte 2 of each pixel and
    // plane 2 (blue) to byte 0.
    std::uint8_t* out = row + 3 * std::uint64_t{x0} + (2 - plane);
    for (std::uint32_t i = 0; i < count; ++i) out[3 * i] = Sample(raw, i, l.bits);
  } else {
    std::uint8_t* out = row + 3 * std::uint64_t{x0};
    for (std::uint32_t i = 0; i < count; ++i) {
      // Stepping by `samples` skips any alpha after the first three; the three colours are swapped
      // from RGB to the DIB's BGR.
      const std::uint64_t k = std::uint64_t{i} * l.samples;
      out[3 * i] = Sample(raw, k + 2, l.bits);
      out[3 * i + 1] = Sample(raw, k + 1, l.bits);
      out[3 * i + 2] = Sample(raw, k, l.bits);
    }
  }
}

// The most bytes of pixels one byte of the file can give at a compression
// (twice that where 2-bit samples are widened); 0 for those not read.
std::uint64_t MostRatio(unsigned compression, std::uint64_t rowBytes) {
  // The leading 2 allows for 2-bit samples that Put widens to 4. PackBits, for example, repeats a
  // byte up to 128 times from 2 coded bytes, which is 64 for each byte read.
  switch (compression) {
    case COMPRESSION_NONE:
      return 2;
    case COMPRESSION_PACKBITS:
      return 2 * 64;
    case COMPRESSION_LZW:
      return 2 * 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 2 * 1032;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return 8 * rowBytes;  // a row can be one bit
    default:
      return 0;
  }
}

// Zeroes the bits after the last pixel in its byte: with 10 pixels of 1 bit, 2 bits of byte 1 are
// in use and the mask is 0xC0. A row that ends on a byte boundary is left alone.
void ClearTail(std::uint8_t* row, std::uint32_t width, unsigned bits) {
  const std::uint64_t used = std::uint64_t{width} * bits;
  if (used % 8) row[used / 8] &= static_cast<std::uint8_t>(0xFF00 >> (used % 8));
}

}  // namespace

// After the byte-order letters comes the version in that order: 42 for classic TIFF, 43 for
// BigTIFF. Fewer than 4 bytes are never a TIFF.
bool IsTIFF(std::span<const std::uint8_t> start) {
  if (start.size() < 4) return false;
  const bool little = start[0] == 'I' && start[1] == 'I' && (start[2] == 42 || start[2] == 43) && start[3] == 0;
  const bool big = start[0] == 'M' && start[1] == 'M' && start[2] == 0 && (start[3] == 42 || start[3] == 43);
  return little || big;
}

// The tags settle the output depth and the table first; compression, size and file length are
// checked next, and only then are the buffer and the pixels allocated. Keep that order, so that a
// small file claiming a huge picture is refused cheaply.
ImageRead ReadTIFF(std::FILE* file, TPicture& picture, std::string& problem, std::string& warning,
                   const kernels::RowProgress& progress) {
  picture = TPicture{};
  problem.clear();
  warning.clear();
  // Must be declared before `tif`: the handle's error handlers keep its address, and closing the
  // handle may still report.
  TiffMessages messages;
  auto fail = [&](std::string why) {
    picture = TPicture{};
    problem = std::move(why);
    return ImageRead::Failed;
  };
  // Taken before libtiff opens the stream, since opening reads from it and moves its position.
  const std::uint64_t fileBytes = FileBytesLeft(file);
  std::unique_ptr<TIFF, TiffCloser> tif(OpenTiffStream(file, messages, kMostTiffAlloc));
  if (!tif) return fail("The TIFF file cannot be read: " + messages.Error);
  TIFF* t = tif.get();

  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planarConfig = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE, photometric = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
    return fail("The TIFF file gives no image size");
  // The defaulted getter fills in the standard's value for an absent tag. Size and photometric
  // kind have no default to rely on, so their absence is a failure.
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planarConfig);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    return fail("The TIFF file does not say how its samples are coloured");

  if (format == SAMPLEFORMAT_IEEEFP) return fail("The TIFF image has floating-point samples, which cannot be read");
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
    return fail("The TIFF image has signed or complex samples, which cannot be read");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
    return fail("The TIFF image has " + std::to_string(bits) + " bits per sample: only 1, 2, 4, 8 and 16 can be read");
  if (samples < 1 || samples > kMostSamples)
    return fail("The TIFF image has " + std::to_string(samples) + " samples per pixel, which cannot be read");
  // With a single sample, separate and contiguous files are laid out alike, so only several
  // samples count as planar.
  const bool planar = planarConfig == PLANARCONFIG_SEPARATE && samples > 1;

  unsigned outBits = 0;
  std::vector<RGBQUAD> table;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      // Extra samples are accepted only at 8 and 16 bits, because Put can step over them only
      // where samples take whole bytes.
      if (bits == 16 || bits == 8) outBits = 8;
      else if (samples == 1) outBits = bits == 1 ? 1 : 4;
      else return fail("The TIFF image's grey samples of " + std::to_string(bits) + " bits carry extra samples, which cannot be read");
      // 16-bit samples are reduced to 8, hence the limit. For min-is-white the table is reversed
      // instead of the pixels.
      table = GreyLevels(std::min<unsigned>(bits, 8));
      if (photometric == PHOTOMETRIC_MINISWHITE) std::reverse(table.begin(), table.end());
      break;
    case PHOTOMETRIC_PALETTE: {
      if (bits > 8 || samples != 1)
        return fail("The TIFF image's palette of " + std::to_string(bits) + " bits cannot be read");
      outBits = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
      // These arrays belong to libtiff and live as long as the handle; they must not be freed
      // here.
      std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return fail("The TIFF palette image has no colour map");
      const std::size_t n = std::size_t{1} << bits;
      // Some writers put 8-bit colours in the 16-bit map.
      bool eightBit = true;
      // The map counts as 8-bit only if no entry reaches 256. Scaling such a map as 16-bit would
      // turn it almost black: 255 would become 1.
      for (std::size_t i = 0; i < n && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
      auto eight = [&](std::uint16_t v) { return static_cast<std::uint8_t>(eightBit ? v : (v + 128u) / 257u); };
      for (std::size_t i = 0; i < n; ++i) table.push_back({eight(blue[i]), eight(green[i]), eight(red[i]), 0});
      break;
    }
    case PHOTOMETRIC_RGB:
      if (samples < 3 || (bits != 8 && bits != 16))
        return fail("The TIFF RGB image has " + std::to_string(samples) + " samples of " + std::to_string(bits) +
                    " bits: only 8- and 16-bit RGB can be read");
      outBits = 24;
      break;
    case PHOTOMETRIC_SEPARATED:
      return fail("The TIFF image is in CMYK colours, which cannot be read: convert it to RGB first");
    case PHOTOMETRIC_YCBCR:
      return fail("The TIFF image is in YCbCr colours, which cannot be read");
    default:
      return fail("The TIFF image's colour kind (" + std::to_string(photometric) + ") cannot be read");
  }
  const std::uint64_t rowBytes = DibRowBytes(w, outBits);
  const std::uint64_t ratio = MostRatio(compression, rowBytes);
  // A compression known to MostRatio may still be left out of the libtiff build in use, so both
  // are asked.
  if (ratio == 0 || !TIFFIsCODECConfigured(compression))
    return fail("The TIFF image's compression (" + std::to_string(compression) + ") cannot be read");
  // Has to come before the narrowing to 16 bits below, which would silently cut off larger sizes.
  if (!TPicture::SizeFits(w, h, outBits)) return fail(SizeProblem(w, h));
  const auto width = static_cast<std::uint16_t>(w), height = static_cast<std::uint16_t>(h);
  if (std::string why = TooLittleData(fileBytes, ratio, width, height, rowBytes * height); !why.empty())
    return fail(std::move(why));

  // A planar buffer carries one sample per pixel, whatever the file's count.
  const Layout layout{bits, planar ? 1u : samples, outBits, planar};
  // Planes that would be dropped are not decoded at all: a planar RGB file with alpha reads 3 of
  // its 4 planes, and planar grey only the first.
  const unsigned planes = planar ? std::min<unsigned>(samples, outBits == 24 ? 3 : 1) : 1;
  const bool tiled = TIFFIsTiled(t);
  // libtiff gives 0 when it cannot work out the size, so 0 is refused along with sizes above the
  // limit.
  const std::uint64_t bufferBytes = tiled ? static_cast<std::uint64_t>(TIFFTileSize64(t))
                                          : static_cast<std::uint64_t>(TIFFScanlineSize64(t));
  if (bufferBytes == 0 || bufferBytes > kMostBufferBytes)
    return fail("The TIFF image's " + std::string(tiled ? "tiles" : "rows") + " cannot be read: " +
                (messages.Error.empty() ? "they are too large" : messages.Error));
  std::vector<std::uint8_t> buffer(bufferBytes);

  picture.Describe(width, height, outBits, std::move(table));
  const std::string noMemory =
      "There is not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (!picture.Pixels.Init(static_cast<std::int32_t>(rowBytes), height)) return fail(noMemory);
  MatrixLock lock(picture.Pixels);
  if (!lock) return fail(noMemory);
  // TIFF rows are counted from the top here and DIB rows from the bottom: with a height of 100,
  // row 0 goes to DIB row 99.
  auto row = [&](std::uint32_t y) { return picture.Pixels.RowPtr(static_cast<std::int32_t>(height - 1 - y)); };
  // Scales the work over all planes to picture rows: at row 50 of the second of 3 planes, with a
  // height of 100, 150 of 300 gives 50. An empty `progress` never cancels.
  auto cancelled = [&](std::uint64_t done, std::uint64_t total) {
    if (!progress || progress(static_cast<std::int32_t>(done * height / total))) return false;
    picture = TPicture{};
    return true;
  };

  bool anyRead = false, allRead = true;
  if (tiled) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
    const auto tileRowBytes = static_cast<std::uint64_t>(TIFFTileRowSize64(t));
    // Put relies on these checks: widths in multiples of 16 start each tile on a whole byte of the
    // DIB row even at 1 bit, and the size check keeps every tile row inside the buffer.
    if (tileWidth == 0 || tileHeight == 0 || tileWidth % 16 || tileRowBytes == 0 ||
        tileRowBytes * tileHeight > bufferBytes)
      return fail("The TIFF image's tiles are not laid out as they should be");
    for (unsigned plane = 0; plane < planes; ++plane)
      for (std::uint32_t ty = 0; ty < h; ty += tileHeight) {
        if (cancelled(std::uint64_t{plane} * h + ty, std::uint64_t{planes} * h)) return ImageRead::Cancelled;
        for (std::uint32_t tx = 0; tx < w; tx += tileWidth) {
          const ttile_t tile = TIFFComputeTile(t, tx, ty, 0, static_cast<std::uint16_t>(plane));
          // Tiles are compressed independently, so a damaged one is skipped and the rest are still
          // read.
          if (TIFFReadEncodedTile(t, tile, buffer.data(), static_cast<tmsize_t>(buffer.size())) < 0) {
            allRead = false;
            continue;
          }
          anyRead = true;
          // Tiles at the right and bottom edges are stored at full size; only the part inside the
          // picture is copied. With a width of 100 and tiles of 64, the second column gives 36
          // pixels.
          const std::uint32_t count = std::min(tileWidth, w - tx), rows = std::min(tileHeight, h - ty);
          for (std::uint32_t r = 0; r < rows; ++r) Put(layout, buffer.data() + r * tileRowBytes, count, row(ty + r), tx, plane);
        }
      }
  } else {
    // Unlike tiles, rows are decoded in sequence, so the first failure ends the reading, later
    // planes included. Rows already put stay in the picture.
    for (unsigned plane = 0; plane < planes && allRead; ++plane)
      for (std::uint32_t y = 0; y < h; ++y) {
        if (cancelled(std::uint64_t{plane} * h + y, std::uint64_t{planes} * h)) return ImageRead::Cancelled;
        if (TIFFReadScanline(t, buffer.data(), y, static_cast<std::uint16_t>(plane)) < 0) {
          allRead = false;
          break;
        }
        anyRead = true;
        Put(layout, buffer.data(), w, row(y), 0, plane);
      }
  }
  // One good tile or row is enough to keep the picture with a warning; with none it is a failure.
  if (!anyRead)
    return fail("The TIFF pixel data cannot be read" + (messages.Error.empty() ? "" : ": " + messages.Error));
  if (!allRead)
    warning = "The TIFF file ends before all its pixels, or some are damaged" +
              (messages.Error.empty() ? "" : " (" + messages.Error + ")") + ": " + kEndsEarlyPixels;
  // Put copies whole bytes below 8 bits, so padding bits from the file can land after the last
  // pixel.
  if (outBits < 8)
    for (std::int32_t r = 0; r < height; ++r) ClearTail(picture.Pixels.RowPtr(r), width, outBits);
  return ImageRead::Done;
}
