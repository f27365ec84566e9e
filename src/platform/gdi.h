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

// What GetDeviceCaps answers.
enum DeviceCap : int { HORZRES = 8, VERTRES = 10, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90 };
// Bits of RASTERCAPS.
enum : int { RC_BITBLT = 0x0001, RC_STRETCHDIB = 0x2000 };
// How StretchDIBits shrinks: COLORONCOLOR drops rows and columns, never blends.
enum StretchMode : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3 };
// The colour table of a DIB holds RGB values.
enum : unsigned { DIB_RGB_COLORS = 0 };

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

  // The size of the drawing surface in pixels (HORZRES, VERTRES), its
  // resolution in dots per inch (LOGPIXELSX, LOGPIXELSY: a window or bitmap
  // has the screen's), and what it can draw (RASTERCAPS).
  virtual int GetDeviceCaps(int index) const;
  void SetStretchBltMode(int mode) { stretchMode_ = mode; }
  int StretchBltMode() const { return stretchMode_; }
  // Draws the DIB's source rectangle (sx, sy from its bottom-left corner,
  // sw x sh) over the destination rectangle (x, y, w x h), in the colours of
  // its colour table, each destination pixel taking its nearest source
  // pixel. Only what falls on the surface is made. Answers the source rows
  // drawn, 0 when nothing could be.
  int StretchDIBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const std::uint8_t* bits,
                    const TBitmapInfo& info, unsigned usage = DIB_RGB_COLORS, std::uint32_t rop = SRCCOPY);

 protected:
  // Called before each band of rows StretchDIBits draws: false stops the
  // drawing (a printer whose job was abandoned).
  virtual bool BeforeBand() { return true; }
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
  int stretchMode_ = BLACKONWHITE;
};
