#pragma once
// Small images for the kernel tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "matrix/bigmatri.h"

// A Cols x Rows matrix whose element (c, r) is value(c, r).
template <typename F>
void MakeImage(LargeByteMatrix& m, std::int32_t Cols, std::int32_t Rows, F value) {
  ASSERT_TRUE(m.Init(Cols, Rows));
  MatrixLock lock(m);
  for (std::int32_t r = 0; r < Rows; ++r)
    for (std::int32_t c = 0; c < Cols; ++c) m.Put(c, r, static_cast<std::uint8_t>(value(c, r)));
}

// All elements, row by row.
inline std::vector<std::uint8_t> Elements(LargeByteMatrix& m) {
  MatrixLock lock(m);
  std::vector<std::uint8_t> out;
  for (std::int32_t r = 0; r < m.MaxRows; ++r)
    for (std::int32_t c = 0; c < m.MaxCols; ++c) out.push_back(m.Get(c, r));
  return out;
}

inline std::uint8_t At(LargeByteMatrix& m, std::int32_t c, std::int32_t r) {
  MatrixLock lock(m);
  return m.Get(c, r);
}

// A small deterministic generator (the tests must not depend on a library's).
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};
