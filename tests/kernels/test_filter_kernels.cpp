#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "filter_reference.h"
#include "kernel_test_util.h"
#include "kernels/filter_kernels.h"
#include "matrix/bands.h"
#include "matrix/cpu_features.h"
#include "vector_paths.h"

using namespace kernels;

namespace {

using Fast = std::function<bool(LargeByteMatrix&, LargeByteMatrix&, const TPixelRect&)>;
using Slow = std::function<void(const LargeByteMatrix&, LargeByteMatrix&, const TPixelRect&)>;

struct Filter {
  std::string name;
  Fast fast;
  Slow slow;
};

// Every filter and every method, including the 0 of a dialog never confirmed
// and numbers beyond the buttons, which count as the first method.
std::vector<Filter> AllFilters() {
  std::vector<Filter> f;
  for (int m : {0, 1, 2, 3, 4, -1}) {
    f.push_back({"HighPass " + std::to_string(m),
                 [m](auto& i, auto& t, auto& r) { return HighPass(i, t, r, static_cast<std::int16_t>(m)); },
                 [m](auto& i, auto& t, auto& r) { reference::HighPass(i, t, r, m); }});
    f.push_back({"LowPass " + std::to_string(m),
                 [m](auto& i, auto& t, auto& r) { return LowPass(i, t, r, static_cast<std::int16_t>(m)); },
                 [m](auto& i, auto& t, auto& r) { reference::LowPass(i, t, r, m); }});
    f.push_back({"Dip " + std::to_string(m),
                 [m](auto& i, auto& t, auto& r) { return Dip(i, t, r, static_cast<std::int16_t>(m)); },
                 [m](auto& i, auto& t, auto& r) { reference::Dip(i, t, r, m); }});
  }
  for (int m = 0; m <= 9; ++m) {
    f.push_back({"Emboss " + std::to_string(m),
                 [m](auto& i, auto& t, auto& r) { return Emboss(i, t, r, static_cast<std::int16_t>(m)); },
                 [m](auto& i, auto& t, auto& r) { reference::Emboss(i, t, r, m); }});
  }
  for (int n : {0, 1, 2, 8, 31, 32, 100, 255}) {
    f.push_back({"Blur " + std::to_string(n),
                 [n](auto& i, auto& t, auto& r) { return Blur(i, t, r, static_cast<std::uint8_t>(n)); },
                 [n](auto& i, auto& t, auto& r) { reference::Blur(i, t, r, n); }});
  }
  auto plain = [&](std::string name, bool (*fast)(LargeByteMatrix&, LargeByteMatrix&, const TPixelRect&,
                                                  const RowProgress&),
                   void (*slow)(const LargeByteMatrix&, LargeByteMatrix&, const TPixelRect&)) {
    f.push_back({name, [fast](auto& i, auto& t, auto& r) { return fast(i, t, r, {}); }, slow});
  };
  plain("Edges", Edges, reference::Edges);
  plain("SobelH", SobelH, reference::SobelH);
  plain("SobelV", SobelV, reference::SobelV);
  plain("SobelHV", SobelHV, reference::SobelHV);
  plain("Smooth", Smooth, reference::Smooth);
  plain("VertSmooth", VertSmooth, reference::VertSmooth);
  plain("HorzSmooth", HorzSmooth, reference::HorzSmooth);
  plain("Median", Median, reference::Median);
  return f;
}

// What the command does after the kernel: the interior of the window copied
// back from the scratch matrix.
void Temp2Bitmap(LargeByteMatrix& temp, LargeByteMatrix& image, const TPixelRect& r) {
  MatrixLock a(image), b(temp);
  const TClippedRect in = r.InteriorIn(image.MaxCols, image.MaxRows);
  for (std::int32_t y = in.FirstRow; y <= in.LastRow; ++y)
    for (std::int32_t x = in.FirstCol; x <= in.LastCol; ++x) image.Put(x, y, temp.Get(x, y));
}

// The image after the whole command: kernel into a zero-filled scratch
// matrix, then the copy back.
std::vector<std::uint8_t> Command(const Filter& f, LargeByteMatrix& image, const TPixelRect& r) {
  LargeByteMatrix temp;
  EXPECT_TRUE(temp.Init(image.MaxCols, image.MaxRows));
  EXPECT_TRUE(f.fast(image, temp, r)) << f.name;
  Temp2Bitmap(temp, image, r);
  return Elements(image);
}

// Checks the fast kernel against the plain loop on one image and window,
// comparing the whole scratch matrix.
void ExpectSame(const Filter& f, LargeByteMatrix& image, const TPixelRect& r, const std::string& what) {
  const std::vector<std::uint8_t> before = Elements(image);
  LargeByteMatrix fast, slow;
  ASSERT_TRUE(fast.Init(image.MaxCols, image.MaxRows));
  ASSERT_TRUE(slow.Init(image.MaxCols, image.MaxRows));
  ASSERT_TRUE(f.fast(image, fast, r));
  f.slow(image, slow, r);
  ASSERT_EQ(Elements(fast), Elements(slow))
      << f.name << " on " << what << ", window " << r.FirstCol << "," << r.FirstRow << " .. " << r.LastCol
      << "," << r.LastRow;
  ASSERT_EQ(Elements(image), before) << f.name << " wrote into the image";
}

// Windows over a cols x rows matrix: the whole, odd ones inside, ones
// reaching beyond the matrix, thin ones, and one that misses it.
std::vector<TPixelRect> Windows(int cols, int rows) {
  const int c = cols - 1, r = rows - 1;
  return {{0, 0, c, r},
          {1, 1, std::max(c - 1, 1), std::max(r - 1, 1)},
          {c / 3, r / 4, c - c / 5, std::max(r - 1, 0)},
          {0, 0, c + 3, r + 2},
          {c / 2, r / 2, c + 40, r + 40},
          {0, 0, 1, r},
          {c / 2, 0, c / 2 + 1, r},
          {0, r / 2, c, r / 2 + 1},
          {cols + 5, 0, cols + 9, r},
          {2, 2, 1, 1}};
}

void Random(LargeByteMatrix& m, int cols, int rows, std::uint32_t seed) {
  Lcg g{seed};
  MakeImage(m, cols, rows, [&](int, int) { return g.Next() & 0xFF; });
}

// Mostly small steps between neighbours (where the root of the Dip and the
// unclamped sums are decided), with some jumps.
void Smoothish(LargeByteMatrix& m, int cols, int rows, std::uint32_t seed) {
  Lcg g{seed};
  MakeImage(m, cols, rows, [&](int c, int r) {
    const std::uint32_t v = g.Next();
    return (c * 3 + r * 5 + static_cast<int>(v % 23) + (v % 97 == 0 ? 128 : 0)) & 0xFF;
  });
}

TEST(FilterKernels, AgreeWithThePlainLoops) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 1}, {1, 3}, {3, 3}, {4, 4}, {7, 5}, {33, 17}, {130, 67}, {301, 9}};
  const std::vector<Filter> filters = AllFilters();
  std::uint32_t seed = 1;
  for (const auto& size : sizes) {
    for (int kind = 0; kind < 2; ++kind) {
      LargeByteMatrix image;
      if (kind == 0) Random(image, size[0], size[1], seed++);
      else Smoothish(image, size[0], size[1], seed++);
      const std::string what = std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                               (kind == 0 ? " random" : " smooth");
      for (const TPixelRect& r : Windows(size[0], size[1]))
        for (const Filter& f : filters) ExpectSame(f, image, r, what);
    }
  }
}

// The same on every build of the row loops, with the rows on one thread and
// shared between two (in runs of a few rows even on these small images).
TEST(FilterKernels, EveryPathAndThreadCountAgreesWithThePlainLoops) {
  const BandSettings saved = GetBandSettings();
  for (const VectorPaths paths : kEveryVectorPaths) {
    for (const unsigned threads : {1u, 2u}) {
      ScopedVectorPaths narrowed(paths);
      SetBandSettings({threads, 0});
      const std::string name = PathsName(paths) + ", " + std::to_string(threads) + " threads";
      LargeByteMatrix image;
      Smoothish(image, 130, 67, 42);
      for (const TPixelRect& r : Windows(130, 67))
        for (const Filter& f : AllFilters()) ExpectSame(f, image, r, "130x67 " + name);
      // Rows of a few vectors and a tail shorter than one, from an odd column.
      Random(image, 77, 9, 43);
      for (const Filter& f : AllFilters()) {
        ExpectSame(f, image, {0, 0, 76, 8}, "77x9 " + name);
        ExpectSame(f, image, {5, 1, 75, 8}, "77x9 " + name);
      }
    }
  }
  SetBandSettings(saved);
}

// Every pair of forward differences from -40 to 40: centres on even columns
// and rows, their east and north neighbours on the odd ones.
TEST(FilterKernels, DipAgreesForEveryPairOfSmallDifferences) {
  LargeByteMatrix image;
  MakeImage(image, 2 * 81 + 1, 2 * 81 + 1, [](int c, int r) {
    if (c % 2 == 1 && r % 2 == 0) return 128 + (c / 2) - 40;  // east of a centre: 128 + dx
    if (c % 2 == 0 && r % 2 == 1) return 128 + (r / 2) - 40;  // north of a centre: 128 + dy
    return 128;
  });
  const TPixelRect whole{0, 0, image.MaxCols - 1, image.MaxRows - 1};
  for (const VectorPaths paths : kEveryVectorPaths) {
    ScopedVectorPaths narrowed(paths);
    for (const Filter& f : AllFilters())
      if (f.name.starts_with("Dip")) ExpectSame(f, image, whole, "difference pairs, " + PathsName(paths));
  }
}

// Rows wider than the blocks in which the blur and the median work.
TEST(FilterKernels, AgreeOnWideRows) {
  LargeByteMatrix image;
  Smoothish(image, 1500, 31, 77);
  for (const Filter& f : AllFilters()) {
    ExpectSame(f, image, {0, 0, 1499, 30}, "1500x31");
    ExpectSame(f, image, {3, 5, 1600, 20}, "1500x31");
  }
}

TEST(FilterKernels, UniformImage) {
  constexpr int kGrey = 93;
  // Edges gives 0, Emboss 128, Dip 0 for both directions and 128 for one;
  // everything else keeps the grey.
  auto expected = [](const std::string& name) {
    if (name.starts_with("Edges")) return 0;
    if (name.starts_with("Emboss")) return 128;
    if (name == "Dip 2" || name == "Dip 3") return 128;
    if (name.starts_with("Dip")) return 0;
    return kGrey;
  };
  const TPixelRect window{2, 1, 17, 10};
  for (const Filter& f : AllFilters()) {
    const int want = expected(f.name);
    LargeByteMatrix image;
    MakeImage(image, 20, 12, [](int, int) { return kGrey; });
    const std::vector<std::uint8_t> after = Command(f, image, window);
    const int n = f.name.starts_with("Blur") ? std::stoi(f.name.substr(5)) : 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool interior = x > 2 && x < 17 && y > 1 && y < 10;
        const bool ring = f.name == "SobelHV" && (x == 3 || x == 16 || y == 2 || y == 9);
        const bool blurred = x <= 16 - n;
        const int v = after[static_cast<std::size_t>(y * 20 + x)];
        if (!interior) EXPECT_EQ(v, kGrey) << f.name << " changed the frame or outside at " << x << "," << y;
        else if (ring || !blurred) EXPECT_EQ(v, 0) << f.name << " at " << x << "," << y;
        else EXPECT_EQ(v, want) << f.name << " at " << x << "," << y;
      }
  }
}

TEST(FilterKernels, ThinWindowChangesNothing) {
  LargeByteMatrix image;
  Random(image, 9, 8, 5);
  const std::vector<std::uint8_t> before = Elements(image);
  for (const TPixelRect& r : {TPixelRect{3, 0, 4, 7}, TPixelRect{0, 2, 8, 3}, TPixelRect{4, 4, 4, 4}})
    for (const Filter& f : AllFilters()) EXPECT_EQ(Command(f, image, r), before) << f.name;
}

TEST(FilterKernels, HighPassOnALoneWhitePixel) {
  for (std::int16_t method : {1, 2, 3}) {
    LargeByteMatrix image;
    MakeImage(image, 5, 5, [](int c, int r) { return c == 2 && r == 2 ? 255 : 0; });
    LargeByteMatrix temp;
    ASSERT_TRUE(temp.Init(5, 5));
    ASSERT_TRUE(HighPass(image, temp, {0, 0, 4, 4}, method));
    EXPECT_EQ(At(temp, 2, 2), 255) << method;
    if (method == 1) {
      for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 3; ++r)
          if (c != 2 || r != 2) {
            EXPECT_EQ(At(temp, c, r), 0);
          }
    }
    if (method == 3) {
      EXPECT_EQ(At(temp, 1, 1), 255);  // the corners weigh +1
    }
  }
}

TEST(FilterKernels, MedianRemovesALoneWhitePixel) {
  LargeByteMatrix image;
  MakeImage(image, 6, 5, [](int c, int r) { return c == 3 && r == 2 ? 255 : 0; });
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(6, 5));
  ASSERT_TRUE(Median(image, temp, {0, 0, 5, 4}));
  EXPECT_EQ(Elements(temp), std::vector<std::uint8_t>(30, 0));
}

TEST(FilterKernels, SobelHVOnAFourByFourWindowComputesNothing) {
  LargeByteMatrix image;
  MakeImage(image, 8, 8, [](int c, int r) { return 10 + c * 20 + r; });
  const std::vector<std::uint8_t> before = Elements(image);
  const Filter sobel{"SobelHV", [](auto& i, auto& t, auto& r) { return SobelHV(i, t, r); }, {}};
  const std::vector<std::uint8_t> after = Command(sobel, image, {2, 3, 5, 6});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 8 + x);
      const bool interior = x >= 3 && x <= 4 && y >= 4 && y <= 5;
      EXPECT_EQ(after[i], interior ? 0 : before[i]) << x << "," << y;
    }
}

// Row y + 1 is north: a picture brightening upwards, 10 levels a row.
TEST(FilterKernels, NorthIsTheNextRow) {
  LargeByteMatrix image;
  MakeImage(image, 3, 3, [](int, int r) { return 100 + 10 * r; });
  auto centre = [&](auto filter) {
    LargeByteMatrix temp;
    EXPECT_TRUE(temp.Init(3, 3));
    EXPECT_TRUE(filter(temp));
    return At(temp, 1, 1);
  };
  const TPixelRect w{0, 0, 2, 2};
  EXPECT_EQ(centre([&](auto& t) { return Emboss(image, t, w, 4); }), 128 - 20);  // "East": S - N
  EXPECT_EQ(centre([&](auto& t) { return Emboss(image, t, w, 8); }), 128 + 20);  // "West": N - S
  EXPECT_EQ(centre([&](auto& t) { return SobelH(image, t, w); }), 110 + 90);     // 5 (v + 10) - 4 (v - 10)
  EXPECT_EQ(centre([&](auto& t) { return Dip(image, t, w, 3); }), 128 + 10);
}

TEST(FilterKernels, BlurLongerThanTheInteriorLeavesItZero) {
  LargeByteMatrix image;
  MakeImage(image, 10, 4, [](int, int) { return 200; });
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(10, 4));
  ASSERT_TRUE(Blur(image, temp, {0, 0, 9, 3}, 8));
  EXPECT_EQ(Elements(temp), std::vector<std::uint8_t>(40, 0));
  // One shorter, and the first interior column is the only one computed.
  ASSERT_TRUE(Blur(image, temp, {0, 0, 9, 3}, 7));
  EXPECT_EQ(At(temp, 1, 1), 200);
  EXPECT_EQ(At(temp, 2, 1), 0);
}

TEST(FilterKernels, ProgressSeesEveryRowAndCanStop) {
  LargeByteMatrix image;
  Random(image, 40, 30, 9);
  LargeByteMatrix temp;
  ASSERT_TRUE(temp.Init(40, 30));
  std::vector<std::int32_t> seen;
  ASSERT_TRUE(Median(image, temp, {0, 2, 39, 20}, [&](std::int32_t row) {
    seen.push_back(row);
    return true;
  }));
  std::vector<std::int32_t> rows;
  for (int r = 3; r <= 19; ++r) rows.push_back(r);
  EXPECT_EQ(seen, rows);

  int calls = 0;
  EXPECT_FALSE(Edges(image, temp, {0, 0, 39, 29}, [&](std::int32_t) { return ++calls < 5; }));
  EXPECT_EQ(calls, 5);

  // The same with the rows shared between two threads: still every row, in
  // order, on the calling thread.
  const BandSettings saved = GetBandSettings();
  SetBandSettings({2, 0});
  seen.clear();
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  ASSERT_TRUE(Median(image, temp, {0, 2, 39, 20}, [&](std::int32_t row) {
    seen.push_back(row);
    elsewhere |= std::this_thread::get_id() != caller;
    return true;
  }));
  EXPECT_EQ(seen, rows);
  EXPECT_FALSE(elsewhere);
  calls = 0;
  EXPECT_FALSE(Edges(image, temp, {0, 0, 39, 29}, [&](std::int32_t) { return ++calls < 5; }));
  EXPECT_EQ(calls, 5);
  SetBandSettings(saved);
}

TEST(FilterKernels, AnswerFalseWithoutABlock) {
  LargeByteMatrix image, temp, none;
  Random(image, 5, 5, 3);
  ASSERT_TRUE(temp.Init(5, 5));
  for (const Filter& f : AllFilters()) {
    EXPECT_FALSE(f.fast(none, temp, {0, 0, 4, 4})) << f.name;
    EXPECT_FALSE(f.fast(image, none, {0, 0, 4, 4})) << f.name;
  }
  EXPECT_EQ(Elements(temp), std::vector<std::uint8_t>(25, 0));
}

}  // namespace
