/*
 * Rewrites palettes in place and reduces colours to one-byte planes. Palette edits replace whole
 * entries and set the flag byte to PC_NOCOLLAPSE, while WriteRamp touches only the three colour
 * bytes. PlaneTable runs 256 palette indices through PlaneValue, so table and single-colour
 * results agree.
 */
#include "kernels/palette_kernels.h"

#include <algorithm>

namespace kernels {

namespace {

std::uint8_t Low8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t Limit(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void Set(PALETTEENTRY& e, int red, int green, int blue) {
  e = {Low8(red), Low8(green), Low8(blue), PC_NOCOLLAPSE};
}

void Rainbow(std::span<PALETTEENTRY> entries) {
  const int n = static_cast<int>(entries.size());
  if (n == 0) return;
  // The segments share their end entries and the later loop wins: with 256 entries q is 63 and m
  // is 127, so entry 63 ends as (0, 126, 0).
  const int q = (n - 1) / 4, m = (n - 1) / 2;
  for (int i = 0; i <= q; ++i) Set(entries[i], 255 - 4 * i, 2 * i, 0);
  for (int i = q; i <= m; ++i) Set(entries[i], 0, 2 * i, 0);
  for (int i = m; i < n; ++i) Set(entries[i], 0, (n - 1) - 2 * i, 2 * (i - m));
}

}  // namespace

// Brighten, Dim and Negative read the current entry, so repeated calls build on each other.
// Negative undoes itself; Brighten loses differences once channels reach 255.
void RewritePalette(std::span<PALETTEENTRY> entries, PaletteRule rule) {
  if (rule == PaletteRule::Rainbow) {
    Rainbow(entries);
    return;
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    PALETTEENTRY& e = entries[k];
    const int i = static_cast<int>(k);
    switch (rule) {
      case PaletteRule::Grey: Set(e, i, i, i); break;
      case PaletteRule::Green: Set(e, 0, i, 0); break;
      case PaletteRule::Brighten:
        // The sum is an int, so 250 + 10 is cut to 255 before Set keeps the low byte.
        Set(e, std::min(e.peRed + 10, 255), std::min(e.peGreen + 10, 255), std::min(e.peBlue + 10, 255));
        break;
      case PaletteRule::Dim:
        Set(e, std::max(e.peRed - 10, 0), std::max(e.peGreen - 10, 0), std::max(e.peBlue - 10, 0));
        break;
      case PaletteRule::Negative: Set(e, 255 - e.peRed, 255 - e.peGreen, 255 - e.peBlue); break;
      case PaletteRule::Rainbow: break;
    }
  }
}

void AdjustPalette(std::span<PALETTEENTRY> entries, std::int16_t red, std::int16_t green, std::int16_t blue) {
  // The sums are 16-bit signed: with offsets of -255..255 they never wrap.
  auto add = [](std::uint8_t c, std::int16_t d) { return Limit(static_cast<std::int16_t>(c + d)); };
  // Each channel saturates: 250 + 20 gives 255, and 5 - 20 gives 0.
  for (PALETTEENTRY& e : entries) e = {add(e.peRed, red), add(e.peGreen, green), add(e.peBlue, blue), PC_NOCOLLAPSE};
}

std::uint8_t PlaneValue(ColourPlane plane, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::int32_t r = red, g = green, b = blue;
  switch (plane) {
    case ColourPlane::Grey: return Limit((30 * r + 59 * g + 11 * b) / 100);
    case ColourPlane::Red: return red;
    case ColourPlane::Green: return green;
    case ColourPlane::Blue: return blue;
    case ColourPlane::Y: return Limit((299 * r + 587 * g + 114 * b) / 1000);
    case ColourPlane::I: return Limit((596 * r - 275 * g - 321 * b + 153000) / 1200);
    case ColourPlane::Q: return Limit((212 * r - 523 * g + 311 * b + 153000) / 1200);
  }
  return 0;
}

LUTType PlaneTable(ColourPlane plane, const std::vector<RGBQUAD>& colours) {
  LUTType table;
  for (int p = 0; p < 256; ++p) {
    const RGBQUAD c = p < static_cast<int>(colours.size()) ? colours[p] : RGBQUAD{};
    table[p] = PlaneValue(plane, c.rgbRed, c.rgbGreen, c.rgbBlue);
  }
  return table;
}

void WriteRamp(std::span<RGBQUAD> colours, bool red, bool green, bool blue) {
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // The ramp restarts at 0 after every 256 entries.
    const std::uint8_t v = Low8(static_cast<int>(i));
    colours[i].rgbRed = red ? v : 0;
    colours[i].rgbGreen = green ? v : 0;
    colours[i].rgbBlue = blue ? v : 0;
  }
}

}  // namespace kernels
