#include "matrix/rowkernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "matrix/cpu_features.h"

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 151 + 7);
  return v;
}

// Where in `buffer` a run starts that lies `offset` bytes past a 64-byte
// boundary: the vector paths step to the boundary before their wide loop.
std::size_t PastBoundary(const std::vector<std::uint8_t>& buffer, std::size_t offset) {
  return (-reinterpret_cast<std::uintptr_t>(buffer.data()) & 63) + offset;
}

// Every length up to a few vector widths, at offsets from a cache-line
// boundary that cover a short and a long first step, with guard bytes on both
// sides that must stay as they are.
void ExpectMapsLikeThePlainLoop(void (*map)(std::uint8_t*, std::size_t, const std::uint8_t*)) {
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i * 89 + 3);
  for (std::size_t n = 0; n <= 300; ++n) {
    for (std::size_t offset : {0, 1, 2, 3, 5, 8, 31, 33, 62, 63}) {
      std::vector<std::uint8_t> buffer = Bytes(n + 128);
      const std::size_t start = PastBoundary(buffer, offset);
      std::vector<std::uint8_t> expected = buffer;
      for (std::size_t i = 0; i < n; ++i) expected[start + i] = table[expected[start + i]];
      map(buffer.data() + start, n, table);
      ASSERT_EQ(buffer, expected) << "length " << n << " offset " << offset;
    }
  }
}

}  // namespace

TEST(RowKernels, PortableTableMapMatchesThePlainLoop) {
  ExpectMapsLikeThePlainLoop(MapBytesPortable);
}

TEST(RowKernels, VbmiTableMapMatchesThePlainLoop) {
  if (!ProcessorHas(kAvx512F | kAvx512BW | kAvx512Vbmi)) GTEST_SKIP() << "no AVX-512 VBMI on this processor";
  ExpectMapsLikeThePlainLoop(MapBytesVbmi);
}

TEST(RowKernels, Avx2TableMapMatchesThePlainLoop) {
  if (!ProcessorHas(kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectMapsLikeThePlainLoop(MapBytesAvx2);
}

TEST(RowKernels, ReverseMatchesStdReverse) {
  for (auto reverse : {ReverseBytes, ReverseBytesPortable, ReverseBytesAvx2}) {
    if (reverse == ReverseBytesAvx2 && !ProcessorHas(kAvx2)) continue;
    for (std::size_t n = 0; n <= 300; ++n) {
      std::vector<std::uint8_t> buffer = Bytes(n + 2);
      std::vector<std::uint8_t> expected = buffer;
      std::reverse(expected.begin() + 1, expected.begin() + 1 + static_cast<std::ptrdiff_t>(n));
      reverse(buffer.data() + 1, n);
      ASSERT_EQ(buffer, expected) << "length " << n;
    }
  }
}

// Every length up to a few steps of 128 bytes, the runs one byte into their
// buffers, whose first and last bytes must stay as they are.
TEST(RowKernels, SwapExchangesTheRuns) {
  for (auto swap : {SwapBytes, SwapBytesPortable, SwapBytesAvx2}) {
    if (swap == SwapBytesAvx2 && !ProcessorHas(kAvx2)) continue;
    for (std::size_t n = 0; n <= 400; ++n) {
      std::vector<std::uint8_t> a = Bytes(n + 2), b(n + 2);
      for (std::size_t i = 0; i < n + 2; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
      std::vector<std::uint8_t> expectedA = a, expectedB = b;
      std::swap_ranges(expectedA.begin() + 1, expectedA.end() - 1, expectedB.begin() + 1);
      swap(a.data() + 1, b.data() + 1, n);
      ASSERT_EQ(a, expectedA) << n;
      ASSERT_EQ(b, expectedB) << n;
    }
  }
}

TEST(RowKernels, SummaryMatchesThePlainLoop) {
  for (std::size_t n = 0; n <= 100; ++n) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
      const std::vector<std::uint8_t> bytes = Bytes(n + offset);
      const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
      // Start from a running minimum and maximum that the bytes may not beat.
      std::uint8_t low = 200, high = 60;
      std::uint64_t sum = 1000;
      SummarizeBytes(bytes.data() + offset, n, low, high, sum);
      std::uint8_t expectedLow = 200, expectedHigh = 60;
      std::uint64_t expectedSum = 1000;
      for (auto it = first; it != bytes.end(); ++it) {
        expectedLow = std::min(expectedLow, *it);
        expectedHigh = std::max(expectedHigh, *it);
        expectedSum += *it;
      }
      ASSERT_EQ(low, expectedLow) << n;
      ASSERT_EQ(high, expectedHigh) << n;
      ASSERT_EQ(sum, expectedSum) << n;
    }
  }
}

// Every operation at the levels where its compares turn, against the one-byte
// reference, on every length up to a few vector widths and at offsets from a
// cache-line boundary; the guard bytes around must stay as they are.
TEST(RowKernels, PointOperationsMatchTheOneByteReference) {
  const PointKind kinds[] = {PointKind::Fill,     PointKind::AddClamped, PointKind::SubClamped,
                             PointKind::AtLeast,  PointKind::AtMost,     PointKind::Kodalith,
                             PointKind::Threshold, PointKind::Invert,    PointKind::KeepBits,
                             PointKind::HasBits};
  std::vector<void (*)(std::uint8_t*, std::size_t, PointOperation)> paths = {ApplyPointPortable, ApplyPoint};
  if (ProcessorHas(kAvx512F | kAvx512BW)) paths.push_back(ApplyPointAvx512);
  if (ProcessorHas(kAvx2)) paths.push_back(ApplyPointAvx2);
  for (auto apply : paths) {
    for (PointKind kind : kinds) {
      for (int level : {0, 1, 100, 127, 128, 254, 255}) {
        const PointOperation op{kind, static_cast<std::uint8_t>(level)};
        for (std::size_t n = 0; n <= 300; n += n < 70 ? 1 : 13) {
          for (std::size_t offset : {0, 1, 3, 63}) {
            std::vector<std::uint8_t> buffer = Bytes(n + 128);
            const std::size_t start = PastBoundary(buffer, offset);
            std::vector<std::uint8_t> expected = buffer;
            for (std::size_t i = 0; i < n; ++i) expected[start + i] = ApplyPointTo(expected[start + i], op);
            apply(buffer.data() + start, n, op);
            ASSERT_EQ(buffer, expected) << "kind " << static_cast<int>(kind) << " level " << level << " length "
                                        << n << " offset " << offset;
          }
        }
      }
    }
  }
}

// The reference itself, on a few values against what each command means.
TEST(RowKernels, OneByteReferenceOfThePointOperations) {
  struct Case {
    PointKind kind;
    int level, in, out;
  } cases[] = {
      {PointKind::Fill, 9, 200, 9},        {PointKind::AddClamped, 10, 250, 255}, {PointKind::AddClamped, 10, 5, 15},
      {PointKind::SubClamped, 10, 5, 0},   {PointKind::SubClamped, 10, 15, 5},    {PointKind::AtLeast, 50, 10, 50},
      {PointKind::AtMost, 50, 60, 50},     {PointKind::Kodalith, 128, 128, 128}, {PointKind::Kodalith, 128, 129, 255},
      {PointKind::Kodalith, 128, 127, 0},  {PointKind::Threshold, 10, 9, 0},      {PointKind::Threshold, 10, 10, 10},
      {PointKind::Invert, 128, 127, 127},  {PointKind::Invert, 128, 128, 127},    {PointKind::KeepBits, 0xF8, 15, 8},
      {PointKind::HasBits, 0x81, 0x83, 255}, {PointKind::HasBits, 0x81, 0x80, 0}, {PointKind::HasBits, 0, 0, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyPointTo(static_cast<std::uint8_t>(c.in), {c.kind, static_cast<std::uint8_t>(c.level)}), c.out)
        << static_cast<int>(c.kind) << " " << c.level << " " << c.in;
  }
}
