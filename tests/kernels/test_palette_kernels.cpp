/*
 * Checks the palette and colour-table kernels on small tables whose results can be worked out by
 * hand. Entries and Blank build the input, the kernel under test rewrites it in place, and Of
 * reduces an entry to its three colours for comparison, so peFlags has to be checked separately.
 * Several tests call a kernel again on the result of the previous call, which makes the order of
 * the calls part of the expected values.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "kernels/palette_kernels.h"

using namespace kernels;

namespace {

using RGB3 = std::tuple<int, int, int>;
RGB3 Of(const PALETTEENTRY& e) { return {e.peRed, e.peGreen, e.peBlue}; }

// The flags start at 0, so a PC_NOCOLLAPSE found later must have been set by the kernel. The casts
// are needed because braces reject narrowing from int to a byte.
std::vector<PALETTEENTRY> Entries(std::initializer_list<RGB3> colours) {
  std::vector<PALETTEENTRY> out;
  for (auto [r, g, b] : colours)
    out.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 0});
  return out;
}

std::vector<PALETTEENTRY> Blank(int n) { return std::vector<PALETTEENTRY>(static_cast<std::size_t>(n)); }

}  // namespace

// Brighten adds 10 per call and stops at 255, so after two calls 250 has become 255 and 0 has
// become 20. Dim takes off 10 and stops at 0, which leaves 1 of 11. Negative is 255 - v, so a
// second call restores the entry.
TEST(RewritePalette, BrightenDimAndNegativeClampOrUndo) {
  auto e = Entries({{250, 100, 0}, {5, 10, 11}});
  RewritePalette(e, PaletteRule::Brighten);
  RewritePalette(e, PaletteRule::Brighten);
  EXPECT_EQ(Of(e[0]), RGB3(255, 120, 20));
  EXPECT_EQ(e[0].peFlags, PC_NOCOLLAPSE);

  auto d = Entries({{5, 10, 11}});
  RewritePalette(d, PaletteRule::Dim);
  EXPECT_EQ(Of(d[0]), RGB3(0, 0, 1));

  auto n = Entries({{0, 128, 255}, {7, 200, 13}});
  RewritePalette(n, PaletteRule::Negative);
  EXPECT_EQ(Of(n[0]), RGB3(255, 127, 0));
  RewritePalette(n, PaletteRule::Negative);
  EXPECT_EQ(Of(n[0]), RGB3(0, 128, 255));
  EXPECT_EQ(Of(n[1]), RGB3(7, 200, 13));
}

TEST(RewritePalette, GreyAndGreenRampsOverTheEntriesThereAre) {
  auto e = Blank(16);
  RewritePalette(e, PaletteRule::Grey);
  EXPECT_EQ(Of(e[0]), RGB3(0, 0, 0));
  EXPECT_EQ(Of(e[15]), RGB3(15, 15, 15));
  RewritePalette(e, PaletteRule::Green);
  EXPECT_EQ(Of(e[9]), RGB3(0, 9, 0));
}

TEST(RewritePalette, RainbowSegmentsWrapToTheirLowEightBits) {
  auto e = Blank(256);
  RewritePalette(e, PaletteRule::Rainbow);
  // From entry 127 on the values fit green 257 - 2k and blue 2k with k = i - 127, cut to a byte:
  // at 127 green 257 becomes 1, and at 255 blue 256 becomes 0.
  const std::pair<int, RGB3> expected[] = {
      {0, {255, 0, 0}},    {62, {7, 124, 0}},    {63, {0, 126, 0}},   {126, {0, 252, 0}},
      {127, {0, 1, 0}},    {128, {0, 255, 2}},   {191, {0, 129, 128}}, {254, {0, 3, 254}},
      {255, {0, 1, 0}},
  };
  for (const auto& [i, colour] : expected) EXPECT_EQ(Of(e[i]), colour) << i;
  for (const PALETTEENTRY& x : e) EXPECT_EQ(x.peFlags, PC_NOCOLLAPSE);

  // Two and sixteen entries: the segments overlap, the last one wins.
  auto two = Blank(2);
  RewritePalette(two, PaletteRule::Rainbow);
  EXPECT_EQ(Of(two[0]), RGB3(0, 1, 0));
  EXPECT_EQ(Of(two[1]), RGB3(0, 255, 2));
  auto none = Blank(0);
  RewritePalette(none, PaletteRule::Rainbow);  // nothing to write, nothing touched
}

TEST(AdjustPalette, OffsetsAddUpWithinTheByteRange) {
  auto e = Entries({{200, 50, 50}, {0, 255, 128}});
  AdjustPalette(e, 100, -60, 0);
  EXPECT_EQ(Of(e[0]), RGB3(255, 0, 50));
  EXPECT_EQ(Of(e[1]), RGB3(100, 195, 128));
  // The second call starts from the clamped entries. Red went from 200 + 100 to 255, so -255
  // brings it to 0; an unclamped 300 would have left 45.
  AdjustPalette(e, -255, 255, -255);
  EXPECT_EQ(Of(e[0]), RGB3(0, 255, 0));
  EXPECT_EQ(e[1].peFlags, PC_NOCOLLAPSE);
}

TEST(PlaneValue, TheComponentTable) {
  struct Row { RGB3 colour; int grey, y, i, q; };
  const Row rows[] = {
      {{255, 255, 255}, 255, 255, 127, 127}, {{0, 0, 0}, 0, 0, 127, 127},
      {{255, 0, 0}, 76, 76, 254, 172},       {{0, 255, 0}, 150, 149, 69, 16},
      {{0, 0, 255}, 28, 29, 59, 193},        {{255, 255, 0}, 226, 225, 195, 61},
  };
  for (const Row& row : rows) {
    const auto [r, g, b] = row.colour;
    const auto R = static_cast<std::uint8_t>(r), G = static_cast<std::uint8_t>(g), B = static_cast<std::uint8_t>(b);
    SCOPED_TRACE(::testing::Message() << r << "," << g << "," << b);
    EXPECT_EQ(PlaneValue(ColourPlane::Grey, R, G, B), row.grey);
    EXPECT_EQ(PlaneValue(ColourPlane::Y, R, G, B), row.y);
    EXPECT_EQ(PlaneValue(ColourPlane::I, R, G, B), row.i);
    EXPECT_EQ(PlaneValue(ColourPlane::Q, R, G, B), row.q);
    EXPECT_EQ(PlaneValue(ColourPlane::Red, R, G, B), r);
    EXPECT_EQ(PlaneValue(ColourPlane::Green, R, G, B), g);
    EXPECT_EQ(PlaneValue(ColourPlane::Blue, R, G, B), b);
  }
}

TEST(PlaneValue, YIQRangesOverEveryColour) {
  // I takes 0..254 and Q 16..238 over all colours; Y 0..255. The extremes lie
  // at the corners of the colour cube, as every formula is linear.
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  const ColourPlane planes[] = {ColourPlane::Y, ColourPlane::I, ColourPlane::Q};
  for (int corner = 0; corner < 8; ++corner)
    for (int k = 0; k < 3; ++k) {
      // Bits 0, 1 and 2 of corner switch red, green and blue between 0 and 255.
      const int v = PlaneValue(planes[k], corner & 1 ? 255 : 0, corner & 2 ? 255 : 0, corner & 4 ? 255 : 0);
      lo[k] = std::min(lo[k], v);
      hi[k] = std::max(hi[k], v);
    }
  EXPECT_EQ(std::vector<int>({lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]}), std::vector<int>({0, 255, 0, 254, 16, 238}));
}

TEST(PlaneTable, ReadsTheColourOfEachValueAndBlackBeyondTheTable) {
  std::vector<RGBQUAD> colours(16);
  colours[3] = {0, 0, 255, 0};   // red
  colours[15] = {255, 0, 0, 0};  // blue
  const LUTType grey = PlaneTable(ColourPlane::Grey, colours);
  EXPECT_EQ(grey[3], 76);
  EXPECT_EQ(grey[15], 28);
  EXPECT_EQ(grey[16], 0);
  EXPECT_EQ(PlaneTable(ColourPlane::I, colours)[200], 127);  // black's I
}

TEST(WriteRamp, SetsTheChosenComponentsAndKeepsTheReservedBytes) {
  std::vector<RGBQUAD> colours(256, RGBQUAD{9, 9, 9, 7});
  // A component that is not chosen is set to 0 rather than left at its old 9; the reserved 7
  // stays.
  WriteRamp(colours, true, false, false);
  EXPECT_EQ(colours[200].rgbRed, 200);
  EXPECT_EQ(colours[200].rgbGreen, 0);
  EXPECT_EQ(colours[200].rgbBlue, 0);
  EXPECT_EQ(colours[200].rgbReserved, 7);
  WriteRamp(colours, true, true, true);
  EXPECT_EQ(colours[255].rgbBlue, 255);
}
