#include "kernels/dither_kernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "matrix/cpu_features.h"
#include "platform/dib.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAVENTA_X86_64 1
#endif

namespace kernels {

namespace {

// The tables, indexed as the pixels use them.
constexpr std::uint8_t kOrdered4[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};
constexpr std::uint8_t kOrdered3[3][3] = {{3, 7, 5}, {6, 1, 2}, {9, 4, 8}};
constexpr std::uint8_t kHalftoneCell[9] = {168, 224, 112, 28, 0, 84, 140, 56, 196};  // [dx * 3 + dy]
// The level at which each cell (dx, dy) of a 16-level block turns white.
constexpr std::uint8_t kSixteenOrder[4][4] = {{14, 6, 8, 15}, {5, 1, 2, 10}, {7, 4, 3, 12}, {13, 9, 11, 16}};

// ---------------------------------------------------------------------------
// One row of a threshold dither: dst[i] = 255 where src[i] > the threshold of
// its column, else 0. The thresholds repeat with a period of 3 or 4 columns;
// they are laid out from the row's first column over 192 bytes, a whole number
// of periods and of 64-byte vectors.

constexpr std::size_t kPatternBytes = 192;

struct RowPattern {
  alignas(64) std::uint8_t t[kPatternBytes];

  // period thresholds, the first of them belonging to column `phase`.
  RowPattern(const std::uint8_t* thresholds, int period, int phase) {
    for (std::size_t i = 0; i < kPatternBytes; ++i) t[i] = thresholds[(phase + i) % period];
  }
};

void ThresholdRowPortable(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const RowPattern& p) {
  std::size_t i = 0;
  for (; i + kPatternBytes <= n; i += kPatternBytes) {
    for (std::size_t j = 0; j < kPatternBytes; ++j) dst[i + j] = src[i + j] > p.t[j] ? 255 : 0;
  }
  for (std::size_t j = 0; i < n; ++i, ++j) dst[i] = src[i] > p.t[j] ? 255 : 0;
}

#ifdef GRAVENTA_X86_64

__attribute__((target("avx512f,avx512bw"))) void ThresholdRowAvx512(const std::uint8_t* src, std::uint8_t* dst,
                                                                      std::size_t n, const RowPattern& p) {
  const __m512i t0 = _mm512_load_si512(p.t);
  const __m512i t1 = _mm512_load_si512(p.t + 64);
  const __m512i t2 = _mm512_load_si512(p.t + 128);
  std::size_t i = 0;
  for (; i + kPatternBytes <= n; i += kPatternBytes) {
    const __m512i a = _mm512_loadu_si512(src + i);
    const __m512i b = _mm512_loadu_si512(src + i + 64);
    const __m512i c = _mm512_loadu_si512(src + i + 128);
    _mm512_storeu_si512(dst + i, _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(a, t0)));
    _mm512_storeu_si512(dst + i + 64, _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(b, t1)));
    _mm512_storeu_si512(dst + i + 128, _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(c, t2)));
  }
  const __m512i t[3] = {t0, t1, t2};
  for (int k = 0; i < n; i += 64, ++k) {
    const std::size_t left = std::min<std::size_t>(n - i, 64);
    const __mmask64 mask = left == 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(mask, src + i);
    _mm512_mask_storeu_epi8(dst + i, mask, _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(x, t[k])));
  }
}

// AVX2 compares bytes as signed numbers: with the top bit of both sides
// flipped the signed order is the unsigned one.
__attribute__((target("avx2"))) inline __m256i Above(__m256i x, __m256i flippedThreshold) {
  return _mm256_cmpgt_epi8(_mm256_xor_si256(x, _mm256_set1_epi8(-128)), flippedThreshold);
}

__attribute__((target("avx2"))) void ThresholdRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                                                       const RowPattern& p) {
  __m256i t[kPatternBytes / 32];
  for (std::size_t k = 0; k < kPatternBytes / 32; ++k) {
    t[k] = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(p.t + 32 * k)), _mm256_set1_epi8(-128));
  }
  std::size_t i = 0;
  for (; i + kPatternBytes <= n; i += kPatternBytes) {
    for (std::size_t k = 0; k < kPatternBytes / 32; ++k) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32 * k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32 * k), Above(x, t[k]));
    }
  }
  std::size_t k = 0;
  for (; i + 32 <= n; i += 32, ++k) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Above(x, t[k]));
  }
  if (i < n) {  // the last bytes through a buffer: AVX2 has no masked loads or stores
    alignas(32) std::uint8_t bytes[32] = {};
    std::memcpy(bytes, src + i, n - i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), Above(_mm256_load_si256(reinterpret_cast<__m256i*>(bytes)), t[k]));
    std::memcpy(dst + i, bytes, n - i);
  }
}

#else

void ThresholdRowAvx512(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const RowPattern& p) {
  ThresholdRowPortable(src, dst, n, p);
}
void ThresholdRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const RowPattern& p) {
  ThresholdRowPortable(src, dst, n, p);
}

#endif

void ThresholdRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const RowPattern& p) {
  if (UseVectors(kAvx512F | kAvx512BW)) {
    ThresholdRowAvx512(src, dst, n, p);
  } else if (UseVectors(kAvx2)) {
    ThresholdRowAvx2(src, dst, n, p);
  } else {
    ThresholdRowPortable(src, dst, n, p);
  }
}

// An ordered dither: white[T] is the largest pixel value that stays black
// against the table entry T; each row compares against its table row.
template <int Period>
bool OrderedDither(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const std::uint8_t (&table)[Period][Period],
                   const std::uint8_t (&black)[17], const RowProgress& Progress) {
  MatrixLock lock(BitmapArray);
  if (!lock) return false;
  const TClippedRect r = BitmapArray.Clip(Rect);
  if (r.Empty()) return true;
  std::uint8_t thresholds[Period][Period];
  for (int y = 0; y < Period; ++y)
    for (int x = 0; x < Period; ++x) thresholds[y][x] = black[table[y][x]];
  for (std::int32_t y = r.FirstRow; y <= r.LastRow; ++y) {
    if (Progress && !Progress(y)) return false;
    const RowPattern pattern(thresholds[y % Period], Period, r.FirstCol % Period);
    std::uint8_t* row = BitmapArray.RowPtr(y) + r.FirstCol;
    ThresholdRow(row, row, r.Width(), pattern);
  }
  return true;
}

}  // namespace

bool Dither4(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const RowProgress& Progress) {
  // p shr 4 > T holds exactly for p > 16 T + 15; above 255 nothing passes.
  std::uint8_t black[17];
  for (int t = 0; t <= 16; ++t) black[t] = static_cast<std::uint8_t>(std::min(16 * t + 15, 255));
  return OrderedDither<4>(BitmapArray, Rect, kOrdered4, black, Progress);
}

bool Dither3(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const RowProgress& Progress) {
  // g = Trunc(p * 0.035294) rises with p, so g > T holds above the last p
  // whose g is T or less. g(0) = 0, so such a p always exists.
  std::uint8_t black[17];
  for (int t = 0; t <= 16; ++t) {
    int last = 0;
    for (int p = 0; p <= 255; ++p) {
      if (static_cast<int>(p * 0.035294L) <= t) last = p;
    }
    black[t] = static_cast<std::uint8_t>(last);
  }
  return OrderedDither<3>(BitmapArray, Rect, kOrdered3, black, Progress);
}

namespace {

// Each of n anchors' values over the three columns of its block: spread[i] is
// anchors[i - i % 3] for i < 3 n.
void SpreadAnchorsPortable(const std::uint8_t* anchors, std::size_t n, std::uint8_t* spread) {
  for (std::size_t a = 0; a < 3 * n; a += 3) spread[a] = spread[a + 1] = spread[a + 2] = anchors[a];
}

#ifdef GRAVENTA_X86_64

// Where each of the first 48 bytes of a spread run comes from.
struct alignas(64) SpreadIndex {
  std::uint8_t from[64];
};
constexpr SpreadIndex kSpreadIndex = [] {
  SpreadIndex index{};
  for (int i = 0; i < 48; ++i) index.from[i] = static_cast<std::uint8_t>(i - i % 3);
  return index;
}();

// Sixteen anchors (46 bytes read, 48 written) by one byte permute.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SpreadAnchorsVbmi(const std::uint8_t* anchors,
                                                                              std::size_t n, std::uint8_t* spread) {
  const __m512i index = _mm512_load_si512(kSpreadIndex.from);
  constexpr __mmask64 kRead = (__mmask64{1} << 46) - 1, kWrite = (__mmask64{1} << 48) - 1;
  std::size_t a = 0;
  for (; a + 16 <= n; a += 16) {
    const __m512i values = _mm512_maskz_loadu_epi8(kRead, anchors + 3 * a);
    _mm512_mask_storeu_epi8(spread + 3 * a, kWrite, _mm512_maskz_permutexvar_epi8(kWrite, index, values));
  }
  SpreadAnchorsPortable(anchors + 3 * a, n - a, spread + 3 * a);
}

// AVX2 shuffles bytes only within 16-byte lanes: the 48 bytes of a run come
// in three lanes of 16, each from the 16 anchor bytes that start at the first
// one it uses (bytes 0, 15 and 30).
constexpr SpreadIndex kSpreadLaneIndex = [] {
  SpreadIndex index{};
  for (int i = 0; i < 48; ++i) index.from[i] = static_cast<std::uint8_t>(i - i % 3 - 15 * (i / 16));
  return index;
}();

// Sixteen anchors (46 bytes read, 48 written) by three in-lane shuffles.
__attribute__((target("avx2"))) void SpreadAnchorsAvx2(const std::uint8_t* anchors, std::size_t n,
                                                        std::uint8_t* spread) {
  const __m256i firstTwo = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpreadLaneIndex.from));
  const __m128i third = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreadLaneIndex.from + 32));
  std::size_t a = 0;
  for (; a + 16 <= n; a += 16) {
    const std::uint8_t* in = anchors + 3 * a;
    const __m256i values = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 15)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(spread + 3 * a), _mm256_shuffle_epi8(values, firstTwo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(spread + 3 * a + 32),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 30)), third));
  }
  SpreadAnchorsPortable(anchors + 3 * a, n - a, spread + 3 * a);
}

#else

void SpreadAnchorsVbmi(const std::uint8_t* anchors, std::size_t n, std::uint8_t* spread) {
  SpreadAnchorsPortable(anchors, n, spread);
}
void SpreadAnchorsAvx2(const std::uint8_t* anchors, std::size_t n, std::uint8_t* spread) {
  SpreadAnchorsPortable(anchors, n, spread);
}

#endif

void SpreadAnchors(const std::uint8_t* anchors, std::size_t n, std::uint8_t* spread) {
  if (UseVectors(kAvx512F | kAvx512BW | kAvx512Vbmi)) {
    SpreadAnchorsVbmi(anchors, n, spread);
  } else if (UseVectors(kAvx2)) {
    SpreadAnchorsAvx2(anchors, n, spread);
  } else {
    SpreadAnchorsPortable(anchors, n, spread);
  }
}

}  // namespace

bool Halftone(LargeByteMatrix& BitmapArray, const TPixelRect& Rect, const RowProgress& Progress) {
  MatrixLock lock(BitmapArray);
  if (!lock) return false;
  // Anchors lie at 1, 4, 7, ... (never at 0) up to the last bound less 2.
  // One outside the matrix reads 0 and all its cells lie outside too.
  auto firstAnchor = [](std::int32_t first) { return first <= 1 ? 1 : first + (3 - (first - 1) % 3) % 3; };
  const std::int32_t x0 = firstAnchor(Rect.FirstCol);
  const std::int32_t y0 = firstAnchor(Rect.FirstRow);
  const std::int32_t x1 = std::min<std::int32_t>(Rect.LastCol - 2, BitmapArray.MaxCols - 1);
  const std::int32_t y1 = std::min<std::int32_t>(Rect.LastRow - 2, BitmapArray.MaxRows - 1);
  if (x0 > x1 || y0 > y1) return true;
  const std::int32_t anchors = (x1 - x0) / 3 + 1;
  const std::int32_t cells = std::min<std::int32_t>(3 * anchors, BitmapArray.MaxCols - x0);

  std::uint8_t thresholds[3][3];  // [dy][dx]
  for (int dy = 0; dy < 3; ++dy)
    for (int dx = 0; dx < 3; ++dx) thresholds[dy][dx] = kHalftoneCell[dx * 3 + dy];
  const RowPattern patterns[3] = {{thresholds[0], 3, 0}, {thresholds[1], 3, 0}, {thresholds[2], 3, 0}};

  // Each anchor's value is spread over the three columns of its block, then
  // each row of the blocks is a threshold row against that spread.
  std::vector<std::uint8_t> spread(static_cast<std::size_t>(3 * anchors));
  for (std::int32_t y = y0; y <= y1; y += 3) {
    if (Progress && !Progress(y)) return false;
    SpreadAnchors(BitmapArray.RowPtr(y) + x0, static_cast<std::size_t>(anchors), spread.data());
    for (std::int32_t dy = 0; dy < 3 && y + dy < BitmapArray.MaxRows; ++dy) {
      ThresholdRow(spread.data(), BitmapArray.RowPtr(y + dy) + x0, static_cast<std::size_t>(cells), patterns[dy]);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Error diffusion

namespace {

//
// Within a pass, pixel x sets the entry ahead of it to b and hands a on as the
// carry; the next pixel reads both, a + b = h, half the error of the pixel
// before. The entries behind only collect c for the next row, and the next
// row, running the other way, replaces each of them with its own b before
// reading it, all but the entry at its start. So the next pixel's value
// depends on the pixel before alone, and a pass takes from the row before one
// number: the entry at its first column, which the pass before left as
// b + c of its last two pixels (c alone on a matrix one column wide).

struct DiffusionStep {
  std::int16_t half[256];  // h = e div 2, handed to the next pixel of the pass
  std::int16_t b[256];
  std::int16_t c[256];

  DiffusionStep() {
    for (int v = 0; v < 256; ++v) {
      const int e = v - (v >= 127 ? 255 : 0);
      const int h = e / 2;
      const int a = 7 * h / 8;
      half[v] = static_cast<std::int16_t>(h);
      b[v] = static_cast<std::int16_t>(h - a);
      c[v] = static_cast<std::int16_t>(5 * (e - h) / 8);
    }
  }
};

inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// One pass along a row of n > 1 pixels, stepping by `step` from `p`; answers
// the entry it leaves at the start of the next pass.
template <int Step>
int DiffusePass(std::uint8_t* p, std::int32_t n, int entry, const DiffusionStep& s) {
  int v = ClampByte(*p + entry);
  *p = v >= 127 ? 255 : 0;
  int last = v;
  for (std::int32_t i = 1; i < n; ++i) {
    p += Step;
    last = v;
    v = ClampByte(*p + s.half[v]);
    *p = v >= 127 ? 255 : 0;
  }
  return s.b[last] + s.c[v];
}

}  // namespace

bool DithDiff(LargeByteMatrix& BitmapArray, const RowProgress& Progress) {
  MatrixLock lock(BitmapArray);
  if (!lock) return false;
  static const DiffusionStep step;
  const std::int32_t W = BitmapArray.MaxCols, H = BitmapArray.MaxRows;
  if (W <= 0) return true;
  int entry = 0;
  for (std::int32_t y = 0; y < H; ++y) {
    if (Progress && !Progress(y)) return false;
    std::uint8_t* row = BitmapArray.RowPtr(y);
    if (W == 1) {
      const int v = ClampByte(row[0] + entry);
      row[0] = v >= 127 ? 255 : 0;
      entry = step.c[v];
    } else if (y % 2 == 0) {
      entry = DiffusePass<1>(row, W, entry, step);
    } else {
      entry = DiffusePass<-1>(row + W - 1, W, entry, step);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// 16-level pattern dither

std::optional<MonoForm> Dith16Form(std::uint16_t PixelWidth, std::uint16_t PixelHeight) {
  const auto rowBytes = static_cast<std::int32_t>(DibRowBytes(PixelWidth, 4));
  const std::int32_t width = rowBytes * 8;
  const std::int32_t height = 4 * static_cast<std::int32_t>(PixelHeight);
  if (width > 0xFFFF || height > 0xFFFF) return std::nullopt;
  MonoForm form;
  form.PixelWidth = static_cast<std::uint16_t>(width);
  form.PixelHeight = static_cast<std::uint16_t>(height);
  form.RowBytes = rowBytes;
  form.ImageSize = static_cast<std::uint32_t>(height) * static_cast<std::uint32_t>(rowBytes);
  return form;
}

namespace {

// The four bits of a pixel's block in bit row dy, as the high nibble (for an
// even column j) or the low one (odd j) of the byte j div 2.
struct SixteenLevelNibbles {
  std::uint8_t high[4][256], low[4][256];

  SixteenLevelNibbles() {
    for (int dy = 0; dy < 4; ++dy) {
      for (int p = 0; p < 256; ++p) {
        const int level = (p + 1) >> 4;
        int nibble = 0;
        for (int dx = 0; dx < 4; ++dx) nibble |= (kSixteenOrder[dy][dx] <= level ? 8 >> dx : 0);
        high[dy][p] = static_cast<std::uint8_t>(nibble << 4);
        low[dy][p] = static_cast<std::uint8_t>(nibble);
      }
    }
  }
};

Dith16Result FillBlocks(LargeByteMatrix& BitmapArray, LargeByteMatrix& bits, const RowProgress& Progress) {
  MatrixLock imageLock(BitmapArray);
  MatrixLock bitsLock(bits);
  if (!imageLock || !bitsLock) return Dith16Result::NotLocked;
  static const SixteenLevelNibbles nibbles;
  // Blocks that would lie beyond the bit matrix (a matrix with more rows or
  // padded columns than the image's size promises) are left out.
  const std::int32_t cols = std::min<std::int32_t>(BitmapArray.MaxCols, bits.MaxCols * 8 / 4);
  const std::int32_t rows = std::min<std::int32_t>(BitmapArray.MaxRows, bits.MaxRows / 4);
  const std::int32_t pairs = cols / 2;
  for (std::int32_t k = 0; k < rows; ++k) {
    if (Progress && !Progress(k)) return Dith16Result::Cancelled;
    const std::uint8_t* src = BitmapArray.RowPtr(k);
    for (int dy = 0; dy < 4; ++dy) {
      std::uint8_t* out = bits.RowPtr(4 * k + dy);
      const std::uint8_t* hi = nibbles.high[dy];
      const std::uint8_t* lo = nibbles.low[dy];
      for (std::int32_t i = 0; i < pairs; ++i) out[i] = hi[src[2 * i]] | lo[src[2 * i + 1]];
      if (cols % 2 != 0) out[pairs] = hi[src[cols - 1]];
    }
  }
  return Dith16Result::Done;
}

}  // namespace

Dith16Result Dith16(LargeByteMatrix& BitmapArray, std::uint16_t PixelWidth, std::uint16_t PixelHeight,
                    LargeByteMatrix& Mono_BitmapArray, MonoForm& Form, const RowProgress& Progress) {
  Mono_BitmapArray.Done();
  const std::optional<MonoForm> form = Dith16Form(PixelWidth, PixelHeight);
  if (!form) return Dith16Result::TooLarge;
  if (!Mono_BitmapArray.Init(form->RowBytes, form->PixelHeight)) {
    Mono_BitmapArray.Done();
    return Dith16Result::NoBitArray;
  }
  const Dith16Result result = FillBlocks(BitmapArray, Mono_BitmapArray, Progress);
  if (result != Dith16Result::Done) {
    Mono_BitmapArray.Done();
    return result;
  }
  Form = *form;
  return result;
}

}  // namespace kernels
