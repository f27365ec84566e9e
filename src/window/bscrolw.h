#pragma once
// The image window: one MDI child that owns one image for its whole life —
// the pixel matrix, the DIB header with its colour table, the palette made
// from it, the displayed bitmap, the processing window and the mouse tools.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "matrix/bigmatri.h"
#include "platform/application.h"
#include "platform/dib.h"
#include "platform/center3.h"
#include "platform/runtime.h"
#include "kernels/plot_geometry.h"
#include "resources/dialog_ids.h"

class ShowStatWindow;
class TTimer;

// Asks for a window that starts as a blank image of the given size, whatever
// its name: the new windows of the operations on several windows.
struct TBlankImage {};
inline constexpr TBlankImage BlankImage{};

// How a long open shows its progress and hears a cancel. The layer that owns
// the progress dialog makes one and hands it to the window it makes; the
// window's constructor reports each row of the picture it reads.
class TOpenProgress {
 public:
  virtual ~TOpenProgress() = default;
  // Before row `row` of a picture of `rows` rows and `bytes` bytes is read;
  // false asks the reading to stop.
  virtual bool Row(std::int32_t row, std::int32_t rows, std::uint64_t bytes) = 0;
};

class TBitScrollWindow : public TWindow {
 public:
  // Makes the window's image: a new blank image after asking its size when
  // the name is "NEW", else the named file, else a blank image of Cols x Rows.
  // Reading the file reports to `progress` (if any); when that asks to stop,
  // the window is left without an image and OpenCancelled set: the caller
  // makes no window of it.
  TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                   TOpenProgress* progress = nullptr);
  TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                   TBlankImage);
  ~TBitScrollWindow() override;

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  std::string GetClassName() const override { return "Graventa"; }
  void SetupWindow() override;
  bool CanClose() override;
  void Paint(TDC& dc) override;

  // Loading and saving.
  virtual bool CMFileOpen(const std::string& name);
  bool LoadBitmapFile(const std::string& name);
  bool OpenDIB(std::FILE* file);
  bool OpenGIF(std::FILE* file);
  void CMFileSave();
  // Prints the image as one page at the print scale the user chooses.
  void CMFilePrint();
  // Write the image to a file; false when the file could not be written.
  bool WriteBMPFile(const std::string& path);
  bool WriteGIF(const std::string& path);

  // Images.
  void NewDIB(std::uint16_t cols, std::uint16_t rows);
  void CopyDIBPalette(const TBitmapInfo& info, int colours);
  void Temp2Bitmap();

  // Display.
  bool BmpCreate();
  void AdjustScroller();
  void Refresh();
  void WMSize(TMessage& msg);
  void DispPalette();

  // Shows the image alone on the whole screen until a key or a click.
  void FullScreen();
  // Blinks this window between its own picture and the destination's pixels
  // (read with this window's header), from the event loop, until a click
  // into this window clears MonitorOn; the last frame shown is the
  // destination's. False (and a message) when the destination holds fewer
  // bytes than this window's picture needs.
  bool StartAnimation(TBitScrollWindow& destination);
  // One frame of the animation (the event loop calls it).
  void AnimationStep();
  bool Animating() const;

  // The mouse tools.
  void WMLButtonDblClk(TMessage& msg);
  void WMLButtonDown(TMessage& msg);
  void WMMouseMove(TMessage& msg);
  void WMLButtonUp(TMessage& msg);
  void WMRButtonDown(TMessage& msg);
  void WMRButtonUp(TMessage& msg);
  // Opens another options window (mouse tool, print scale) over this one.
  void Options();

  // Statistics and plots of the processing window.
  void CalcHist();
  void ShowStat();
  // World to window coordinates of the plot set up by DrawAxis.
  virtual std::int16_t WindowX(Real x) const;
  virtual std::int16_t WindowY(Real y) const;
  // Draws the frame, axes, ticks, grid and labels of a plot over the client
  // area and sets the frame geometry and scales for the world range.
  virtual void DrawAxis(TDC& dc);
  // Draws vertices 1..255 of the points with cross markers, joined by lines
  // when lineFlag >= 0.
  virtual void DrawPolygon(TDC& dc, const kernels::PlotArray& points, int lineFlag);

  // The processing window, and setting it.
  TPixelRect ProcessingRect() const { return {FirstCol, FirstRow, LastCol, LastRow}; }
  void SetProcessingRect(const TPixelRect& rect);

  // Rebuilds the caption from the name, the size and the bit count.
  void UpdateCaption();
  // The bit count the picture is shown and saved with.
  int BitCount() const;

  // --- fields, in the order of the image model ---
  std::string FileName;
  // The open in the constructor was stopped through its progress.
  bool OpenCancelled = false;
  std::string CaptionBuffer;
  HBITMAP BitmapHandle;
  HBITMAP IconizedBits;
  HBITMAP NewBitmapHandle;
  TRect ClientRect;
  TBitmapInfo BitmapInfo;
  TBitmapInfo Mono_BitmapInfo;
  TLogPalette ActiveLogPal;
  LargeByteMatrix BitmapArray;
  LargeByteMatrix TempBitmap;
  LargeBitArray Mono_BitmapArray;
  kernels::Histogram RealHisto{};
  std::int16_t PalSize = 0;
  std::int16_t Mono_PalSize = 0;
  HPALETTE hActivePal;
  bool IconImageValid = false;
  std::uint16_t PixelHeight = 0;
  std::uint16_t PixelWidth = 0;
  std::uint16_t NewPixelWidth = 0;
  std::uint16_t NewPixelHeight = 0;
  std::uint16_t FirstCol = 0, FirstRow = 0, LastCol = 0, LastRow = 0;
  std::uint32_t Mode = SRCCOPY;
  std::uint8_t MinLevel = 0, MaxLevel = 255;
  std::uint8_t Min = 0, Max = 0;
  Real Average = 0, Entropy = 0;
  Real HorzScale = 1.0, VertScale = 1.0;
  std::int16_t SymbolSize = 0;
  std::int16_t PrintScale = 1;
  Real X1Wld = 0, X2Wld = 0, Y1Wld = 0, Y2Wld = 0;
  Real ScaleX = 0, ScaleY = 0;
  std::int16_t XK0 = 0, YK0 = 0, XK1 = 0, YK1 = 0, XK2 = 0, YK2 = 0, XK3 = 0, YK3 = 0;
  kernels::PlotArray ThePlot{};  // point k at index k - 1
  bool Zoom = false, Cutting = false, Pasting = false;
  bool Capturing = false, Blocking = false;
  bool Interpolate = false;
  bool Windowing = true;
  bool ShowPos = false;
  bool MonitorOn = false;
  bool Bitmap_Mono = false;
  TPoint PtBeg, PtEnd;
  // The context a drag or the pixel read-out draws with while it lasts.
  std::unique_ptr<TDC> DragDC;
  // Scratch text: the progress dialog's numbers, the pixel read-out.
  std::string Buffer;
  // The animation's tick and its other window.
  std::unique_ptr<TTimer> AnimationTimer;
  TBitScrollWindow* AnimationPartner = nullptr;
  bool AnimationShowsPartner = false;
  // The statistics windows opened by ShowStat, closed or not.
  std::vector<std::unique_ptr<ShowStatWindow>> StatWindows;

 protected:
  // Shows a message box captioned "Graventa" (file loading).
  void FileMessage(const std::string& text);
  // The image was just replaced (loaded or made blank): fit the window to it.
  void AdoptImage();
  // The grey ramp palette of 256 entries, for images without a colour table.
  void UseGreyPalette();
  // Makes the matrix the image: the width and height (its columns and rows)
  // and the header's size fields follow it. The caller rebuilds the display.
  void AdoptMatrix(LargeByteMatrix&& pixels);
  // Turns the window into the monochrome image held in Mono_BitmapArray
  // (width x height bits, imageSize bytes): the header, palette and display
  // follow, and the 8-bit pixels are released.
  void BecomeMonochrome(std::uint16_t width, std::uint16_t height, std::uint32_t imageSize);
  // The processing window and the rubber band's corners cover the whole image.
  void ResetProcessingWindow();
  // Draws (or, drawn again in inversion mode, erases) the rectangle PtBeg..PtEnd.
  void DrawRubberBand(TDC& dc);

 private:
  // The progress of the open in the constructor (null outside it).
  TOpenProgress* openProgress_ = nullptr;
  // What the readers report each row to: the open's progress, if any.
  bool OpenRow(std::int32_t row, std::int32_t rows, std::uint64_t bytes);
  // What both constructors set before the image is made.
  void Prepare(std::uint16_t cols, std::uint16_t rows);
  // A blank image of NewPixelWidth x NewPixelHeight named `name`.
  void MakeBlank(const std::string& name);
  // Shows `source`'s pixels read with this window's header (animation).
  void ShowFrameOf(TBitScrollWindow& source);
  // A mouse message's position in picture pixels (scroll position added).
  TPoint PicturePoint(const TMessage& msg) const;
  // Draws the clipboard's picture into the image at `at`, then reads the
  // image back into the pixel matrix.
  void PasteClipboard(TPoint at);
  // The processing window from the drag PtBeg..PtEnd.
  void SetWindowFromDrag();
};

// The dialog that asks for the size of a new image.
class TNewDIBDlg : public TCenteredDialog {
 public:
  TNewDIBDlg(TBitScrollWindow* parent, const std::string& resource);
  void SetupWindow() override;
  void Ok() override;

 private:
  TBitScrollWindow* window_;
};

// "Print scale": none, screen or maximize; no button is checked when it
// opens, and OK stores the first checked one in the window's PrintScale.
class TPrintDlg : public TDialog {
 public:
  TPrintDlg(TBitScrollWindow* parent, const std::string& resource);
  void Ok() override;

 private:
  TBitScrollWindow* window_;
};

// How many printer pixels one image pixel covers at print scale 1 (none), 2
// (screen: the printer's dots per inch over the screen's) or 3 (maximize: as
// wide as the printable area). A whole factor, as long as that is at least
// 1; a picture that would come out smaller than one printer pixel per pixel
// gets the exact fraction instead, so that it is still printed whole.
double PrintScaleFactor(int printScale, int printerDpi, int screenDpi, int printableWidth, int pixelWidth);

// The small window that shows the figures of ShowStat.
class ShowStatWindow : public TDialog {
 public:
  explicit ShowStatWindow(TBitScrollWindow* parent);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  void SetupWindow() override;
  void OK();

 private:
  TBitScrollWindow* window_;
};
