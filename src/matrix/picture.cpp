/*
 * Implements the picture value: deep copying, comparison, blank pictures, and keeping the size,
 * header, colour table and display palette in step. Describe sets up everything but the pixels,
 * Blank also allocates a zeroed block, and TakeMatrix installs a finished one. The display palette
 * is built from the colour table or as a grey ramp, so the table has to be in place before
 * DisplayFromTable runs.
 */
#include "matrix/picture.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kGreyRampColours = 256;

bool SameHeader(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameColours(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool SameEntries(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// A matrix of the same size holding the same bytes; without a block when the
// original has none or memory is short.
LargeByteMatrix CopyOf(const LargeByteMatrix& from) {
  LargeByteMatrix copy;
  // A source without a block skips Init, and a failed Init leaves no block to fill, so both end in
  // an empty matrix.
  if (!from.HasBlock() || !copy.Init(from.MaxCols, from.MaxRows)) {
    copy.Done();
    return copy;
  }
  MatrixLock source(from), target(copy);
  if (source && target) std::memcpy(copy.ArrayAddr, from.ArrayAddr, from.ByteSize());
  return copy;
}

bool SameBytes(const LargeByteMatrix& a, const LargeByteMatrix& b) {
  // Equal dimensions are settled first, so the byte count of one block holds for both in the
  // memcmp. Two matrices without blocks match when their dimensions do; a failed lock counts as a
  // difference.
  if (a.MaxCols != b.MaxCols || a.MaxRows != b.MaxRows || a.HasBlock() != b.HasBlock()) return false;
  if (!a.HasBlock()) return true;
  MatrixLock lockA(a), lockB(b);
  return lockA && lockB && std::memcmp(a.ArrayAddr, b.ArrayAddr, a.ByteSize()) == 0;
}
}  // namespace

std::vector<RGBQUAD> GreyRamp() {
  std::vector<RGBQUAD> table(kGreyRampColours);
  for (int i = 0; i < kGreyRampColours; ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    table[i] = {g, g, g, 0};
  }
  return table;
}

TPicture::TPicture(const TPicture& other)
    : Width(other.Width), Height(other.Height), Info(other.Info), Pixels(CopyOf(other.Pixels)),
      Display(other.Display), Dithered(other.Dithered) {}

TPicture& TPicture::operator=(const TPicture& other) {
  // The copy is built in a temporary and then moved in, which selects the move assignment and so
  // does not recurse. The self test spares a needless copy that could lose the pixels if memory
  // ran short.
  if (this != &other) *this = TPicture(other);
  return *this;
}

bool operator==(const TPicture& a, const TPicture& b) {
  return a.Width == b.Width && a.Height == b.Height && SameHeader(a.Info.bmiHeader, b.Info.bmiHeader) &&
         SameColours(a.Info.bmiColors, b.Info.bmiColors) && a.Display.palVersion == b.Display.palVersion &&
         SameEntries(a.Display.palPalEntry, b.Display.palPalEntry) && a.Dithered == b.Dithered && SameBytes(a.Pixels, b.Pixels);
}

bool TPicture::BlankSizeFits(std::uint16_t cols, std::uint16_t rows) {
  // The width is held in 16 bits, so the widest blank picture is 65532 columns.
  return DibRowBytes(cols, 8) <= 0xFFFF && cols > 0 && rows > 0;
}

TPicture TPicture::Blank(std::uint16_t cols, std::uint16_t rows) {
  const std::uint64_t rowBytes = DibRowBytes(cols, 8);
  TPicture blank;
  BITMAPINFOHEADER& header = blank.Info.bmiHeader;
  header.biWidth = static_cast<std::int32_t>(rowBytes);
  header.biHeight = rows;
  header.biBitCount = 8;
  header.biSizeImage = static_cast<std::uint32_t>(rowBytes * rows);
  blank.Info.bmiColors = GreyRamp();
  blank.DisplayFromTable(kGreyRampColours);
  if (!BlankSizeFits(cols, rows) || !blank.Pixels.Init(static_cast<std::int32_t>(rowBytes), rows))
    blank.Pixels.Done();
  // A refused width of 65533 gives 65536 row bytes, which would wrap to 0 in 16 bits; the cap
  // makes it 65535.
  blank.Width = static_cast<std::uint16_t>(std::min<std::uint64_t>(rowBytes, 0xFFFF));
  blank.Height = rows;
  return blank;
}

void TPicture::DisplayFromTable(int colours) {
  Display.palVersion = 0x0300;
  // Zeroed entries are the black padding for a short table; a negative count gives an empty
  // palette.
  Display.palPalEntry.assign(static_cast<std::size_t>(std::max(colours, 0)), PALETTEENTRY{});
  for (int i = 0; i < colours && i < static_cast<int>(Info.bmiColors.size()); ++i) {
    const RGBQUAD& q = Info.bmiColors[i];
    Display.palPalEntry[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, PC_NOCOLLAPSE};
  }
}

void TPicture::DisplayGreyRamp() {
  Display.palVersion = 0x0300;
  Display.palPalEntry.assign(kGreyRampColours, PALETTEENTRY{});
  for (int i = 0; i < kGreyRampColours; ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    Display.palPalEntry[i] = {g, g, g, PC_NOCOLLAPSE};
  }
}

// Depth, colour table and display palette stay as they are, so the picture must already be
// described as 8-bit.
void TPicture::TakeMatrix(LargeByteMatrix&& pixels) {
  Pixels = std::move(pixels);
  Width = static_cast<std::uint16_t>(Pixels.MaxCols);
  Height = static_cast<std::uint16_t>(Pixels.MaxRows);
  BITMAPINFOHEADER& header = Info.bmiHeader;
  header.biWidth = Width;
  header.biHeight = Height;
  // Widening first keeps the product out of signed int; even 65535 x 65535 fits in 32 bits.
  header.biSizeImage = static_cast<std::uint32_t>(Width) * Height;
}

bool TPicture::SizeFits(std::uint32_t width, std::uint32_t height, unsigned bitCount) {
  // The row limit bites before the side limit at 24 bits: 21844 pixels take exactly 65532 bytes,
  // 21845 are padded to 65536 and fail.
  return width >= 1 && width <= 0xFFFF && height >= 1 && height <= 0xFFFF &&
         DibRowBytes(width, bitCount) <= 65532;
}

void TPicture::Describe(std::uint16_t width, std::uint16_t height, unsigned bitCount, std::vector<RGBQUAD> table) {
  BITMAPINFOHEADER& header = Info.bmiHeader;
  header = BITMAPINFOHEADER{};
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = static_cast<std::uint16_t>(bitCount);
  header.biSizeImage = static_cast<std::uint32_t>(DibRowBytes(width, bitCount) * height);
  Width = width;
  Height = height;
  if (bitCount <= 8) {
    // Also cuts a longer table: at 4 bits exactly 16 entries remain.
    table.resize(std::size_t{1} << bitCount);
    Info.bmiColors = std::move(table);
    DisplayFromTable(1 << bitCount);
  } else {
    Info.bmiColors.clear();
    DisplayGreyRamp();
  }
}

std::vector<RGBQUAD> GreyLevels(unsigned bits) {
  const unsigned levels = 1u << bits;
  std::vector<RGBQUAD> table(levels);
  for (unsigned v = 0; v < levels; ++v) {
    // At 4 bits the step is 17, so v = 5 gives 85; bits = 0 would divide by zero.
    const auto g = static_cast<std::uint8_t>(v * 255 / (levels - 1));
    table[v] = {g, g, g, 0};
  }
  return table;
}
