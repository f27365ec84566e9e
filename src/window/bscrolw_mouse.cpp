// The mouse tools of the image window: a double click arms a drag; the drag
// draws an inverted rubber band; the release zooms, cuts or sets the
// processing window. A left press pastes in Pasting mode, and the right
// button held shows the pixel under the cursor.
//
// Positions are taken in picture pixels: the client position plus the scroll
// position, through the view's zoom, so that a scrolled or zoomed window acts
// on what the user sees.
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

TPoint TBitScrollWindow::PicturePoint(const TMessage& msg) const { return PicturePointAt(msg.X, msg.Y); }

void TBitScrollWindow::DrawRubberBand(TDC& dc) {
  // Around the whole of the pixels between the corners, at any zoom.
  const TPoint first = ClientPointOf(std::min(dragStart_.X, dragEnd_.X), std::min(dragStart_.Y, dragEnd_.Y));
  const TPoint last = ClientPointOf(std::max(dragStart_.X, dragEnd_.X) + 1, std::max(dragStart_.Y, dragEnd_.Y) + 1);
  dc.Rectangle(first.X, first.Y, std::max<int>(last.X, first.X + 1), std::max<int>(last.Y, first.Y + 1));
}

void TBitScrollWindow::WMLButtonDblClk(TMessage&) {
  if (capturing_) return;
  capturing_ = true;
  CaptureMouse(true);
  SetCursor(TCursor::Cross);
}

void TBitScrollWindow::WMLButtonDown(TMessage& msg) {
  monitorOn_ = false;
  const TPoint at = PicturePoint(msg);
  const bool drags = tool_ == TMouseTool::Zoom || tool_ == TMouseTool::Cutting || tool_ == TMouseTool::Windowing;
  if (drags && capturing_) {
    if (dragging_) return;
    dragging_ = true;
    dragDC_ = GetDC();
    dragDC_->SelectPalette(paletteHandle_);
    dragStart_ = LimitedStart(at.X, at.Y, PixelWidth(), PixelHeight());
    dragEnd_ = dragStart_;
    dragDC_->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
    dragDC_->SetNullBrush();
    dragDC_->SetDrawMode(DrawMode::Not);
    DrawRubberBand(*dragDC_);
  } else if (tool_ == TMouseTool::Pasting) {
    PasteClipboard(at);
    Invalidate(true);
  }
}

void TBitScrollWindow::PasteClipboard(TPoint at) {
  std::string problem;
  const HBITMAP pasted = GetClipboardBitmap(problem);
  if (!problem.empty()) FileMessage(problem);
  if (!pasted || !shown_) return;
  {
    TDC picture(*shown_);
    picture.BitBlt(at.X, at.Y, PixelWidth(), PixelHeight(), *pasted, 0, 0);
  }
  // The pasted colours become the nearest entries of the image's colour table.
  RunAsOneStep(TChangeScope::Whole, [&] {
    if (MatrixLock lock(picture_.Pixels); lock) GetDIBits(*shown_, picture_.Info, picture_.Pixels.ArrayAddr);
  });
  BmpCreate();
}

void TBitScrollWindow::WMMouseMove(TMessage& msg) {
  const TPoint at = PicturePoint(msg);
  if (dragging_ && dragDC_) {
    DrawRubberBand(*dragDC_);
    dragEnd_ = at;
    DrawRubberBand(*dragDC_);
  }
  if (showingPixel_) ShowReadout(at);
}

void TBitScrollWindow::ShowReadout(TPoint at) {
  if (!dragDC_) return;
  const LargeByteMatrix& pixels = picture_.Pixels;
  const int row = std::max(pixels.MaxRows - at.Y, 0);
  std::uint8_t value = 0;
  if (MatrixLock lock(pixels); lock) value = pixels.Get(at.X, row);
  readout_ = FormatInt(at.X, 3) + "," + FormatInt(row, 3) + " " + FormatInt(value, 3);
  const TRect client = GetClientRect();
  dragDC_->SetTextAlign(TA_RIGHT | TA_BOTTOM);
  dragDC_->TextOut(client.right, client.bottom, readout_);
  dragDC_->SetTextAlign(TA_LEFT | TA_TOP);
}

void TBitScrollWindow::WMLButtonUp(TMessage& msg) {
  if (!dragging_) return;
  dragging_ = capturing_ = showingPixel_ = false;
  DrawRubberBand(*dragDC_);
  dragDC_->SetDrawMode(DrawMode::Copy);

  // A position left of or above the picture counts as its first column or
  // row; right of or below it, as one past its last.
  const TPoint at = PicturePoint(msg);
  dragEnd_ = {static_cast<std::int16_t>(std::clamp<int>(at.X, 0, PixelWidth())),
              static_cast<std::int16_t>(std::clamp<int>(at.Y, 0, PixelHeight()))};
  const int left = std::min(dragStart_.X, dragEnd_.X), top = std::min(dragStart_.Y, dragEnd_.Y);
  const int width = std::abs(dragEnd_.X - dragStart_.X), height = std::abs(dragEnd_.Y - dragStart_.Y);
  {
    TWaitCursor wait;
    if (tool_ == TMouseTool::Zoom && shown_ && width > 0 && height > 0) {
      // The dragged rectangle over the whole client area, the right way round
      // whichever way the drag went. Only the screen changes: the next
      // repaint shows the image again.
      const TRect client = GetClientRect();
      dragDC_->StretchBlt(0, 0, client.right, client.bottom, *shown_, left, top, width, height);
    }
    if (tool_ == TMouseTool::Cutting && shown_ && width > 0 && height > 0) {
      // The dragged rectangle, whichever way the drag went.
      TBitmap cut(width, height);
      if (!cut.IsNull()) {
        TDC(cut).BitBlt(0, 0, width, height, *shown_, left, top);
        SetClipboardBitmap(cut);
      }
    }
    if (tool_ == TMouseTool::Windowing) SetWindowFromDrag();
  }
  dragDC_.reset();
  SetCursor(TCursor::Arrow);
  CaptureMouse(false);
  // The rubber band is gone; only a zoomed view stays until the next repaint.
  if (tool_ != TMouseTool::Zoom) Invalidate(true);
}

void TBitScrollWindow::SetWindowFromDrag() {
  std::uint16_t firstCol = dragStart_.X, lastCol = dragEnd_.X;
  std::uint16_t lastRow = static_cast<std::uint16_t>(PixelHeight() - dragStart_.Y);
  std::uint16_t firstRow = static_cast<std::uint16_t>(PixelHeight() - dragEnd_.Y);
  if (lastRow < firstRow) std::swap(firstRow, lastRow);
  if (lastCol < firstCol) std::swap(firstCol, lastCol);
  lastRow = std::min<std::uint16_t>(lastRow, static_cast<std::uint16_t>(PixelHeight() - 1));
  lastCol = std::min<std::uint16_t>(lastCol, static_cast<std::uint16_t>(PixelWidth() - 1));
  SetProcessingRect({firstCol, firstRow, lastCol, lastRow});
}

void TBitScrollWindow::WMRButtonDown(TMessage& msg) {
  monitorOn_ = false;
  if (showingPixel_) return;
  showingPixel_ = true;
  if (!dragDC_) {
    dragDC_ = GetDC();
    dragDC_->SelectPalette(paletteHandle_);
  }
  SetCursor(TCursor::Cross);
  // The value under the pointer shows at once, not only once it moves.
  ShowReadout(PicturePoint(msg));
}

void TBitScrollWindow::WMRButtonUp(TMessage&) {
  showingPixel_ = false;
  if (!dragging_) dragDC_.reset();
  SetCursor(TCursor::Arrow);
  if (!dragging_) Invalidate(true);
}
