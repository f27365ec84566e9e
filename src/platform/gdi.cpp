/*
 * Draws bitmaps, shapes and text through QPainter and moves pixels between DIB memory and QImage.
 * CreateDIBitmap turns bottom-up rows into a top-down image, and GetDIBits goes the other way,
 * matching colours to the given table. TDC works on a painter lent to it or on one it opens over a
 * bitmap, and keeps the current point, text alignment and text colour beside it. Methods that draw
 * call Changed afterwards. StretchDIBits builds on CreateDIBitmap, then scales the pixels itself,
 * band by band.
 */
#include "platform/gdi.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {
// Red sits in the lowest byte of a TColorRef: 0x0000FF is pure red. QRgb has blue there, so the
// two can't be mixed without these conversions.
QColor ToQColor(TColorRef c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
TColorRef FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
// Only true-colour images can be drawn on; a palette image is converted first.
QImage& TrueColour(QImage& image) {
  if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
  return image;
}
// An 8-bit picture is shown through the palette selected into the context:
// palette entry p gives the colour of every pixel of value p, so a palette
// change shows at once without the bitmap being made again. Values beyond the
// palette keep the picture's own colours. The pixels are shared, not copied.
QImage ThroughPalette(const QImage& image, const HPALETTE& palette) {
  if (!palette || image.format() != QImage::Format_Indexed8) return image;
  // The view borrows the pixel memory of `image`, so it must not outlive it.
  QImage view(const_cast<uchar*>(image.constBits()), image.width(), image.height(), image.bytesPerLine(),
              QImage::Format_Indexed8);
  QList<QRgb> table = image.colorTable();
  // Grown to 256 entries so that any byte value has a colour; the added ones are black.
  table.resize(256, qRgb(0, 0, 0));
  const auto& entries = palette->Entries().palPalEntry;
  for (std::size_t i = 0; i < entries.size() && i < 256; ++i)
    table[static_cast<qsizetype>(i)] = qRgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
  view.setColorTable(table);
  return view;
}
}  // namespace

// Negative sizes count as 0, which gives a null image. Otherwise the pixels start out undefined,
// hence the fill.
TBitmap::TBitmap(int width, int height)
    : image_(std::make_unique<QImage>(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32)) {
  if (!image_->isNull()) image_->fill(Qt::black);
}
TBitmap::~TBitmap() = default;
int TBitmap::Width() const { return image_->width(); }
int TBitmap::Height() const { return image_->height(); }
bool TBitmap::IsNull() const { return image_->isNull(); }
TColorRef TBitmap::Pixel(int x, int y) const { return FromQRgb(image_->pixel(x, y)); }

// Builds a bitmap from a DIB, or answers nullptr for missing bits, a size that is not positive (so
// also a top-down DIB with negative height), another bit depth or a short colour table. `bits`
// must hold biHeight full rows, padding included.
HBITMAP CreateDIBitmap(const TBitmapInfo& info, const std::uint8_t* bits) {
  const BITMAPINFOHEADER& h = info.bmiHeader;
  const unsigned bitCount = h.biBitCount;
  if (h.biWidth <= 0 || h.biHeight <= 0 || !bits) return nullptr;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return nullptr;
  // At least 2, 16 or 256 colours for 1, 4 or 8 bits, so that no pixel value lacks an entry.
  if (bitCount <= 8 && info.bmiColors.size() < (1u << bitCount)) return nullptr;
  const int width = h.biWidth, height = h.biHeight;
  // Five pixels at 24 bits take 15 bytes, and (120 + 31) / 32 * 4 = 16 with the padding.
  const std::uint64_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(width), bitCount);
  // Palette images keep one byte per pixel and their colour table; deeper
  // ones become true colour. Every pixel is written, so nothing is cleared.
  auto bitmap = std::make_shared<TBitmap>(0, 0);
  bitmap->Image() = QImage(width, height, bitCount == 24 ? QImage::Format_RGB32 : QImage::Format_Indexed8);
  if (bitmap->IsNull()) return nullptr;
  QImage& image = bitmap->Image();
  if (bitCount <= 8) {
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (size_t i = 0; i < info.bmiColors.size() && i < 256; ++i) {
      const RGBQUAD& q = info.bmiColors[i];
      table[static_cast<qsizetype>(i)] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    image.setColorTable(table);
  }
  // DIB rows run bottom-up: DIB row r is picture line height-1-r.
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* src = bits + static_cast<std::uint64_t>(r) * rowBytes;
    std::uint8_t* line = image.scanLine(height - 1 - r);
    switch (bitCount) {
      case 8:
        std::memcpy(line, src, static_cast<size_t>(width));
        break;
      case 24: {
        // Blue, green, red read as one little-endian word; its fourth byte,
        // the next pixel's blue, is covered by the opaque alpha. The last
        // pixel of a row is read byte by byte, as nothing may follow it.
        static_assert(std::endian::native == std::endian::little);
        auto* dst = reinterpret_cast<QRgb*>(line);
        int x = 0;
        // Stops one pixel early: the 4-byte read at the last pixel could run past the end of the
        // buffer when the row has no padding.
        for (; x + 1 < width; ++x) {
          std::uint32_t bgr;
          std::memcpy(&bgr, src + 3 * x, 4);
          dst[x] = bgr | 0xFF000000u;
        }
        dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      }
      case 4:
        // The left pixel of a pair is in the high four bits: byte 0x3A gives 3, then 10.
        for (int x = 0; x < width; ++x) line[x] = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        break;
      case 1:
        // The leftmost of eight pixels is the top bit: byte 0x80 gives 1 followed by seven zeros.
        for (int x = 0; x < width; ++x) line[x] = (src[x / 8] >> (7 - x % 8)) & 1;
        break;
    }
  }
  return bitmap;
}

// Writes the bitmap into `bits` in the layout `info` describes. The colour table is an input here:
// it is searched for matches, not filled in.
bool GetDIBits(const TBitmap& bitmap, const TBitmapInfo& info, std::uint8_t* bits) {
  const BITMAPINFOHEADER& h = info.bmiHeader;
  const unsigned bitCount = h.biBitCount;
  if (!bits || h.biWidth <= 0 || h.biHeight <= 0) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return false;
  // Only the area common to both sizes is written; the rest of the buffer, padding included, keeps
  // what the caller put there.
  const int width = std::min<int>(h.biWidth, bitmap.Width());
  const int height = std::min<int>(h.biHeight, bitmap.Height());
  // The row length follows the header's width, not the clipped one, or rows would land at wrong
  // offsets when the bitmap is narrower.
  const std::uint64_t rowBytes = DibRowBytes(static_cast<std::uint64_t>(h.biWidth), bitCount);
  // Nearest colour-table entry of each colour, remembered per colour.
  std::unordered_map<QRgb, std::uint8_t> cache;
  // The smallest sum of squared channel differences wins, and on a tie the lower index. An empty
  // table answers 0. The search runs once per distinct colour, which matters for large pictures.
  auto nearest = [&](QRgb c) -> std::uint8_t {
    if (auto known = cache.find(c); known != cache.end()) return known->second;
    int best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < info.bmiColors.size() && i < 256; ++i) {
      const RGBQUAD& q = info.bmiColors[i];
      long dr = q.rgbRed - qRed(c), dg = q.rgbGreen - qGreen(c), db = q.rgbBlue - qBlue(c);
      long d = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || d < bestDistance) { bestDistance = d; best = static_cast<int>(i); }
    }
    return cache[c] = static_cast<std::uint8_t>(best);
  };
  const QImage image = bitmap.Image().convertToFormat(QImage::Format_RGB32);
  // DIB row 0 is the bitmap's bottom line, so a header with fewer rows than the bitmap receives
  // the lower part of the picture.
  const int bottom = bitmap.Height() - 1;
  for (int r = 0; r < height; ++r) {
    std::uint8_t* dst = bits + static_cast<std::uint64_t>(r) * rowBytes;
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(bottom - r));
    for (int x = 0; x < width; ++x) {
      switch (bitCount) {
        case 24:
          dst[3 * x] = qBlue(src[x]); dst[3 * x + 1] = qGreen(src[x]); dst[3 * x + 2] = qRed(src[x]);
          break;
        case 8: dst[x] = nearest(src[x]); break;
        case 4: {
          const int shift = x % 2 ? 0 : 4;
          // Clears and sets just this pixel's half of the byte, leaving its neighbour alone.
          dst[x / 2] = static_cast<std::uint8_t>((dst[x / 2] & ~(0x0F << shift)) | (nearest(src[x]) << shift));
          break;
        }
        case 1: {
          const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
          // Any index other than 0 sets the bit.
          dst[x / 8] = nearest(src[x]) ? (dst[x / 8] | mask) : (dst[x / 8] & ~mask);
          break;
        }
      }
    }
  }
  return true;
}

HPALETTE CreatePalette(const TLogPalette& log) { return std::make_shared<TPalette>(log); }

// What the text and line calls need beyond the painter's own settings.
struct TDC::State {
  QPoint current;
  unsigned align = TA_LEFT | TA_TOP;
  QColor textColor = Qt::black;
};

// The painter stays the caller's and must outlive this context.
TDC::TDC(QPainter& painter) : painter_(&painter), state_(std::make_unique<State>()) {}

// Converts the bitmap itself, so a palette bitmap stays true colour afterwards. painter_ is read
// from ownPainter_, which must therefore be declared before it in the class.
TDC::TDC(TBitmap& bitmap)
    : ownPainter_(std::make_unique<QPainter>(&TrueColour(bitmap.Image()))),
      painter_(ownPainter_.get()),
      state_(std::make_unique<State>()) {}

TDC::~TDC() = default;

void TDC::BitBlt(int x, int y, int w, int h, const TBitmap& bitmap, int sx, int sy, std::uint32_t rop) {
  const QImage shown = ThroughPalette(bitmap.Image(), palette_);
  if (rop == NOTSRCCOPY) {
    // A separate copy is inverted, since `shown` can share its pixels with the bitmap.
    QImage part = shown.copy(sx, sy, w, h);
    part.invertPixels();
    painter_->drawImage(QPoint(x, y), part);
    Changed();
    return;
  }
  painter_->drawImage(QPoint(x, y), shown, QRect(sx, sy, w, h));
  Changed();
}

void TDC::StretchBlt(int x, int y, int w, int h, const TBitmap& bitmap, int sx, int sy, int sw, int sh) {
  painter_->drawImage(QRect(x, y, w, h), ThroughPalette(bitmap.Image(), palette_), QRect(sx, sy, sw, sh));
  Changed();
}

void TDC::SetPen(PenStyle style, int width, TColorRef colour) {
  QPen pen(ToQColor(colour));
  pen.setWidth(width);
  pen.setStyle(style == PenStyle::Dash ? Qt::DashLine : style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
  painter_->setPen(pen);
}
void TDC::SetBrush(TColorRef colour) { painter_->setBrush(ToQColor(colour)); }
void TDC::SetNullBrush() { painter_->setBrush(Qt::NoBrush); }
void TDC::SetDrawMode(DrawMode mode) {
  // The hook runs while the painter is still in its former mode. Not flips the pixels already on
  // the target whatever the pen colour, so drawing the same shape twice restores them.
  if (mode == DrawMode::Not) BeforeInversion();
  painter_->setCompositionMode(mode == DrawMode::Not ? QPainter::RasterOp_NotDestination
                                                     : QPainter::CompositionMode_SourceOver);
}
void TDC::SetTextColor(TColorRef colour) { state_->textColor = ToQColor(colour); }
void TDC::SetBkColor(TColorRef colour) { painter_->setBackground(ToQColor(colour)); }
void TDC::SetTextAlign(unsigned align) { state_->align = align; }

void TDC::MoveTo(int x, int y) { state_->current = QPoint(x, y); }
void TDC::LineTo(int x, int y) {
  painter_->drawLine(state_->current, QPoint(x, y));
  // The end point starts the next line, so successive calls draw a connected path.
  state_->current = QPoint(x, y);
  Changed();
}
void TDC::Rectangle(int left, int top, int right, int bottom) {
  // The outline covers left .. right - 1 and top .. bottom - 1, pen included.
  painter_->drawRect(left, top, right - left - 1, bottom - top - 1);
  Changed();
}
void TDC::FillRect(const TRect& r, TColorRef colour) {
  painter_->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(colour));
  Changed();
}

void TDC::TextOut(int x, int y, const std::string& text) {
  const QString s = QString::fromStdString(text);
  const QFontMetrics fm = painter_->fontMetrics();
  int left = x, top = y;
  // TA_CENTER is tested first and as a whole, because it contains the TA_RIGHT bit (6 and 2 in
  // Windows).
  if ((state_->align & TA_CENTER) == TA_CENTER) left -= fm.horizontalAdvance(s) / 2;
  else if (state_->align & TA_RIGHT) left -= fm.horizontalAdvance(s);
  if (state_->align & TA_BOTTOM) top -= fm.height();
  // QPainter draws text in the pen's colour, so the pen for lines is set aside and put back.
  const QPen saved = painter_->pen();
  painter_->setPen(state_->textColor);
  painter_->drawText(QRect(left, top, fm.horizontalAdvance(s) + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, s);
  painter_->setPen(saved);
  Changed();
}

TPoint TDC::TextExtent(const std::string& text) const {
  const QFontMetrics fm = painter_->fontMetrics();
  return {static_cast<std::int16_t>(fm.horizontalAdvance(QString::fromStdString(text))),
          static_cast<std::int16_t>(fm.height())};
}

TColorRef TDC::PaletteIndex(int i) const {
  // Without a palette, or with an index outside it, the answer is black.
  if (!palette_ || i < 0 || i >= palette_->Size()) return RGB(0, 0, 0);
  const PALETTEENTRY& e = palette_->Entries().palPalEntry[i];
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

int TDC::GetDeviceCaps(int index) const {
  const QPaintDevice* device = painter_->device();
  switch (index) {
    case HORZRES: return device ? device->width() : 0;
    case VERTRES: return device ? device->height() : 0;
    case LOGPIXELSX:
    case LOGPIXELSY: {
      const QScreen* screen = QGuiApplication::primaryScreen();
      const double dpi = screen ? (index == LOGPIXELSX ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY())
                                : 96.0;
      // Adding 0.5 rounds to the nearest whole number: 95.6 becomes 96.
      return std::max(1, static_cast<int>(dpi + 0.5));
    }
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHDIB;
    default: return 0;
  }
}

// Copies a part of a DIB, scaled to w by h, without smoothing. Answers sh when done and 0 when the
// input is refused or the work is stopped.
int TDC::StretchDIBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const std::uint8_t* bits,
                       const TBitmapInfo& info, unsigned usage, std::uint32_t rop) {
  (void)usage;  // colour tables hold RGB values
  (void)rop;    // the picture is copied
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
  const HBITMAP source = CreateDIBitmap(info, bits);
  if (!source) return 0;
  const QImage& image = source->Image();
  // DIB rows count from the bottom.
  const QRect from(sx, image.height() - sy - sh, sw, sh);
  if (!image.rect().contains(from)) return 0;
  QRect visible(x, y, w, h);
  const int width = GetDeviceCaps(HORZRES), height = GetDeviceCaps(VERTRES);
  if (width > 0 && height > 0) visible &= QRect(0, 0, width, height);
  // Wholly off the target is a success with nothing to draw.
  if (visible.isEmpty()) return sh;

  // The source column and row of each destination pixel.
  std::vector<int> columns(static_cast<size_t>(visible.width()));
  // Measured from the unclipped x, so clipping doesn't shift the picture: with x = -50, w = 200,
  // sw = 100, the first visible column takes source column 50 * 100 / 200 = 25. The product is
  // 64-bit so that large sizes don't overflow.
  for (int i = 0; i < visible.width(); ++i)
    columns[i] = from.x() + static_cast<int>(static_cast<std::int64_t>(visible.x() + i - x) * sw / w);
  const bool indexed = image.format() == QImage::Format_Indexed8;
  constexpr int kBandRows = 256;
  // Bands bound the memory for the scaled copy however tall the target is: 600 visible rows go as
  // 256, 256 and 88.
  for (int top = visible.top(); top <= visible.bottom(); top += kBandRows) {
    // A false answer ends the drawing here; bands already painted stay, and Changed is not called.
    if (!BeforeBand()) return 0;
    const int rows = std::min(kBandRows, visible.bottom() + 1 - top);
    QImage band(visible.width(), rows, image.format());
    if (band.isNull()) return 0;
    // The band holds palette indices, which need the source's table to show the same colours.
    if (indexed) band.setColorTable(image.colorTable());
    for (int r = 0; r < rows; ++r) {
      const int sourceRow = from.y() + static_cast<int>(static_cast<std::int64_t>(top + r - y) * sh / h);
      const uchar* src = image.constScanLine(sourceRow);
      uchar* dst = band.scanLine(r);
      if (indexed) {
        for (int i = 0; i < visible.width(); ++i) dst[i] = src[columns[i]];
      } else {
        const auto* from32 = reinterpret_cast<const QRgb*>(src);
        auto* to32 = reinterpret_cast<QRgb*>(dst);
        for (int i = 0; i < visible.width(); ++i) to32[i] = from32[columns[i]];
      }
    }
    painter_->drawImage(QPoint(visible.x(), top), band);
  }
  Changed();
  return sh;
}
