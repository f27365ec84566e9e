#pragma once
// Drawing: displayable bitmaps made from DIBs, logical palettes, and a device
// context that draws lines, rectangles, text and bitmaps on a window, an
// overlay or a bitmap.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dib.h"
#include "platform/windefs.h"

class QImage;
class QPainter;

using TColorRef = std::uint32_t;  // 0x00BBGGRR, as a colour reference
constexpr TColorRef RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return r | (g << 8) | (static_cast<TColorRef>(b) << 16);
}

// A displayable bitmap (device-dependent in spirit: true colour pixels).
class TBitmap {
 public:
  TBitmap(int width, int height);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const;
  int Height() const;
  bool IsNull() const;
  // Colour of one pixel (x to the right, y downwards).
  TColorRef Pixel(int x, int y) const;
  QImage& Image() { return *image_; }
  const QImage& Image() const { return *image_; }

 private:
  std::unique_ptr<QImage> image_;
};
using HBITMAP = std::shared_ptr<TBitmap>;

// Makes a displayable bitmap from a DIB: the header, its colour table and the
// bits (bottom row first, rows padded to 4 bytes). 1, 4, 8 and 24 bits per
// pixel. Answers nullptr when the header is unusable or memory is short.
HBITMAP CreateDIBitmap(const TBitmapInfo& info, const std::uint8_t* bits);

// Reads a displayable bitmap back into DIB bits of the format `info` describes,
// each colour mapped to the nearest entry of its colour table (8 bits and
// below) or stored as blue, green, red (24 bits). `rows` rows from the bottom.
bool GetDIBits(const TBitmap& bitmap, const TBitmapInfo& info, std::uint8_t* bits);

// A logical palette: the colours an image is drawn with.
class TPalette {
 public:
  explicit TPalette(const TLogPalette& log) : log_(log) {}
  const TLogPalette& Entries() const { return log_; }
  int Size() const { return static_cast<int>(log_.palPalEntry.size()); }

 private:
  TLogPalette log_;
};
using HPALETTE = std::shared_ptr<TPalette>;
HPALETTE CreatePalette(const TLogPalette& log);

enum class PenStyle { Solid, Dash, Dot };
enum class DrawMode { Copy, Not };  // R2_COPYPEN, R2_NOT
enum TextAlign : unsigned { TA_LEFT = 0, TA_TOP = 0, TA_RIGHT = 2, TA_BOTTOM = 8, TA_CENTER = 6 };

// A device context: where drawing goes. Made by the window layer (paint,
// window overlay), by a printer, or on a bitmap.
class TDC {
 public:
  explicit TDC(QPainter& painter);
  // A context drawing into a bitmap (a memory context with it selected).
  explicit TDC(TBitmap& bitmap);
  virtual ~TDC();
  TDC(const TDC&) = delete;
  TDC& operator=(const TDC&) = delete;

  // An 8-bit bitmap drawn after this is shown through the palette: its entry
  // p gives the colour of the pixels of value p.
  void SelectPalette(const HPALETTE& palette) { palette_ = palette; }
  const HPALETTE& Palette() const { return palette_; }

  // Copies w x h pixels of `bitmap` from (sx, sy) to (x, y).
  void BitBlt(int x, int y, int w, int h, const TBitmap& bitmap, int sx, int sy,
              std::uint32_t rop = SRCCOPY);
  // Stretches the source rectangle of `bitmap` over the destination rectangle.
  void StretchBlt(int x, int y, int w, int h, const TBitmap& bitmap, int sx, int sy, int sw,
                  int sh);

  void SetPen(PenStyle style, int width, TColorRef colour);
  void SetBrush(TColorRef colour);
  void SetNullBrush();
  void SetDrawMode(DrawMode mode);
  void SetTextColor(TColorRef colour);
  void SetBkColor(TColorRef colour);
  void SetTextAlign(unsigned align);

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int left, int top, int right, int bottom);
  void FillRect(const TRect& rect, TColorRef colour);
  void TextOut(int x, int y, const std::string& text);
  // Width and height of `text` in the current font.
  TPoint TextExtent(const std::string& text) const;
  // Colour of palette entry i of the selected palette (black without one).
  TColorRef PaletteIndex(int i) const;

 protected:
  // Called before the first drawing in inversion mode: a context drawing
  // over a window makes what the window shows its own, so that inverting
  // inverts the picture.
  virtual void BeforeInversion() {}
  // Called after every drawing: a context over a window shows it.
  virtual void Changed() {}
  QPainter& Painter() { return *painter_; }

 private:
  struct State;
  std::unique_ptr<QPainter> ownPainter_;
  QPainter* painter_;
  std::unique_ptr<State> state_;
  HPALETTE palette_;
};
