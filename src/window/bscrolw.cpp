#include "window/bscrolw.h"

#include <algorithm>

#include "resources/commands.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "window/optwin.h"

namespace {
constexpr std::uint16_t kGreyRampColours = 256;

// A grey ramp colour table: entry i is (i, i, i).
std::vector<RGBQUAD> GreyRamp() {
  std::vector<RGBQUAD> table(kGreyRampColours);
  for (int i = 0; i < kGreyRampColours; ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    table[i] = {g, g, g, 0};
  }
  return table;
}
}  // namespace

TBitScrollWindow::TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols,
                                   std::uint16_t rows, TOpenProgress* progress)
    : TWindow(parent, name), openProgress_(progress) {
  Prepare(cols, rows);
  const bool loaded = name != "NEW" && CMFileOpen(name);
  openProgress_ = nullptr;
  if (OpenCancelled) return;
  if (!loaded) {
    if (name == "NEW") Application->ExecDialog(new TNewDIBDlg(this, "NEWDIBDLG"));
    MakeBlank(name);
  }
  AdoptImage();
}

TBitScrollWindow::TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols,
                                   std::uint16_t rows, TBlankImage)
    : TWindow(parent, name) {
  Prepare(cols, rows);
  MakeBlank(name);
  AdoptImage();
}

void TBitScrollWindow::Prepare(std::uint16_t cols, std::uint16_t rows) {
  Attr.VScroll = Attr.HScroll = true;
  NewPixelWidth = cols;
  NewPixelHeight = rows;
  Scroller = std::make_unique<TScroller>(*this, 1, 1, 200, 200);
  // Every display here has more than two colours.
  Mode = SRCCOPY;
  IconizedBits = std::make_shared<TBitmap>(64, 64);
}

void TBitScrollWindow::MakeBlank(const std::string& name) {
  NewDIB(NewPixelWidth, NewPixelHeight);
  IconImageValid = false;
  FileName = name;
}

TBitScrollWindow::~TBitScrollWindow() = default;  // the animation timer goes with the window

void TBitScrollWindow::AdoptImage() {
  Attr.X = Attr.Y = 0;
  Attr.W = PixelWidth + ScrollBarExtent() + 2 * FrameThickness();
  Attr.H = PixelHeight + ScrollBarExtent() + 2 * FrameThickness() + CaptionHeight();
  ResetProcessingWindow();
  HorzScale = VertScale = 1.0;
}

const TResponseTable& TBitScrollWindow::Responses() {
  static const TResponseTable table{&TWindow::Responses(), {
      Command(CM_FILESAVE, &TBitScrollWindow::CMFileSave),
      Command(CM_FILEPRINT, &TBitScrollWindow::CMFilePrint),
      Message(WM_SIZE, &TBitScrollWindow::WMSize),
      Command(CM_REFRESH, &TBitScrollWindow::Refresh),
      Command(CM_DISPPALETTE, &TBitScrollWindow::DispPalette),
      Command(CM_SHOWSTAT, &TBitScrollWindow::ShowStat),
      Command(CM_FULLSCREEN, &TBitScrollWindow::FullScreen),
      Message(WM_LBUTTONDBLCLK, &TBitScrollWindow::WMLButtonDblClk),
      Message(WM_LBUTTONDOWN, &TBitScrollWindow::WMLButtonDown),
      Message(WM_MOUSEMOVE, &TBitScrollWindow::WMMouseMove),
      Message(WM_LBUTTONUP, &TBitScrollWindow::WMLButtonUp),
      Message(WM_RBUTTONDOWN, &TBitScrollWindow::WMRButtonDown),
      Message(WM_RBUTTONUP, &TBitScrollWindow::WMRButtonUp),
      Command(CM_OPTIONS, &TBitScrollWindow::Options),
  }};
  return table;
}

void TBitScrollWindow::SetupWindow() {
  TWindow::SetupWindow();
  UpdateCaption();
}

void TBitScrollWindow::UpdateCaption() {
  // The name in lower case, then width X height X bits per pixel.
  CaptionBuffer = LowerCase(FileName) + " " + std::to_string(PixelWidth) + "X" + std::to_string(PixelHeight) + "X" +
                  std::to_string(BitCount());
  if (Caption() != CaptionBuffer) SetCaption(CaptionBuffer);
}

void TBitScrollWindow::Options() {
  // Modeless: the window stays until its OK or its close box, or until this
  // window goes.
  Application->MakeWindow(new TOptionWindow(this, "Options"));
}

bool TBitScrollWindow::CanClose() {
  DragDC.reset();
  hActivePal.reset();
  BitmapHandle.reset();
  NewBitmapHandle.reset();
  BitmapArray.Done();
  TempBitmap.Done();
  if (Bitmap_Mono) Mono_BitmapArray.Done();
  return true;
}

int TBitScrollWindow::BitCount() const {
  return Bitmap_Mono ? Mono_BitmapInfo.bmiHeader.biBitCount : BitmapInfo.bmiHeader.biBitCount;
}

// ---------------------------------------------------------------------------
// Blank images.

void TBitScrollWindow::CopyDIBPalette(const TBitmapInfo& info, int colours) {
  hActivePal.reset();
  ActiveLogPal.palVersion = 0x0300;
  ActiveLogPal.palPalEntry.assign(static_cast<size_t>(std::max(colours, 0)), PALETTEENTRY{});
  for (int i = 0; i < colours && i < static_cast<int>(info.bmiColors.size()); ++i) {
    const RGBQUAD& q = info.bmiColors[i];
    ActiveLogPal.palPalEntry[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, PC_NOCOLLAPSE};
  }
  hActivePal = CreatePalette(ActiveLogPal);
}

void TBitScrollWindow::UseGreyPalette() {
  TBitmapInfo ramp;
  ramp.bmiColors = GreyRamp();
  PalSize = kGreyRampColours;
  CopyDIBPalette(ramp, PalSize);
}

void TBitScrollWindow::NewDIB(std::uint16_t cols, std::uint16_t rows) {
  const std::uint64_t rowBytes = DibRowBytes(cols, 8);
  // The width is held in 16 bits, so the widest new image is 65532 columns.
  const bool sizeFits = rowBytes <= 0xFFFF && cols > 0 && rows > 0;
  bool made;
  {
    TWaitCursor wait;
    BitmapInfo.bmiHeader = BITMAPINFOHEADER{};
    BitmapInfo.bmiHeader.biWidth = static_cast<std::int32_t>(rowBytes);
    BitmapInfo.bmiHeader.biHeight = rows;
    BitmapInfo.bmiHeader.biBitCount = 8;
    BitmapInfo.bmiHeader.biSizeImage = static_cast<std::uint32_t>(rowBytes * rows);
    BitmapInfo.bmiColors = GreyRamp();
    PalSize = 256;
    CopyDIBPalette(BitmapInfo, PalSize);

    GlobalCompact(0);
    BitmapArray.Done();
    made = sizeFits && BitmapArray.Init(static_cast<std::int32_t>(rowBytes), rows);
    PixelWidth = static_cast<std::uint16_t>(std::min<std::uint64_t>(rowBytes, 0xFFFF));
    PixelHeight = rows;
  }
  if (!made) {
    BitmapHandle.reset();
    FileMessage("Unable to make a new image of " + std::to_string(cols) + " X " + std::to_string(rows) +
                " pixels: " + (sizeFits ? "not enough memory" : "each side must be 1 to 65532 pixels"));
    return;
  }
  BmpCreate();
}

void TBitScrollWindow::ResetProcessingWindow() {
  SetProcessingRect({0, 0, PixelWidth - 1, PixelHeight - 1});
  PtBeg = {0, 0};
  PtEnd = {static_cast<std::int16_t>(PixelWidth - 1), static_cast<std::int16_t>(PixelHeight - 1)};
}

void TBitScrollWindow::AdoptMatrix(LargeByteMatrix&& pixels) {
  BitmapArray = std::move(pixels);
  PixelWidth = static_cast<std::uint16_t>(BitmapArray.MaxCols);
  PixelHeight = static_cast<std::uint16_t>(BitmapArray.MaxRows);
  BITMAPINFOHEADER& header = BitmapInfo.bmiHeader;
  header.biWidth = PixelWidth;
  header.biHeight = PixelHeight;
  header.biSizeImage = static_cast<std::uint32_t>(PixelWidth) * PixelHeight;
}

void TBitScrollWindow::BecomeMonochrome(std::uint16_t width, std::uint16_t height, std::uint32_t imageSize) {
  BITMAPINFOHEADER& header = Mono_BitmapInfo.bmiHeader;
  header = BITMAPINFOHEADER{};
  header.biBitCount = 1;
  header.biWidth = width;
  header.biHeight = height;
  header.biSizeImage = imageSize;
  Mono_BitmapInfo.bmiColors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  NewPixelWidth = static_cast<std::uint16_t>(4 * PixelWidth);
  NewPixelHeight = static_cast<std::uint16_t>(4 * PixelHeight);
  PixelWidth = width;
  PixelHeight = height;
  Mono_PalSize = 2;
  CopyDIBPalette(Mono_BitmapInfo, Mono_PalSize);
  BitmapArray.Done();
  Bitmap_Mono = true;
  BmpCreate();
  AdjustScroller();
}

void TBitScrollWindow::SetProcessingRect(const TPixelRect& rect) {
  FirstCol = rect.FirstCol;
  FirstRow = rect.FirstRow;
  LastCol = rect.LastCol;
  LastRow = rect.LastRow;
}

void TBitScrollWindow::Temp2Bitmap() {
  // The border rows and columns of the processing window stay as they were.
  MatrixLock from(TempBitmap), to(BitmapArray);
  if (!from || !to) return;
  const TClippedRect inner = ProcessingRect().InteriorIn(std::min(TempBitmap.MaxCols, BitmapArray.MaxCols),
                                                         std::min(TempBitmap.MaxRows, BitmapArray.MaxRows));
  for (std::int32_t r = inner.FirstRow; r <= inner.LastRow && inner.Width() > 0; ++r) {
    const std::uint8_t* from = TempBitmap.RowPtr(r) + inner.FirstCol;
    std::copy(from, from + inner.Width(), BitmapArray.RowPtr(r) + inner.FirstCol);
  }
}

// ---------------------------------------------------------------------------
// Display.

bool TBitScrollWindow::BmpCreate() {
  LargeByteMatrix& source = BitmapArray;
  const TBitmapInfo& info = Bitmap_Mono ? Mono_BitmapInfo : BitmapInfo;
  const std::uint8_t* bits = nullptr;
  if (Bitmap_Mono) {
    bits = Mono_BitmapArray.Lock();
  } else {
    bits = source.Lock();
  }
  if (!bits) return false;
  {
    TWaitCursor wait;
    NewBitmapHandle = CreateDIBitmap(info, bits);
  }
  if (Bitmap_Mono) Mono_BitmapArray.Unlock();
  else source.Unlock();
  if (!NewBitmapHandle) return false;
  BitmapHandle = std::move(NewBitmapHandle);
  return true;
}

void TBitScrollWindow::Paint(TDC& dc) {
  UpdateCaption();
  if (!BitmapHandle) return;
  dc.SelectPalette(hActivePal);
  if (IsIconic() && IconizedBits) {
    dc.BitBlt(0, 0, IconizedBits->Width(), IconizedBits->Height(), *IconizedBits, 0, 0, Mode);
    return;
  }
  dc.BitBlt(0, 0, PixelWidth, PixelHeight, *BitmapHandle, 0, 0, Mode);
}

void TBitScrollWindow::AdjustScroller() {
  ClientRect = GetClientRect();
  Scroller->SetRange(static_cast<long>(PixelWidth) - ClientRect.Width(),
                     static_cast<long>(PixelHeight) - ClientRect.Height());
  Scroller->ScrollTo(0, 0);
  Invalidate(true);
}

void TBitScrollWindow::Refresh() { Invalidate(true); }

void TBitScrollWindow::WMSize(TMessage& msg) {
  const bool minimized = msg.WParam == SIZE_MINIMIZED;
  Scroller->AutoOrg = !minimized;
  if (!minimized) {
    AdjustScroller();
    return;
  }
  if (!IconImageValid && BitmapHandle) {
    TWaitCursor wait;
    TDC icon(*IconizedBits);
    icon.StretchBlt(0, 0, msg.X, msg.Y, *BitmapHandle, 0, 0, PixelWidth, PixelHeight);
    IconImageValid = true;
  }
  if (IconImageValid) SetIcon(*IconizedBits);
}

void TBitScrollWindow::DispPalette() {
  std::unique_ptr<TDC> dc = GetDC();
  dc->SelectPalette(hActivePal);
  const TRect client = GetClientRect();
  const int cellWidth = client.right / 16, cellHeight = client.bottom / 16;
  dc->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
  for (int i = 0; i < PalSize; ++i) {
    const int column = i % 16, row = i / 16;
    dc->SetBrush(dc->PaletteIndex(i));
    dc->Rectangle(column * cellWidth, row * cellHeight, (column + 1) * cellWidth, (row + 1) * cellHeight);
  }
}

void TBitScrollWindow::FileMessage(const std::string& text) {
  Application->MessageBox(this, text, "Graventa", MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------
// The new-image dialog.

TNewDIBDlg::TNewDIBDlg(TBitScrollWindow* parent, const std::string& resource)
    : TCenteredDialog(parent, resource), window_(parent) {}

void TNewDIBDlg::SetupWindow() {
  TCenteredDialog::SetupWindow();
  SetItemText(ID_COLS, FormatInt(window_->NewPixelWidth, 5));
  SetItemText(ID_ROWS, FormatInt(window_->NewPixelHeight, 5));
}

void TNewDIBDlg::Ok() {
  // An empty field keeps its value; text that is no number gives 0.
  if (auto v = BoxInteger(*this, ID_COLS)) window_->NewPixelWidth = static_cast<std::uint16_t>(*v);
  if (auto v = BoxInteger(*this, ID_ROWS)) window_->NewPixelHeight = static_cast<std::uint16_t>(*v);
  CloseDialog(IDOK);
}
