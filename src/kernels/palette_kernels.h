#pragma once
// Colour tables and palettes: the rules of the display-palette commands, the
// colour adjustment, and the 256-entry tables that turn each pixel into a
// component plane of the colour the DIB colour table gives it.
#include <cstdint>
#include <span>
#include <vector>

#include "kernels/point_kernels.h"
#include "platform/dib.h"

namespace kernels {

// How a display-palette command rewrites entry i of N (red, green, blue):
//   Grey (i, i, i)   Green (0, i, 0)   Brighten min(c + 10, 255)
//   Dim max(c - 10, 0)   Negative 255 - c
//   Rainbow, with Q = (N - 1) div 4 and M = (N - 1) div 2, three segments
//   written in this order, each value kept to its low 8 bits:
//     i = 0 .. Q (255 - 4i, 2i, 0); i = Q .. M (0, 2i, 0);
//     i = M .. N - 1 (0, (N - 1) - 2i, 2 (i - M)).
enum class PaletteRule { Grey, Rainbow, Green, Brighten, Dim, Negative };

// Rewrites every entry by the rule; every entry gets the flags PC_NOCOLLAPSE.
void RewritePalette(std::span<PALETTEENTRY> entries, PaletteRule rule);

// Adds the offsets to every entry, each sum limited to 0..255; every entry
// gets the flags PC_NOCOLLAPSE. The offsets run -255..255.
void AdjustPalette(std::span<PALETTEENTRY> entries, std::int16_t red, std::int16_t green, std::int16_t blue);

// What a colour command makes of a pixel whose DIB colour is (R, G, B):
//   Grey  (30 R + 59 G + 11 B) div 100
//   Red R, Green G, Blue B
//   Y (299 R + 587 G + 114 B) div 1000
//   I (596 R - 275 G - 321 B + 153000) div 1200
//   Q (212 R - 523 G + 311 B + 153000) div 1200
// each limited to 0..255.
enum class ColourPlane { Grey, Red, Green, Blue, Y, I, Q };

std::uint8_t PlaneValue(ColourPlane plane, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Entry p: the plane value of colour p of the table. Pixel values beyond the
// table are shown black, and so take black's value.
LUTType PlaneTable(ColourPlane plane, const std::vector<RGBQUAD>& colours);

// Makes colour i of the table (i, i, i) as far as each of red, green and blue
// is set, 0 where it is not; the reserved bytes are kept.
void WriteRamp(std::span<RGBQUAD> colours, bool red, bool green, bool blue);

}  // namespace kernels
