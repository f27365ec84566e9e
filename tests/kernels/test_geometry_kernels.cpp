#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "kernels/geometry_kernels.h"
#include "matrix/bands.h"
#include "matrix/cpu_features.h"
#include "platform/globalmem.h"
#include "vector_paths.h"

using namespace kernels;

// ---------------------------------------------------------------------------
// The operations as plain loops over Get and Put, step by step as the
// commands are described; the kernels must give the same bytes.
namespace plain {

std::int32_t RowBytes(std::int32_t w) { return ((w * 8 + 31) / 32) * 4; }
std::int32_t Span(std::uint16_t first, std::uint16_t last) {
  return std::abs(static_cast<std::int16_t>(last - first)) + 1;
}

void Pixelate(LargeByteMatrix& m, const TPixelRect& r, int B) {
  MatrixLock lock(m);
  for (int y = r.FirstRow; y <= r.LastRow - B; y += B) {
    for (int x = r.FirstCol; x <= r.LastCol - B; x += B) {
      const std::uint8_t v = m.Get(x, y);
      for (int i = 0; i < B; ++i)
        for (int j = 0; j < B; ++j) m.Put(x + i, y + j, v);
    }
  }
}

void Zoom(LargeByteMatrix& m, const TPixelRect& r, Real hs, Real vs, bool interpolate, LargeByteMatrix& out) {
  const int selW = Span(r.FirstCol, r.LastCol), selH = Span(r.FirstRow, r.LastRow);
  const int newW = static_cast<int>(std::trunc(hs * selW + 0.5L));
  const int newH = static_cast<int>(std::trunc(vs * selH + 0.5L));
  ASSERT_TRUE(out.Init(RowBytes(newW), newH));
  MatrixLock lock(m), outLock(out);
  for (int i = 0; i < newH; ++i) {
    for (int j = 0; j < newW; ++j) {
      const Real fy = RoundToReal(i / vs);
      const int iy = static_cast<int>(std::trunc(fy));
      const Real ty = RoundToReal(fy - iy);
      const int sy = r.FirstRow + iy;
      const Real fx = RoundToReal(j / hs);
      const int ix = static_cast<int>(std::trunc(fx));
      const Real tx = RoundToReal(fx - ix);
      const int sx = r.FirstCol + ix;
      std::uint8_t v;
      if (!interpolate) {
        v = m.Get(sx, sy);
      } else {
        const int p00 = m.Get(sx, sy);
        int p10 = p00, p01 = p00, p11 = p00;
        if (sx + 1 < r.FirstCol + selW - 1 && sy + 1 < r.FirstRow + selH - 1) {
          p10 = m.Get(sx + 1, sy);
          p01 = m.Get(sx, sy + 1);
          p11 = m.Get(sx + 1, sy + 1);
        }
        const Real a = RoundToReal(tx * (p10 - p00) + p00);
        const Real b = RoundToReal(tx * (p11 - p01) + p01);
        v = static_cast<std::uint8_t>(std::clamp(std::trunc(a + 0.5 + ty * (b - a)), 0.0L, 255.0L));
      }
      out.Put(j, i, v);
    }
  }
}

void Rotate(LargeByteMatrix& m, LargeByteMatrix& out) {
  const int W = m.MaxCols, H = m.MaxRows;
  ASSERT_TRUE(out.Init(RowBytes(H), W));
  MatrixLock lock(m), outLock(out);
  for (int x = 0; x < W; ++x)
    for (int y = H - 1; y >= 0; --y) out.Put(y, W - 1 - x, m.Get(x, y));
}

// Through a zero-filled scratch image of PixelWidth x PixelHeight, copied
// back over the interior as Temp2Bitmap does: within both matrices.
void Translate(LargeByteMatrix& m, const TPixelRect& r, int pixelWidth, int pixelHeight, int s) {
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(pixelWidth, pixelHeight));
  MatrixLock lock(m), tempLock(temp);
  for (int x = r.FirstCol + 1; x <= r.LastCol - 1; ++x) {
    for (int y = r.FirstRow + 1; y <= r.LastRow - 1; ++y) {
      int src = x - s;
      if (src < 0) src = r.LastCol + x - s;
      temp.Put(x, y, m.Get(src, y));
    }
  }
  for (int y = r.FirstRow + 1; y <= r.LastRow - 1; ++y)
    for (int x = r.FirstCol + 1; x <= r.LastCol - 1; ++x)
      if (x < temp.MaxCols && y < temp.MaxRows) m.Put(x, y, temp.Get(x, y));
}

// The line of the row has no fixed length here, and values beyond 0..255
// are cut to it.
void Shear(LargeByteMatrix& m, Real angle, LargeByteMatrix& out) {
  const Real rad = RoundToReal(angle * 6.283185307179L);
  const long double theta = rad / 360;
  const int W = m.MaxCols, H = m.MaxRows;
  const Real shift = RoundToReal(H * std::sin(theta) / std::cos(theta));
  const int newW = W + static_cast<int>(std::trunc(shift + 0.5));
  ASSERT_TRUE(out.Init(RowBytes(newW), H));
  MatrixLock lock(m), outLock(out);
  for (int y = 0; y <= H; ++y) {
    const Real off = RoundToReal(y * std::sin(theta) / std::cos(theta));
    const int k = static_cast<int>(std::trunc(off));
    const Real f = RoundToReal(off - k);
    std::vector<int> L(static_cast<std::size_t>(newW) + 1);
    for (int x = 0; x <= k && x <= newW; ++x) L[x] = 0;
    for (int x = std::max(k, 0); x <= newW; ++x) L[x] = m.Get(x - k, y);
    for (int x = 1; x <= newW; ++x) {
      const long double v = std::trunc(L[x - 1] * (1 - f) + L[x] * f);
      out.Put(x, y, static_cast<std::uint8_t>(std::clamp(v, 0.0L, 255.0L)));
    }
  }
}

void CutOut(LargeByteMatrix& m, const TPixelRect& r, LargeByteMatrix& out) {
  const int selW = Span(r.FirstCol, r.LastCol), selH = Span(r.FirstRow, r.LastRow);
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(selW, selH));
  {
    MatrixLock lock(m), tempLock(temp);
    for (int x = r.FirstCol; x <= r.LastCol; ++x)
      for (int y = r.FirstRow; y <= r.LastRow; ++y) temp.Put(x - r.FirstCol, y - r.FirstRow, m.Get(x, y));
  }
  ASSERT_TRUE(out.Init(RowBytes(selW), selH));
  MatrixLock outLock(out), tempLock(temp);
  for (int y = 0; y < out.MaxRows; ++y)
    for (int x = 0; x < out.MaxCols; ++x) out.Put(x, y, temp.Get(x, y));
}

}  // namespace plain

namespace {

// Noise, so that every pixel differs from its neighbours.
void Noise(LargeByteMatrix& m, int cols, int rows, std::uint32_t seed = 7) {
  Lcg lcg{seed};
  MakeImage(m, cols, rows, [&](int, int) { return lcg.Next() & 0xFF; });
}

std::string Shape(const LargeByteMatrix& m) { return std::to_string(m.MaxCols) + "x" + std::to_string(m.MaxRows); }

// Same shape, same bytes.
void ExpectSame(LargeByteMatrix& expected, LargeByteMatrix& actual, const std::string& what) {
  ASSERT_EQ(Shape(actual), Shape(expected)) << what;
  EXPECT_EQ(Elements(actual), Elements(expected)) << what;
}

struct Size {
  int cols, rows;
};
// Odd sizes, and some past the 16 x 16 blocks and 64-row bands of the
// quarter turn.
const Size kSizes[] = {{1, 1}, {2, 2}, {3, 1}, {1, 3}, {7, 5}, {13, 9}, {33, 17}, {50, 71}, {131, 66}};

// Runs check once on every path a kernel may take: with and without the
// processor's vector paths, on one thread and on two (which then share even
// the small images of the tests).
void OnEveryPath(const std::function<void(const std::string&)>& check) {
  const BandSettings saved = GetBandSettings();
  for (const VectorPaths paths : kEveryVectorPaths) {
    for (const unsigned threads : {1u, 2u}) {
      ScopedVectorPaths narrowed(paths);
      SetBandSettings({threads, threads == 1 ? saved.MinBytes : 0});
      check(PathsName(paths) + ", " + std::to_string(threads) + " thread(s)");
    }
  }
  SetBandSettings(saved);
}

// Processing windows for a cols x rows image: the whole image, an odd inner
// one, one reaching past the image, one of a single pixel, and one given last
// bound first.
std::vector<TPixelRect> Windows(int cols, int rows) {
  return {TPixelRect{0, 0, cols - 1, rows - 1},
          TPixelRect{cols / 3, rows / 4, cols - 1 - cols / 5, rows - 1 - rows / 3},
          TPixelRect{cols / 2, rows / 2, cols + 4, rows + 3},
          TPixelRect{cols - 1, 0, cols - 1, 0},
          TPixelRect{cols - 1, rows - 1, 0, 0}};
}

std::string Describe(const TPixelRect& r) {
  return "window " + std::to_string(r.FirstCol) + "," + std::to_string(r.FirstRow) + ".." +
         std::to_string(r.LastCol) + "," + std::to_string(r.LastRow);
}

// Shrinks the largest block the allocator hands out for one test.
class MaxBlock {
 public:
  explicit MaxBlock(std::uint64_t bytes) : saved_(GlobalMaxBlock()) { SetGlobalMaxBlock(bytes); }
  ~MaxBlock() { SetGlobalMaxBlock(saved_); }

 private:
  std::uint64_t saved_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Pixelate

TEST(Pixelate, BlocksStopBeforeTheLastColumnOfTheWindow) {
  LargeByteMatrix m;
  MakeImage(m, 12, 4, [](int c, int r) { return 10 * c + r; });
  ASSERT_EQ(Pixelate(m, TPixelRect{0, 0, 9, 3}, 2), GeometryResult::Done);
  for (int c = 0; c < 12; ++c) {
    // Blocks at columns 0, 2, 4, 6 and rows 0; columns 8 and 9, the rows
    // after the block and the columns outside the window keep their values.
    const bool inBlock = c < 8;
    for (int r = 0; r < 4; ++r) {
      const int expected = inBlock && r < 2 ? 10 * (c / 2 * 2) : 10 * c + r;
      EXPECT_EQ(At(m, c, r), expected) << c << "," << r;
    }
  }
}

TEST(Pixelate, BlockOneAndBlockZeroChangeNothing) {
  LargeByteMatrix m;
  Noise(m, 9, 7);
  const auto before = Elements(m);
  EXPECT_EQ(Pixelate(m, TPixelRect{0, 0, 8, 6}, 1), GeometryResult::Done);
  EXPECT_EQ(Pixelate(m, TPixelRect{0, 0, 8, 6}, 0), GeometryResult::ZeroBlockSize);
  EXPECT_EQ(Elements(m), before);
}

TEST(Pixelate, MatchesThePlainLoop) {
  for (const Size s : kSizes) {
    for (const TPixelRect& r : Windows(s.cols, s.rows)) {
      for (int B : {1, 2, 3, 5, 16}) {
        LargeByteMatrix expected, actual;
        Noise(expected, s.cols, s.rows);
        Noise(actual, s.cols, s.rows);
        plain::Pixelate(expected, r, B);
        ASSERT_EQ(Pixelate(actual, r, static_cast<std::uint8_t>(B)), GeometryResult::Done);
        ExpectSame(expected, actual, Shape(actual) + " " + Describe(r) + " block " + std::to_string(B));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Zoom

TEST(Zoom, OneToOneKeepsTheImageAndPadsRowsToFourBytes) {
  for (int cols : {12, 10}) {
    LargeByteMatrix m, out;
    Noise(m, cols, 3);
    ASSERT_EQ(Zoom(m, TPixelRect{0, 0, cols - 1, 2}, 1.0L, 1.0L, false, out), GeometryResult::Done);
    ASSERT_EQ(Shape(out), "12x3");
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 12; ++c) EXPECT_EQ(At(out, c, r), c < cols ? At(m, c, r) : 0) << cols << ": " << c << "," << r;
  }
}

TEST(Zoom, TwiceNearestMakesTwoByTwoBlocks) {
  LargeByteMatrix m, out;
  Noise(m, 6, 5);
  ASSERT_EQ(Zoom(m, TPixelRect{0, 0, 5, 4}, 2.0L, 2.0L, false, out), GeometryResult::Done);
  ASSERT_EQ(Shape(out), "12x10");
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 12; ++c) EXPECT_EQ(At(out, c, r), At(m, c / 2, r / 2)) << c << "," << r;
}

TEST(Zoom, InterpolatesBetweenNeighboursUntilTheLastColumnAndRow) {
  LargeByteMatrix m, out;
  MakeImage(m, 4, 4, [](int c, int r) { return 100 * r + 10 * c; });
  ASSERT_EQ(Zoom(m, TPixelRect{0, 0, 3, 3}, 2.0L, 2.0L, true, out), GeometryResult::Done);
  EXPECT_EQ(At(out, 1, 0), 5);    // halfway between 0 and 10
  EXPECT_EQ(At(out, 1, 1), 55);   // between 0, 10, 100 and 110
  EXPECT_EQ(At(out, 3, 2), 115);  // between 10, 20, 110 and 120
  // Column 2 of the source is the last that blends: from destination column
  // 4 on, and from row 4 on, each pixel is its source pixel.
  EXPECT_EQ(At(out, 5, 0), 20);
  EXPECT_EQ(At(out, 1, 5), 200);
}

TEST(Zoom, MatchesThePlainLoop) {
  // Whole, half and other short factors (every fraction a whole number of
  // 2^-11; 4096 gives one bit more), odd ones and long ones.
  const Real factors[][2] = {{1, 1},
                             {2, 2},
                             {0.5L, 3},
                             {3, 5},
                             {1.6L, 0.4L},
                             {4, 1.25L},
                             {2048, 0.5L},
                             {4096, 1},
                             {RoundToReal(1.0L / 3), RoundToReal(2.7L)},
                             {RoundToReal(3.14159L), RoundToReal(0.37L)},
                             {100, RoundToReal(1.01L)},
                             {RoundToReal(7.3L), 40}};
  for (const Size s : kSizes) {
    for (const TPixelRect& r : Windows(s.cols, s.rows)) {
      for (const auto& f : factors) {
        if (f[0] * f[1] > 10 && s.cols * s.rows > 100) continue;  // big factors on small images only
        if (f[0] * f[1] > 1000 && s.cols * s.rows > 3) continue;
        for (bool interpolate : {false, true}) {
          const std::string what = std::to_string(s.cols) + "x" + std::to_string(s.rows) +
                                   " " + Describe(r) + " factors " + std::to_string(static_cast<double>(f[0])) +
                                   " " + std::to_string(static_cast<double>(f[1])) +
                                   (interpolate ? " bilinear" : " nearest");
          LargeByteMatrix m, expected;
          Noise(m, s.cols, s.rows);
          if (std::trunc(f[0] * plain::Span(r.FirstCol, r.LastCol) + 0.5L) < 1 ||
              std::trunc(f[1] * plain::Span(r.FirstRow, r.LastRow) + 0.5L) < 1) {
            LargeByteMatrix actual;
            EXPECT_EQ(Zoom(m, r, f[0], f[1], interpolate, actual), GeometryResult::BadFactor) << what;
            continue;
          }
          plain::Zoom(m, r, f[0], f[1], interpolate, expected);
          OnEveryPath([&](const std::string& path) {
            LargeByteMatrix actual;
            ASSERT_EQ(Zoom(m, r, f[0], f[1], interpolate, actual), GeometryResult::Done) << what << ", " << path;
            ExpectSame(expected, actual, what + ", " + path);
          });
        }
      }
    }
  }
}

// Smooth pictures of random sizes, random windows and many factors: the
// whole-number paths of the blend against the reals, pixel for pixel.
TEST(Zoom, BilinearMatchesThePlainLoopOverManyFactors) {
  Lcg lcg{99};
  // Short factors, whose fractions the blend works in small whole numbers
  // and whose blends often sum to a whole number exactly (the pixels the
  // fast blend hands to the exact one), and random ones.
  std::vector<std::pair<Real, Real>> factors = {{2, 2},     {4, 2.5L},  {1.25L, 8}, {0.5L, 1.6L}, {3, 0.75L},
                                                {2, 1.37L}, {1.37L, 2}, {8, 16},    {0.25L, 0.4L}};
  for (int n = 0; n < 60; ++n) {
    const Real h = RoundToReal(0.2L + (lcg.Next() % 5000) / 1000.0L);
    const Real v = RoundToReal(0.2L + (lcg.Next() % 5000) / 1000.0L);
    factors.emplace_back(h, v);
  }
  for (const auto& [h, v] : factors) {
    const int cols = 1 + static_cast<int>(lcg.Next() % 40), rows = 1 + static_cast<int>(lcg.Next() % 30);
    LargeByteMatrix m, expected;
    MakeImage(m, cols, rows, [&](int c, int r) { return (c * 11 + r * 7 + (lcg.Next() & 3)) & 0xFF; });
    // A window anywhere in the image or past its top and right edges.
    auto bound = [&](int side) { return static_cast<std::uint16_t>(lcg.Next() % (side + 3)); };
    const std::uint16_t x0 = bound(cols), x1 = bound(cols), y0 = bound(rows), y1 = bound(rows);
    const TPixelRect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (std::trunc(h * plain::Span(r.FirstCol, r.LastCol) + 0.5L) < 1 ||
        std::trunc(v * plain::Span(r.FirstRow, r.LastRow) + 0.5L) < 1) {
      continue;  // no pixel
    }
    plain::Zoom(m, r, h, v, true, expected);
    OnEveryPath([&](const std::string& path) {
      LargeByteMatrix actual;
      ASSERT_EQ(Zoom(m, r, h, v, true, actual), GeometryResult::Done);
      ExpectSame(expected, actual, std::to_string(cols) + "x" + std::to_string(rows) + " " + Describe(r) +
                                       " factors " + std::to_string(static_cast<double>(h)) + " " +
                                       std::to_string(static_cast<double>(v)) + ", " + path);
    });
  }
}

// Two factors chosen so that the rounding of the reals decides a pixel.
TEST(Zoom, BlendRoundsAsTheRealsDo) {
  const struct {
    const char* what;
    Real h, v;
    int base;  // pixel (c, r) is base + c + r
    int expected;
  } cases[] = {
      // Column 1 has tx = 0.5 - 2^-36, so a = 200 + tx is 200.5 - 2^-36, held
      // as 200.5: row 0 then gives Trunc(200.5 + 0.5) = 201, not 200.
      {"a held as a real", 2 + std::ldexp(1.0L, -34), 1, 200, 201},
      // tx = 0.5 + 2^-40 makes a = 0.5 + 2^-40 and b = 1.5 + 2^-39 (a tie,
      // away from zero); ty = 1 - 2^-39. The exact sum is 2 - 2^-79, which
      // long double rounds to 2.
      {"sum in long double", 2 - std::ldexp(1.0L, -38), 1 + std::ldexp(1.0L, -39), 0, 2},
  };
  for (const auto& c : cases) {
    LargeByteMatrix m, expected;
    MakeImage(m, 4, 4, [&](int col, int row) { return c.base + col + row; });
    plain::Zoom(m, TPixelRect{0, 0, 3, 3}, c.h, c.v, true, expected);
    OnEveryPath([&](const std::string& path) {
      LargeByteMatrix actual;
      ASSERT_EQ(Zoom(m, TPixelRect{0, 0, 3, 3}, c.h, c.v, true, actual), GeometryResult::Done);
      const int row = c.base == 0 ? 1 : 0;
      EXPECT_EQ(At(actual, 1, row), c.expected) << c.what << ", " << path;
      ExpectSame(expected, actual, std::string(c.what) + ", " + path);
    });
  }
}

TEST(Zoom, RefusesFactorsThatLeaveNoPixelAndSizesNoImageHolds) {
  LargeByteMatrix m;
  Noise(m, 8, 8);
  const TPixelRect all{0, 0, 7, 7};
  const struct {
    Real h, v;
    GeometryResult result;
  } cases[] = {
      {0, 1, GeometryResult::BadFactor},      {1, -2, GeometryResult::BadFactor},
      {0.01L, 1, GeometryResult::BadFactor},  {NAN, 1, GeometryResult::BadFactor},
      {1e4L, 1, GeometryResult::NoNewMatrix}, {1, 1e30L, GeometryResult::NoNewMatrix},
  };
  for (const auto& c : cases) {
    LargeByteMatrix out;
    Noise(out, 4, 4);  // an output that holds something is released
    EXPECT_EQ(Zoom(m, all, c.h, c.v, true, out), c.result) << static_cast<double>(c.h) << " " << static_cast<double>(c.v);
    EXPECT_FALSE(out.HasBlock());
  }
}

TEST(Zoom, ANewMatrixThatCannotBeHadLeavesTheImage) {
  LargeByteMatrix m, out;
  Noise(m, 16, 16);
  const auto before = Elements(m);
  const MaxBlock limit(1000);
  EXPECT_EQ(Zoom(m, TPixelRect{0, 0, 15, 15}, 2, 2, false, out), GeometryResult::NoNewMatrix);
  EXPECT_FALSE(out.HasBlock());
  EXPECT_EQ(Elements(m), before);
}

// ---------------------------------------------------------------------------
// Quarter turn

TEST(Rotate90, TurnsClockwiseAsDisplayed) {
  LargeByteMatrix m, out;
  MakeImage(m, 12, 8, [](int c, int r) { return 16 * r + c; });
  ASSERT_EQ(Rotate90(m, out), GeometryResult::Done);
  ASSERT_EQ(Shape(out), "8x12");
  // Row 0 is the bottom: the bottom-left pixel goes to the top-left.
  EXPECT_EQ(At(out, 0, 11), At(m, 0, 0));
  EXPECT_EQ(At(out, 7, 11), At(m, 0, 7));
  EXPECT_EQ(At(out, 0, 0), At(m, 11, 0));
}

TEST(Rotate90, FourTurnsGiveTheImageBack) {
  for (const Size s : {Size{12, 8}, Size{4, 4}, Size{36, 100}, Size{260, 68}}) {
    LargeByteMatrix m, a, b;
    Noise(m, s.cols, s.rows);
    ASSERT_EQ(Rotate90(m, a), GeometryResult::Done);
    ASSERT_EQ(Rotate90(a, b), GeometryResult::Done);
    ASSERT_EQ(Rotate90(b, a), GeometryResult::Done);
    ASSERT_EQ(Rotate90(a, b), GeometryResult::Done);
    ExpectSame(m, b, Shape(m));
  }
}

TEST(Rotate90, MatchesThePlainLoop) {
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  // Whole and cut blocks of 64, new rows that start at every place in a
  // cache line or all at the same one, and images big enough for two threads.
  sizes.insert(sizes.end(), {{64, 64}, {128, 192}, {65, 130}, {200, 127}, {1088, 1024}, {1030, 1100}});
  for (const Size s : sizes) {
    LargeByteMatrix m, expected;
    Noise(m, s.cols, s.rows);
    plain::Rotate(m, expected);
    OnEveryPath([&](const std::string& path) {
      LargeByteMatrix actual;
      ASSERT_EQ(Rotate90(m, actual), GeometryResult::Done);
      ExpectSame(expected, actual, Shape(m) + ", " + path);
    });
  }
}

// An output of the right shape is written over, padding included.
TEST(GeometryKernels, AReusedOutputIsWrittenWhole) {
  LargeByteMatrix m;
  Noise(m, 37, 22);
  const TPixelRect window{3, 2, 29, 20};
  auto dirty = [](LargeByteMatrix& out, int cols, int rows) { MakeImage(out, cols, rows, [](int, int) { return 0xA5; }); };
  struct Case {
    const char* name;
    int cols, rows;
    std::function<GeometryResult(LargeByteMatrix&)> run;
  } cases[] = {
      {"rotate", 24, 37, [&](LargeByteMatrix& out) { return Rotate90(m, out); }},
      {"zoom", 44, 38, [&](LargeByteMatrix& out) { return Zoom(m, window, 1.5L, 2, true, out); }},
      {"shear", 52, 22, [&](LargeByteMatrix& out) { return Shear(m, 30, out); }},
      {"cutout", 28, 19, [&](LargeByteMatrix& out) { return CutOut(m, window, out); }},
  };
  for (const Case& c : cases) {
    LargeByteMatrix fresh, reused;
    ASSERT_EQ(c.run(fresh), GeometryResult::Done) << c.name;
    ASSERT_EQ(Shape(fresh), std::to_string(c.cols) + "x" + std::to_string(c.rows)) << c.name;
    dirty(reused, c.cols, c.rows);
    ASSERT_EQ(c.run(reused), GeometryResult::Done) << c.name;
    ExpectSame(fresh, reused, c.name);
  }
}

// ---------------------------------------------------------------------------
// Translate

TEST(Translate, ShiftZeroChangesNothing) {
  LargeByteMatrix m;
  Noise(m, 11, 6);
  const auto before = Elements(m);
  EXPECT_EQ(Translate(m, TPixelRect{0, 0, 10, 5}, 11, 6, 0), GeometryResult::Done);
  EXPECT_EQ(Elements(m), before);
}

TEST(Translate, WrapsByLastColNotByTheInteriorWidth) {
  LargeByteMatrix m;
  MakeImage(m, 10, 3, [](int c, int) { return c; });
  ASSERT_EQ(Translate(m, TPixelRect{2, 0, 8, 2}, 10, 3, 4), GeometryResult::Done);
  // Interior columns 3..7 of row 1: 3 takes LastCol + 3 - 4 = 7, then 4 - 4 = 0 on.
  const std::vector<int> row1 = {0, 1, 2, 7, 0, 1, 2, 3, 8, 9};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(At(m, c, 1), row1[c]) << c;
    EXPECT_EQ(At(m, c, 0), c);
  }
}

TEST(Translate, MatchesThePlainLoop) {
  for (const Size s : kSizes) {
    for (const TPixelRect& r : Windows(s.cols, s.rows)) {
      for (int shift : {0, 1, 3, 8, 200}) {
        for (int narrower : {0, 2}) {  // a scratch image smaller than the matrix
          const int pw = std::max(s.cols - narrower, 1), ph = std::max(s.rows - narrower, 1);
          LargeByteMatrix expected, actual;
          Noise(expected, s.cols, s.rows);
          Noise(actual, s.cols, s.rows);
          plain::Translate(expected, r, pw, ph, shift);
          ASSERT_EQ(Translate(actual, r, static_cast<std::uint16_t>(pw), static_cast<std::uint16_t>(ph),
                              static_cast<std::uint8_t>(shift)),
                    GeometryResult::Done);
          ExpectSame(expected, actual, Shape(actual) + " " + Describe(r) + " shift " + std::to_string(shift));
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Shear

TEST(Shear, ZeroDegreesMovesEveryRowOneColumnRight) {
  LargeByteMatrix m, out;
  MakeImage(m, 8, 3, [](int c, int r) { return 1 + c + 10 * r; });
  ASSERT_EQ(Shear(m, 0, out), GeometryResult::Done);
  ASSERT_EQ(Shape(out), "8x3");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(At(out, 0, r), 0);
    for (int c = 1; c < 8; ++c) EXPECT_EQ(At(out, c, r), At(m, c - 1, r)) << c << "," << r;
  }
}

TEST(Shear, MatchesThePlainLoop) {
  const Real angles[] = {0, 10, 30, 45, RoundToReal(12.345L), 60, 80, RoundToReal(0.001L), -10, -30,
                         RoundToReal(-0.001L), 170, 200};
  for (const Size s : kSizes) {
    for (Real angle : angles) {
      const std::string what = std::to_string(s.cols) + "x" + std::to_string(s.rows) +
                               " angle " + std::to_string(static_cast<double>(angle));
      LargeByteMatrix m, expected;
      Noise(m, s.cols, s.rows);
      if (ShearWidth(s.cols, s.rows, angle).Refused) {
        LargeByteMatrix actual;
        EXPECT_EQ(Shear(m, angle, actual), GeometryResult::AngleRefused) << what;
        continue;
      }
      plain::Shear(m, angle, expected);
      OnEveryPath([&](const std::string& path) {
        LargeByteMatrix actual;
        ASSERT_EQ(Shear(m, angle, actual), GeometryResult::Done) << what << ", " << path;
        ExpectSame(expected, actual, what + ", " + path);
      });
    }
  }
}

// Far wider than the 1501-byte line of older versions.
TEST(Shear, WideResultsAreNotCut) {
  LargeByteMatrix m, expected, actual;
  Noise(m, 1400, 500);
  ASSERT_EQ(Shear(m, 40, actual), GeometryResult::Done);
  EXPECT_GT(actual.MaxCols, 1800);
  plain::Shear(m, 40, expected);
  ExpectSame(expected, actual, "1400x500 at 40 degrees");
}

TEST(Shear, NegativeAnglesExtrapolateWithinZeroTo255) {
  // Row 1 has the offset tan = -0.5: k = 0, f = -0.5, so each pixel is
  // 1.5 L[x - 1] - 0.5 L[x]. Past a step that is -127.5 or 382.5.
  LargeByteMatrix m, out;
  const int row1[] = {0, 255, 255, 0, 0, 0};
  MakeImage(m, 6, 2, [&](int c, int r) { return r == 1 ? row1[c] : 0; });
  const Real angle = RoundToReal(std::atan(-0.5L) * 360 / 6.283185307179L);
  ASSERT_EQ(Shear(m, angle, out), GeometryResult::Done);
  ASSERT_EQ(Shape(out), "8x2");
  EXPECT_EQ(At(out, 1, 1), 0);    // not 129, the low byte of -127
  EXPECT_EQ(At(out, 3, 1), 255);  // not 126, the low byte of 382
  EXPECT_EQ(At(out, 4, 1), 0);
}

TEST(Shear, RefusesAnglesWithNoUsableWidth) {
  LargeByteMatrix m;
  Noise(m, 40, 30);
  const auto before = Elements(m);
  for (Real angle : {90.0L, -90.0L, 270.0L, -89.0L, 89.99L, static_cast<long double>(NAN), static_cast<long double>(INFINITY)}) {
    LargeByteMatrix out;
    EXPECT_EQ(Shear(m, angle, out), GeometryResult::AngleRefused) << static_cast<double>(angle);
    EXPECT_FALSE(out.HasBlock());
  }
  EXPECT_EQ(Elements(m), before);
  // A shift that takes back less than the width is fine.
  EXPECT_FALSE(ShearWidth(40, 30, -45).Refused);
  EXPECT_EQ(ShearWidth(40, 30, -45).NewWidth, 11);  // 40 + Trunc(-30 + 0.5)
}

// ---------------------------------------------------------------------------
// Cut-out

TEST(CutOut, TenByThreeWindowGivesTwelveByThree) {
  LargeByteMatrix m, out;
  Noise(m, 20, 9);
  ASSERT_EQ(CutOut(m, TPixelRect{4, 5, 13, 7}, out), GeometryResult::Done);
  ASSERT_EQ(Shape(out), "12x3");
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 12; ++c) EXPECT_EQ(At(out, c, r), c < 10 ? At(m, 4 + c, 5 + r) : 0) << c << "," << r;
}

TEST(CutOut, MatchesThePlainLoop) {
  for (const Size s : kSizes) {
    for (const TPixelRect& r : Windows(s.cols, s.rows)) {
      LargeByteMatrix m, expected, actual;
      Noise(m, s.cols, s.rows);
      plain::CutOut(m, r, expected);
      ASSERT_EQ(CutOut(m, r, actual), GeometryResult::Done);
      ExpectSame(expected, actual, Shape(m) + " " + Describe(r));
    }
  }
}

TEST(CutOut, ANewMatrixThatCannotBeHadLeavesTheImage) {
  LargeByteMatrix m, out;
  Noise(m, 64, 64);
  const auto before = Elements(m);
  const MaxBlock limit(100);
  EXPECT_EQ(CutOut(m, TPixelRect{0, 0, 40, 40}, out), GeometryResult::NoNewMatrix);
  EXPECT_FALSE(out.HasBlock());
  EXPECT_EQ(Elements(m), before);
}

// ---------------------------------------------------------------------------
// Progress

TEST(GeometryKernels, ProgressIsToldEachRowAndCanStop) {
  LargeByteMatrix m;
  Noise(m, 9, 150);
  OnEveryPath([&](const std::string& path) {
    std::vector<std::int32_t> rows;
    auto record = [&](std::int32_t row) {
      rows.push_back(row);
      return true;
    };
    LargeByteMatrix out, expected;
    ASSERT_EQ(Zoom(m, TPixelRect{0, 0, 8, 149}, 1, 2, true, out, record), GeometryResult::Done) << path;
    std::vector<std::int32_t> all(300);
    for (std::int32_t i = 0; i < 300; ++i) all[i] = i;
    EXPECT_EQ(rows, all) << path;  // in order, though two threads share them
    plain::Zoom(m, TPixelRect{0, 0, 8, 149}, 1, 2, true, expected);
    ExpectSame(expected, out, path);
    rows.clear();
    ASSERT_EQ(Shear(m, 10, out, record), GeometryResult::Done) << path;
    all.resize(151);  // and the row past the last
    EXPECT_EQ(rows, all) << path;

    auto stopAt3 = [](std::int32_t row) { return row < 3; };
    EXPECT_EQ(Zoom(m, TPixelRect{0, 0, 8, 149}, 2, 2, false, out, stopAt3), GeometryResult::Cancelled) << path;
    EXPECT_FALSE(out.HasBlock());
    ASSERT_EQ(Shear(m, 10, out), GeometryResult::Done);
    EXPECT_EQ(Shear(m, 10, out, stopAt3), GeometryResult::Cancelled) << path;
    EXPECT_FALSE(out.HasBlock());
  });
}
