#pragma once
// The image window: one MDI child that owns one image for its whole life —
// the pixel matrix, the DIB header with its colour table, the palette made
// from it, the displayed bitmap, the processing window and the mouse tools.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "matrix/bigmatri.h"
#include "platform/application.h"
#include "platform/dib.h"
#include "process/center3.h"
#include "platform/runtime.h"

struct TPlotPoint {
  long double X = 0, Y = 0;
};

class TBitScrollWindow : public TWindow {
 public:
  // Makes the window's image: a new blank image after asking its size when
  // the name is "NEW", else the named file, else a blank image of Cols x Rows.
  TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows);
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

  // Rebuilds the caption from the name, the size and the bit count.
  void UpdateCaption();
  // The bit count the picture is shown and saved with.
  int BitCount() const;

  // --- fields, in the order of the image model ---
  std::string FileName;
  std::string CaptionBuffer;
  HBITMAP BitmapHandle;
  HBITMAP IconizedBits;
  HBITMAP NewBitmapHandle;
  TRect ClientRect;
  TBitmapInfo BitmapInfo;
  TBitmapInfo Mono_BitmapInfo;
  std::uint32_t BitmapInfoSize = 0;
  std::uint32_t Mono_BitmapInfoSize = 0;
  TLogPalette ActiveLogPal;
  LargeByteMatrix BitmapArray;
  LargeByteMatrix TempBitmap;
  LargeLongIntMatrix Bit24MapArray;
  LargeBitArray Mono_BitmapArray;
  Real RealHisto[256] = {};
  std::int16_t PalSize = 0;
  std::int16_t Mono_PalSize = 0;
  std::uint32_t TotPalSize = 0;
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
  TPlotPoint ThePlot[261];  // indexed 1..260
  bool Zoom = false, Cutting = false, Pasting = false;
  bool Capturing = false, Blocking = false;
  bool Interpolate = false;
  bool Windowing = true;
  bool ShowPos = false;
  bool MonitorOn = false;
  bool Bitmap_Mono = false;
  TPoint PtBeg, PtEnd;
  std::string Selection;
  std::string Buffer;

 protected:
  // Shows a message box captioned "Graventa" (file loading).
  void FileMessage(const std::string& text);
  // The image was just replaced (loaded or made blank): fit the window to it.
  void AdoptImage();
};

// The dialog that asks for the size of a new image.
class TNewDIBDlg : public TCenteredDialog {
 public:
  TNewDIBDlg(TBitScrollWindow* parent, const std::string& resource, std::string& selection);
  void SetupWindow() override;
  void Ok() override;

 private:
  TBitScrollWindow* window_;
};

enum { ID_COLS = 101, ID_ROWS = 102 };
