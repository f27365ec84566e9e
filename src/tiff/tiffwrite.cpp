// Writing pictures as one-page TIFF files through libtiff: the file is made
// in memory, where libtiff may seek, then written to the stream in one go.
#include <algorithm>
#include <memory>
#include <vector>

#include "tiff/tifffile.h"
#include "tiff/tiffstream.h"

namespace {

// TIFFClose also writes out what libtiff still holds, so closing is part of making the file.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Strips of about this many bytes (small strips keep libtiff's LZW tables
// small and quick).
constexpr std::uint64_t kStripBytes = 8u << 10;

}  // namespace

bool WriteTIFF(std::FILE* file, const TPicture& picture, std::string& problem) {
  problem = WhyUnwritable(picture);
  if (!problem.empty()) return false;
  const BITMAPINFOHEADER& header = picture.Info.bmiHeader;
  const unsigned bits = picture.BitCount();
  const auto width = static_cast<std::uint32_t>(header.biWidth), height = static_cast<std::uint32_t>(header.biHeight);
  MatrixLock lock(picture.Pixels);
  if (!lock) {
    problem = "the picture has no pixels to write";
    return false;
  }

  // TIFF rows end at a whole byte, DIB rows at a multiple of 4: 10 pixels of 24 bits take 30 bytes
  // here and 32 in the picture.
  const std::uint64_t fileRowBytes = (std::uint64_t{width} * bits + 7) / 8;
  TiffMessages messages;
  TiffMemoryFile memory;
  // Room for about what the pixels take, so the file is not copied over
  // and over as it grows.
  memory.Bytes.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(fileRowBytes * height + (64u << 10), std::uint64_t{1} << 32)));
  // Declared after `memory` and `messages`, so that an early return closes the handle while both
  // still exist.
  std::unique_ptr<TIFF, TiffCloser> tif(OpenTiffMemory(memory, messages));
  if (!tif) {
    problem = messages.Error;
    return false;
  }
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Whole rows, at least one: rows of 3000 bytes go 2 to a strip, and a row longer than
  // kStripBytes gets a strip of its own.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kStripBytes / fileRowBytes)));
  std::vector<std::uint16_t> map;
  if (bits == 24) {
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // The predictor tag belongs to the LZW codec, so it can be set only after the compression
    // above.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  } else {
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    std::vector<RGBQUAD> grey = GreyLevels(bits);
    // The table is compared with the grey levels, then with them reversed; a match either way
    // needs no colour map and leaves the pixel values as they are.
    if (StartsWithColours(picture.Info.bmiColors, grey)) {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      if (bits == 8) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else if (std::reverse(grey.begin(), grey.end()); StartsWithColours(picture.Info.bmiColors, grey)) {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    } else {
      const std::size_t n = std::size_t{1} << bits;
      // libtiff takes three runs of n 16-bit values: reds, greens, blues. Colours missing from the
      // table stay black. Multiplying by 257 spreads 0..255 over 0..65535, and ReadTIFF's rounding
      // gives the same bytes back.
      map.assign(3 * n, 0);
      for (std::size_t i = 0; i < n && i < picture.Info.bmiColors.size(); ++i) {
        const RGBQUAD& q = picture.Info.bmiColors[i];
        map[i] = static_cast<std::uint16_t>(q.rgbRed * 257);
        map[n + i] = static_cast<std::uint16_t>(q.rgbGreen * 257);
        map[2 * n + i] = static_cast<std::uint16_t>(q.rgbBlue * 257);
      }
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
  }

  // libtiff may change the row it is given (the predictor works in place).
  std::vector<std::uint8_t> scratch(fileRowBytes);
  bool ok = true;
  for (std::uint32_t y = 0; y < height && ok; ++y) {
    // The last DIB row is the top of the picture, so rows are fetched from the end to write the
    // TIFF from the top down.
    const std::uint8_t* row = picture.Pixels.RowPtr(static_cast<std::int32_t>(height - 1 - y));
    if (bits == 24) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Swaps the DIB's blue, green, red into the red, green, blue that TIFF expects.
        scratch[3 * x] = row[3 * x + 2];
        scratch[3 * x + 1] = row[3 * x + 1];
        scratch[3 * x + 2] = row[3 * x];
      }
    } else {
      std::copy(row, row + fileRowBytes, scratch.begin());
    }
    // LZW strips must be written in row order; the first failure ends the loop.
    ok = TIFFWriteScanline(t, scratch.data(), y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(t) == 1 && messages.Error.empty();
  // Closing can still write and fail, so the errors are looked at again afterwards, and
  // memory.Bytes is complete only from here on.
  tif.reset();
  ok = ok && messages.Error.empty();
  if (!ok) {
    problem = messages.Error.empty() ? "the TIFF could not be made" : messages.Error;
    return false;
  }
  return std::fwrite(memory.Bytes.data(), 1, memory.Bytes.size(), file) == memory.Bytes.size();
}
