#pragma once
// The processing window of an image: an inclusive rectangle of matrix
// elements, first column, first row, last column, last row, row 0 being the
// bottom row of the picture.
#include <algorithm>
#include <cstddef>
#include <cstdint>

// A rectangle cut to a matrix. Its bounds are signed, so a rectangle that
// misses the matrix, or the interior of a thin one, is simply empty.
struct TClippedRect {
  std::int32_t FirstCol = 0, FirstRow = 0, LastCol = -1, LastRow = -1;

  bool Empty() const { return FirstCol > LastCol || FirstRow > LastRow; }
  std::size_t Width() const { return Empty() ? 0 : static_cast<std::size_t>(LastCol - FirstCol + 1); }
  std::size_t Height() const { return Empty() ? 0 : static_cast<std::size_t>(LastRow - FirstRow + 1); }
  std::uint64_t Count() const { return static_cast<std::uint64_t>(Width()) * Height(); }
};

struct TPixelRect {
  std::uint16_t FirstCol = 0, FirstRow = 0, LastCol = 0, LastRow = 0;

  constexpr TPixelRect() = default;
  // Bounds are taken as the 16-bit fields hold them.
  constexpr TPixelRect(std::int32_t firstCol, std::int32_t firstRow, std::int32_t lastCol, std::int32_t lastRow)
      : FirstCol(static_cast<std::uint16_t>(firstCol)),
        FirstRow(static_cast<std::uint16_t>(firstRow)),
        LastCol(static_cast<std::uint16_t>(lastCol)),
        LastRow(static_cast<std::uint16_t>(lastRow)) {}
  bool operator==(const TPixelRect&) const = default;

  // The part that lies inside a matrix of cols x rows. A last bound below its
  // first leaves nothing.
  TClippedRect ClipTo(std::int32_t cols, std::int32_t rows) const {
    return {FirstCol, FirstRow, std::min<std::int32_t>(LastCol, cols - 1), std::min<std::int32_t>(LastRow, rows - 1)};
  }
  // The rectangle one element in from each side, inside a matrix of cols x
  // rows: what a 3 x 3 neighbourhood changes, its border rows and columns
  // staying as they were.
  TClippedRect InteriorIn(std::int32_t cols, std::int32_t rows) const {
    return {FirstCol + 1, FirstRow + 1, std::min<std::int32_t>(LastCol - 1, cols - 1),
            std::min<std::int32_t>(LastRow - 1, rows - 1)};
  }
};
