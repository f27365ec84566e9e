#pragma once
// Large two-dimensional matrices held in one global memory block each.
// Element (Col, Row) lies at index Row * MaxCols + Col; rows and columns count
// from 0. A matrix knows nothing of up and down: the image window keeps its
// rows in DIB order, bottom row first.
//
// Calling order: Init allocates a zero-filled block; before a run of Put/Get
// the owner locks the block (Lock, or a MatrixLock guard) and unlocks after.
// The bulk operations lock and unlock by themselves.
#include <cstdint>

#include "matrix/pixelrect.h"
#include "platform/globalmem.h"

// A 24-bit DIB pixel, in the file's byte order.
struct TriColor {
  std::uint8_t Blue, Green, Red;
};

template <typename Element>
class LargeMatrix {
 public:
  LargeMatrix() = default;
  ~LargeMatrix() { Done(); }
  LargeMatrix(const LargeMatrix&) = delete;
  LargeMatrix& operator=(const LargeMatrix&) = delete;
  LargeMatrix(LargeMatrix&& other) noexcept { *this = static_cast<LargeMatrix&&>(other); }
  LargeMatrix& operator=(LargeMatrix&& other) noexcept;

  // Allocates a zero-filled block of Cols x Rows elements. MaxCols and MaxRows
  // are set even when the allocation fails. Answers Success; a size that is
  // negative, overflows or cannot be had answers false and holds no block.
  // A block already held is released first.
  bool Init(std::int32_t Cols, std::int32_t Rows);
  // Releases the block (if any); ArrayHandle becomes 0.
  void Done();

  // Locks the block into ArrayAddr and answers it (nullptr without a block).
  // Locking changes no element, so a matrix read through a const reference
  // is locked all the same.
  Element* Lock() const;
  void Unlock() const;

  // Bounds-checked element access through ArrayAddr (the block must be locked).
  bool Put(std::int32_t Col, std::int32_t Row, Element Value);
  Element Get(std::int32_t Col, std::int32_t Row) const;

  // The part of a rectangle that lies inside this matrix.
  TClippedRect Clip(const TPixelRect& Rect) const { return Rect.ClipTo(MaxCols, MaxRows); }

  // First element of a row through ArrayAddr; no bounds test (hot loops).
  Element* RowPtr(std::int32_t Row) const {
    return ArrayAddr + static_cast<std::int64_t>(Row) * MaxCols;
  }
  bool HasBlock() const { return ArrayHandle != 0; }
  std::uint64_t ByteSize() const;

  HGLOBAL ArrayHandle = 0;
  std::int32_t MaxCols = 0;
  std::int32_t MaxRows = 0;
  mutable Element* ArrayAddr = nullptr;
};

// Locks a matrix for the life of the guard.
template <typename Matrix>
class MatrixLock {
 public:
  explicit MatrixLock(const Matrix& m) : matrix_(m), addr_(m.Lock()) {}
  ~MatrixLock() { if (addr_) matrix_.Unlock(); }
  MatrixLock(const MatrixLock&) = delete;
  MatrixLock& operator=(const MatrixLock&) = delete;
  explicit operator bool() const { return addr_ != nullptr; }

 private:
  const Matrix& matrix_;
  void* addr_;
};
// A const matrix and a changeable one take the same kind of guard.
template <typename Matrix>
MatrixLock(const Matrix&) -> MatrixLock<Matrix>;

using LargeSingleMatrix = LargeMatrix<float>;
using LargeLongIntMatrix = LargeMatrix<std::int32_t>;

// Pictures above this many bytes are allocated by the file readers only when
// the file's data can fill an eighth of them (or, where the format allows no
// bound up front, has done so): a few bytes that announce 65532 x 65535 pixels
// are refused at once instead of taking gigabytes first. Smaller pictures are
// allocated at once and may stay partly black, as the formats allow. (The fuzz
// build lowers the bound so that its inputs of a few KB reach both ways.)
#ifndef GRAVENTA_LARGE_PICTURE_BYTES
#define GRAVENTA_LARGE_PICTURE_BYTES (std::uint64_t{64} << 20)
#endif
constexpr std::uint64_t kLargePictureBytes = GRAVENTA_LARGE_PICTURE_BYTES;

// One byte per element: the pixel store of every image and the scratch copy of
// the filters. Rectangles are inclusive: FirstCol..LastCol, FirstRow..LastRow;
// a last bound below its first does nothing, and a rectangle reaching beyond
// the matrix is cut to it.
class LargeByteMatrix : public LargeMatrix<std::uint8_t> {
 public:
  void Stats(const TPixelRect& Rect, std::uint8_t& Min, std::uint8_t& Max, long double& Average) const;

  // The bulk point operations answer false only when the block cannot be locked.
  bool Fill(const TPixelRect& Rect, std::uint8_t Value);
  bool Bias(const TPixelRect& Rect, std::int16_t Amount);
  bool CMin(const TPixelRect& Rect, std::uint8_t Level);
  bool CMax(const TPixelRect& Rect, std::uint8_t Level);
  bool Kodalith(const TPixelRect& Rect, std::uint8_t Level);
  bool Threshold(const TPixelRect& Rect, std::uint8_t Level);
  bool Invert(const TPixelRect& Rect, std::uint8_t Level);
  bool BitPlane(const TPixelRect& Rect, std::uint8_t Plane);
  bool NBits(const TPixelRect& Rect, std::uint8_t Count);
  bool XpandGray(const TPixelRect& Rect, std::uint8_t Low, std::uint8_t High);

  // Replaces every element of the rectangle p by Table[p]: the path of every
  // command built on a lookup table. The simple operations above run their
  // own compare, min/max, saturating-add and store loops instead; all of them
  // share large rectangles' rows out between the cores.
  bool ApplyTable(const TPixelRect& Rect, const std::uint8_t (&Table)[256]);

  // Whole-matrix mirrors: left and right exchanged / top and bottom exchanged.
  bool VertMirror();
  bool HorzMirror();
};

// One bit per element, leftmost pixel in the most significant bit of its byte;
// rows are whole bytes, not padded further.
class LargeBitArray {
 public:
  LargeBitArray() = default;
  ~LargeBitArray() { Done(); }
  LargeBitArray(const LargeBitArray&) = delete;
  LargeBitArray& operator=(const LargeBitArray&) = delete;

  // Bytes_Per_Row = (Cols + 7) div 8; MaxCols = Bytes_Per_Row * 8.
  bool Init(std::int32_t Cols, std::int32_t Rows);
  void Done();
  std::uint8_t* Lock() const;
  void Unlock() const;
  bool HasBlock() const { return ArrayHandle != 0; }

  // Sets or clears one bit; the caller keeps (Col, Row) inside the matrix.
  bool Put(std::int32_t Col, std::int32_t Row, bool Value);
  std::int32_t ByteNo(std::int32_t Col, std::int32_t Row) const;
  std::uint8_t BitNo(std::int32_t Col, std::int32_t Row) const;

  HGLOBAL ArrayHandle = 0;
  std::int32_t MaxCols = 0;
  std::int32_t MaxRows = 0;
  mutable std::uint8_t* ArrayAddr = nullptr;
  std::int32_t Bytes_Per_Row = 0;
};
