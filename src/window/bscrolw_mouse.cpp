// The mouse tools of the image window: a double click arms a drag; the drag
// draws an inverted rubber band; the release zooms, cuts or sets the
// processing window. A left press pastes in Pasting mode, and the right
// button held shows the pixel under the cursor.
//
// Positions are taken in picture pixels: the client position plus the scroll
// position, so that a scrolled window acts on what the user sees.
#include <algorithm>
#include <cstdlib>

#include "platform/clipboard.h"
#include "platform/runtime.h"
#include "window/bscrolw.h"

namespace {
// A position limited to the picture's 1 .. width, 1 .. height, as where a drag starts.
TPoint LimitedStart(int x, int y, std::uint16_t width, std::uint16_t height) {
  return {static_cast<std::int16_t>(std::clamp<int>(x, 1, std::max<int>(width, 1))),
          static_cast<std::int16_t>(std::clamp<int>(y, 1, std::max<int>(height, 1)))};
}
}  // namespace

TPoint TBitScrollWindow::PicturePoint(const TMessage& msg) const {
  const TPoint scroll = ScrollPosition();
  return {static_cast<std::int16_t>(std::clamp(msg.X + scroll.X, -32768, 32767)),
          static_cast<std::int16_t>(std::clamp(msg.Y + scroll.Y, -32768, 32767))};
}

void TBitScrollWindow::DrawRubberBand(TDC& dc) {
  const TPoint scroll = ScrollPosition();
  const int x1 = PtBeg.X - scroll.X, y1 = PtBeg.Y - scroll.Y, x2 = PtEnd.X - scroll.X, y2 = PtEnd.Y - scroll.Y;
  dc.Rectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
}

void TBitScrollWindow::WMLButtonDblClk(TMessage&) {
  ClientRect = GetClientRect();
  if (Capturing) return;
  Capturing = true;
  CaptureMouse(true);
  SetCursor(TCursor::Cross);
}

void TBitScrollWindow::WMLButtonDown(TMessage& msg) {
  MonitorOn = false;
  const TPoint at = PicturePoint(msg);
  if ((Zoom || Cutting || Windowing) && Capturing) {
    if (Blocking) return;
    Blocking = true;
    DragDC = GetDC();
    DragDC->SelectPalette(hActivePal);
    PtBeg = LimitedStart(at.X, at.Y, PixelWidth, PixelHeight);
    PtEnd = PtBeg;
    DragDC->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
    DragDC->SetNullBrush();
    DragDC->SetDrawMode(DrawMode::Not);
    DrawRubberBand(*DragDC);
  } else if (Pasting) {
    PasteClipboard(at);
    Invalidate(true);
  }
}

void TBitScrollWindow::PasteClipboard(TPoint at) {
  const HBITMAP pasted = GetClipboardBitmap();
  if (!pasted || !BitmapHandle || Bitmap_Mono) return;
  {
    TDC picture(*BitmapHandle);
    picture.BitBlt(at.X, at.Y, PixelWidth, PixelHeight, *pasted, 0, 0);
  }
  // The pasted colours become the nearest entries of the image's colour table.
  if (MatrixLock lock(BitmapArray); lock) GetDIBits(*BitmapHandle, BitmapInfo, BitmapArray.ArrayAddr);
  BmpCreate();
}

void TBitScrollWindow::WMMouseMove(TMessage& msg) {
  const TPoint at = PicturePoint(msg);
  if (Blocking && DragDC) {
    DrawRubberBand(*DragDC);
    PtEnd = at;
    DrawRubberBand(*DragDC);
  }
  if (ShowPos && DragDC) {
    const int row = std::max(BitmapArray.MaxRows - at.Y, 0);
    std::uint8_t value = 0;
    if (MatrixLock lock(BitmapArray); lock) value = BitmapArray.Get(at.X, row);
    const std::string text = FormatInt(at.X, 3) + "," + FormatInt(row, 3) + " " + FormatInt(value, 3);
    Buffer = text;
    DragDC->SetTextAlign(TA_RIGHT | TA_BOTTOM);
    DragDC->TextOut(ClientRect.right, ClientRect.bottom, text);
    DragDC->SetTextAlign(TA_LEFT | TA_TOP);
  }
}

void TBitScrollWindow::WMLButtonUp(TMessage& msg) {
  if (!Blocking) return;
  Blocking = Capturing = ShowPos = false;
  DrawRubberBand(*DragDC);
  DragDC->SetDrawMode(DrawMode::Copy);

  // A position left of or above the picture counts as its first column or
  // row; right of or below it, as one past its last.
  const TPoint at = PicturePoint(msg);
  PtEnd = {static_cast<std::int16_t>(std::clamp<int>(at.X, 0, PixelWidth)),
           static_cast<std::int16_t>(std::clamp<int>(at.Y, 0, PixelHeight))};
  const int left = std::min(PtBeg.X, PtEnd.X), top = std::min(PtBeg.Y, PtEnd.Y);
  const int width = std::abs(PtEnd.X - PtBeg.X), height = std::abs(PtEnd.Y - PtBeg.Y);
  {
    TWaitCursor wait;
    if (Zoom && BitmapHandle && width > 0 && height > 0) {
      // The dragged rectangle over the whole client area, the right way round
      // whichever way the drag went. Only the screen changes: the next
      // repaint shows the image again.
      ClientRect = GetClientRect();
      DragDC->StretchBlt(0, 0, ClientRect.right, ClientRect.bottom, *BitmapHandle, left, top, width, height);
    }
    if (Cutting && BitmapHandle && width > 0 && height > 0) {
      // The dragged rectangle, whichever way the drag went.
      TBitmap cut(width, height);
      if (!cut.IsNull()) {
        TDC(cut).BitBlt(0, 0, width, height, *BitmapHandle, left, top);
        SetClipboardBitmap(cut);
      }
    }
    if (Windowing) SetWindowFromDrag();
  }
  DragDC.reset();
  SetCursor(TCursor::Arrow);
  CaptureMouse(false);
  // The rubber band is gone; only a zoomed view stays until the next repaint.
  if (!Zoom) Invalidate(true);
}

void TBitScrollWindow::SetWindowFromDrag() {
  std::uint16_t firstCol = PtBeg.X, lastCol = PtEnd.X;
  std::uint16_t lastRow = static_cast<std::uint16_t>(PixelHeight - PtBeg.Y);
  std::uint16_t firstRow = static_cast<std::uint16_t>(PixelHeight - PtEnd.Y);
  if (lastRow < firstRow) std::swap(firstRow, lastRow);
  if (lastCol < firstCol) std::swap(firstCol, lastCol);
  lastRow = std::min<std::uint16_t>(lastRow, static_cast<std::uint16_t>(PixelHeight - 1));
  lastCol = std::min<std::uint16_t>(lastCol, static_cast<std::uint16_t>(PixelWidth - 1));
  SetProcessingRect({firstCol, firstRow, lastCol, lastRow});
}

void TBitScrollWindow::WMRButtonDown(TMessage&) {
  MonitorOn = false;
  if (ShowPos) return;
  ShowPos = true;
  if (!DragDC) {
    DragDC = GetDC();
    DragDC->SelectPalette(hActivePal);
  }
  SetCursor(TCursor::Cross);
  ClientRect = GetClientRect();
}

void TBitScrollWindow::WMRButtonUp(TMessage&) {
  ShowPos = false;
  if (!Blocking) DragDC.reset();
  SetCursor(TCursor::Arrow);
  if (!Blocking) Invalidate(true);
}
