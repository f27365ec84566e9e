#include "matrix/bigmatri.h"

#include <algorithm>
#include <cmath>

#include "matrix/bands.h"
#include "matrix/rowkernels.h"
#include "platform/runtime.h"

// ---------------------------------------------------------------------------
// LargeMatrix

template <typename Element>
LargeMatrix<Element>& LargeMatrix<Element>::operator=(LargeMatrix&& other) noexcept {
  if (this != &other) {
    Done();
    ArrayHandle = other.ArrayHandle;
    MaxCols = other.MaxCols;
    MaxRows = other.MaxRows;
    ArrayAddr = other.ArrayAddr;
    other.ArrayHandle = 0;
    other.MaxCols = 0;
    other.MaxRows = 0;
    other.ArrayAddr = nullptr;
  }
  return *this;
}

template <typename Element>
bool LargeMatrix<Element>::Init(std::int32_t Cols, std::int32_t Rows) {
  Done();
  MaxCols = Cols;
  MaxRows = Rows;
  ArrayAddr = nullptr;
  if (Cols < 0 || Rows < 0) return false;
  // In 64 bits the product cannot overflow; GlobalAlloc refuses what is too big.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(Cols) * static_cast<std::uint64_t>(Rows) * sizeof(Element);
  ArrayHandle = GlobalAlloc(GHND, bytes);
  return ArrayHandle != 0;
}

template <typename Element>
void LargeMatrix<Element>::Done() {
  if (ArrayHandle != 0) GlobalFree(ArrayHandle);
  ArrayHandle = 0;
  ArrayAddr = nullptr;
}

template <typename Element>
Element* LargeMatrix<Element>::Lock() const {
  ArrayAddr = static_cast<Element*>(GlobalLock(ArrayHandle));
  return ArrayAddr;
}

template <typename Element>
void LargeMatrix<Element>::Unlock() const {
  GlobalUnlock(ArrayHandle);
}

template <typename Element>
bool LargeMatrix<Element>::Put(std::int32_t Col, std::int32_t Row, Element Value) {
  if (Col < 0 || Col >= MaxCols || Row < 0 || Row >= MaxRows || ArrayAddr == nullptr) return false;
  RowPtr(Row)[Col] = Value;
  return true;
}

template <typename Element>
Element LargeMatrix<Element>::Get(std::int32_t Col, std::int32_t Row) const {
  if (Col < 0 || Col >= MaxCols || Row < 0 || Row >= MaxRows || ArrayAddr == nullptr) return 0;
  return RowPtr(Row)[Col];
}

template <typename Element>
std::uint64_t LargeMatrix<Element>::ByteSize() const {
  return GlobalSize(ArrayHandle);
}

template class LargeMatrix<std::uint8_t>;
template class LargeMatrix<float>;
template class LargeMatrix<std::int32_t>;

// ---------------------------------------------------------------------------
// LargeByteMatrix

namespace {

using Table = std::uint8_t[256];

// Calls Row(p, n) for the part of each row of the rectangle that lies in the
// matrix, the rows shared out in bands between the cores when there are many.
// Row works on each byte alone, so rows as wide as the matrix, which lie end
// to end, go to it as one run per band: a whole-image command then pays for
// no call and no unaligned ends per row.
template <class RowWork>
bool ForRectRows(LargeByteMatrix& m, const TPixelRect& Rect, const RowWork& Row) {
  MatrixLock lock(m);
  if (!lock) return false;
  const TClippedRect r = m.Clip(Rect);
  if (r.Empty()) return true;
  const bool wholeRows = r.Width() == static_cast<std::size_t>(m.MaxCols);
  ForEachBand(r.FirstRow, r.LastRow, r.Count(), [&](unsigned, std::int32_t first, std::int32_t last) {
    if (wholeRows) {
      Row(m.RowPtr(first), r.Width() * static_cast<std::size_t>(last - first + 1));
      return;
    }
    for (std::int32_t row = first; row <= last; ++row) Row(m.RowPtr(row) + r.FirstCol, r.Width());
  });
  return true;
}

bool ApplyPointRect(LargeByteMatrix& m, const TPixelRect& Rect, PointKind kind, std::uint8_t level) {
  const PointOperation op{kind, level};
  return ForRectRows(m, Rect, [op](std::uint8_t* p, std::size_t n) { ApplyPoint(p, n, op); });
}

}  // namespace

void LargeByteMatrix::Stats(const TPixelRect& Rect, std::uint8_t& Min,
                            std::uint8_t& Max, long double& Average) const {
  Min = 255;
  Max = 0;
  Average = 0;
  MatrixLock lock(*this);
  const TClippedRect r = Clip(Rect);
  if (!lock || r.Empty()) return;
  // Whole numbers throughout: the sum is exact, as the real's running sum is,
  // and the bands' figures combine to the very same.
  struct Summary {
    std::uint8_t low = 255, high = 0;
    std::uint64_t sum = 0;
  };
  Summary bands[kMostWorkers];
  ForEachBand(r.FirstRow, r.LastRow, r.Count(), [&](unsigned worker, std::int32_t first, std::int32_t last) {
    Summary& s = bands[worker];
    for (std::int32_t row = first; row <= last; ++row) {
      SummarizeBytes(RowPtr(row) + r.FirstCol, r.Width(), s.low, s.high, s.sum);
    }
  });
  std::uint64_t sum = 0;
  for (const Summary& s : bands) {
    Min = std::min(Min, s.low);
    Max = std::max(Max, s.high);
    sum += s.sum;
  }
  Average = RoundToReal(static_cast<long double>(sum) / static_cast<long double>(r.Count()));
}

bool LargeByteMatrix::ApplyTable(const TPixelRect& Rect, const std::uint8_t (&Table)[256]) {
  return ForRectRows(*this, Rect, [&Table](std::uint8_t* p, std::size_t n) { MapBytes(p, n, Table); });
}

bool LargeByteMatrix::Fill(const TPixelRect& Rect, std::uint8_t Value) {
  return ApplyPointRect(*this, Rect, PointKind::Fill, Value);
}

bool LargeByteMatrix::Bias(const TPixelRect& Rect, std::int16_t Amount) {
  // The sum is clamped to 0..255; an amount beyond a level's reach gives the
  // one limit for every element.
  if (Amount >= 0 && Amount <= 255) {
    return ApplyPointRect(*this, Rect, PointKind::AddClamped, static_cast<std::uint8_t>(Amount));
  }
  if (Amount < 0 && Amount >= -255) {
    return ApplyPointRect(*this, Rect, PointKind::SubClamped, static_cast<std::uint8_t>(-Amount));
  }
  if (Amount < 0) return ApplyPointRect(*this, Rect, PointKind::Fill, 0);
  // Near the top of the 16-bit range the sum wraps around before it is
  // clamped: those amounts keep the table.
  Table table;
  for (int p = 0; p < 256; ++p) {
    const std::int16_t sum = static_cast<std::int16_t>(p + Amount);
    table[p] = static_cast<std::uint8_t>(std::clamp<std::int16_t>(sum, 0, 255));
  }
  return ApplyTable(Rect, table);
}

bool LargeByteMatrix::CMin(const TPixelRect& Rect, std::uint8_t Level) {
  return ApplyPointRect(*this, Rect, PointKind::AtLeast, Level);
}

bool LargeByteMatrix::CMax(const TPixelRect& Rect, std::uint8_t Level) {
  return ApplyPointRect(*this, Rect, PointKind::AtMost, Level);
}

bool LargeByteMatrix::Kodalith(const TPixelRect& Rect, std::uint8_t Level) {
  return ApplyPointRect(*this, Rect, PointKind::Kodalith, Level);
}

bool LargeByteMatrix::Threshold(const TPixelRect& Rect, std::uint8_t Level) {
  return ApplyPointRect(*this, Rect, PointKind::Threshold, Level);
}

bool LargeByteMatrix::Invert(const TPixelRect& Rect, std::uint8_t Level) {
  return ApplyPointRect(*this, Rect, PointKind::Invert, Level);
}

bool LargeByteMatrix::BitPlane(const TPixelRect& Rect, std::uint8_t Plane) {
  // A 16-bit shift: from plane 8 on the mask is 0, which every element matches.
  const std::uint16_t mask = Plane < 16 ? static_cast<std::uint16_t>(0x80u >> Plane) : 0;
  return ApplyPointRect(*this, Rect, PointKind::HasBits, static_cast<std::uint8_t>(mask));
}

bool LargeByteMatrix::NBits(const TPixelRect& Rect, std::uint8_t Count) {
  // From 8 on every bit is cleared.
  const unsigned keep = Count < 8 ? (0xFFu << Count) & 0xFFu : 0u;
  return ApplyPointRect(*this, Rect, PointKind::KeepBits, static_cast<std::uint8_t>(keep));
}

// With High = Low the expansion has no middle range: elements below Low become
// 0 and the others 255, the limit of a range that shrinks to one level, and
// the same split as when Low lies above High.
bool LargeByteMatrix::XpandGray(const TPixelRect& Rect, std::uint8_t Low,
                                std::uint8_t High) {
  const Real scale = High > Low ? RoundToReal(255.0L / (High - Low)) : 0;
  Table table;
  for (int p = 0; p < 256; ++p) {
    if (p < Low) {
      table[p] = 0;
    } else if (p > High || High <= Low) {
      table[p] = 255;
    } else {
      table[p] = static_cast<std::uint8_t>(std::trunc(scale * static_cast<long double>(p - Low)));
    }
  }
  return ApplyTable(Rect, table);
}

bool LargeByteMatrix::VertMirror() {
  MatrixLock lock(*this);
  if (!lock) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(MaxCols) * static_cast<std::uint64_t>(MaxRows);
  ForEachBand(0, MaxRows - 1, bytes, [&](unsigned, std::int32_t first, std::int32_t last) {
    for (std::int32_t row = first; row <= last; ++row) ReverseBytes(RowPtr(row), static_cast<std::size_t>(MaxCols));
  });
  return true;
}

bool LargeByteMatrix::HorzMirror() {
  MatrixLock lock(*this);
  if (!lock) return false;
  // Row b changes places with row MaxRows - 1 - b; the bands share out the
  // lower half.
  const std::uint64_t bytes = static_cast<std::uint64_t>(MaxCols) * static_cast<std::uint64_t>(MaxRows);
  ForEachBand(0, MaxRows / 2 - 1, bytes, [&](unsigned, std::int32_t first, std::int32_t last) {
    for (std::int32_t bottom = first; bottom <= last; ++bottom) {
      SwapBytes(RowPtr(bottom), RowPtr(MaxRows - 1 - bottom), static_cast<std::size_t>(MaxCols));
    }
  });
  return true;
}

// ---------------------------------------------------------------------------
// LargeBitArray

bool LargeBitArray::Init(std::int32_t Cols, std::int32_t Rows) {
  Done();
  MaxCols = Cols;
  MaxRows = Rows;
  Bytes_Per_Row = 0;
  ArrayAddr = nullptr;
  // MaxCols is rounded up to whole bytes and must still fit in 32 bits.
  if (Cols < 0 || Rows < 0 || Cols > INT32_MAX - 7) return false;
  Bytes_Per_Row = (Cols + 7) / 8;
  MaxCols = Bytes_Per_Row * 8;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(Bytes_Per_Row) * static_cast<std::uint64_t>(Rows);
  // ByteNo answers a 32-bit index, so the block stays below 2 GiB.
  if (bytes > static_cast<std::uint64_t>(INT32_MAX)) return false;
  ArrayHandle = GlobalAlloc(GHND, bytes);
  return ArrayHandle != 0;
}

void LargeBitArray::Done() {
  if (ArrayHandle != 0) GlobalFree(ArrayHandle);
  ArrayHandle = 0;
  ArrayAddr = nullptr;
}

std::uint8_t* LargeBitArray::Lock() const {
  ArrayAddr = static_cast<std::uint8_t*>(GlobalLock(ArrayHandle));
  return ArrayAddr;
}

void LargeBitArray::Unlock() const { GlobalUnlock(ArrayHandle); }

bool LargeBitArray::Put(std::int32_t Col, std::int32_t Row, bool Value) {
  if (Col < 0 || Col >= MaxCols || Row < 0 || Row >= MaxRows || ArrayAddr == nullptr) return false;
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> BitNo(Col, Row));
  std::uint8_t& byte = ArrayAddr[ByteNo(Col, Row)];
  byte = Value ? byte | mask : byte & ~mask;
  return true;
}

std::int32_t LargeBitArray::ByteNo(std::int32_t Col, std::int32_t Row) const {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(Col) + 8) / 8 +
                                   static_cast<std::int64_t>(Row) * Bytes_Per_Row - 1);
}

std::uint8_t LargeBitArray::BitNo(std::int32_t Col, std::int32_t) const {
  return static_cast<std::uint8_t>(Col - (Col / 8) * 8);
}
