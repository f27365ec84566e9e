/*
 * Builds an image window around one picture, draws it at a zoom and scroll position, and runs the
 * dialog that asks for a new image's size. A constructor prepares the scroller and the icon
 * bitmap, fills the picture from a file or as a blank, then fits the window to it. The picture
 * holds the pixels, while a separate display bitmap made from them is what painting uses, so a
 * change of pixels shows only once that bitmap is rebuilt. Scroll positions and ranges count view
 * pixels, that is picture pixels scaled by the zoom step, and everything that turns a mouse
 * position into a picture position goes through both.
 */
#include "window/bscrolw.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "formats/formats.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "resources/commands.h"

TBitScrollWindow::TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols,
                                   std::uint16_t rows, TOpenProgress* progress)
    : TWindow(parent, name) {
  Prepare(cols, rows);
  // The name "NEW" short-circuits the test, so no file is read for it even if one has that name.
  const bool loaded = name != "NEW" && LoadFile(name, progress);
  // Leaves before the blank fallback, so a stopped read does not turn into a blank image.
  if (openCancelled_) return;
  if (!loaded) {
    // A cancelled size makes no window, like a cancelled open.
    if (name == "NEW" &&
        Application->ExecDialog(new TNewDIBDlg(this, "NEWDIBDLG", requestedCols_, requestedRows_)) != IDOK) {
      // The dialog writes through references to requestedCols_ and requestedRows_ only on OK, so
      // after a cancel both still hold the caller's values.
      openCancelled_ = true;
      return;
    }
    MakeBlank(name);
  }
  AdoptImage();
}

// The tag argument selects this constructor, which goes straight to a blank image: neither the
// file reading nor the size dialog can run, so it has no cancelled outcome.
TBitScrollWindow::TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols,
                                   std::uint16_t rows, TBlankImage)
    : TWindow(parent, name) {
  Prepare(cols, rows);
  MakeBlank(name);
  AdoptImage();
}

void TBitScrollWindow::Prepare(std::uint16_t cols, std::uint16_t rows) {
  Attr.VScroll = Attr.HScroll = true;
  requestedCols_ = cols;
  requestedRows_ = rows;
  // The scroller must exist before anything reaches AdjustScroller, SetZoomStep or Paint, which
  // use it unchecked. The range of 200 is only a start; AdjustScroller replaces it with one
  // computed from the picture and the client area.
  Scroller = std::make_unique<TScroller>(*this, 1, 1, 200, 200);
  iconBits_ = std::make_shared<TBitmap>(64, 64);
}

// Uses the requested size, so Prepare, and the size dialog where there is one, must have run
// first. On failure the window stays but has no display bitmap, and Paint then draws nothing.
void TBitScrollWindow::MakeBlank(const std::string& name) {
  SetFileName(name);
  iconValid_ = false;
  const std::uint16_t cols = requestedCols_, rows = requestedRows_;
  {
    // The inner block ends the wait cursor's life before the message box below can open.
    TWaitCursor wait;
    picture_ = TPicture::Blank(cols, rows);
  }
  RealizeDisplayPalette();
  if (!picture_.HasPixels()) {
    shown_.reset();
    FileMessage("Unable to make a new image of " + std::to_string(cols) + " X " + std::to_string(rows) +
                " pixels: " +
                (TPicture::BlankSizeFits(cols, rows) ? "not enough memory" : "each side must be 1 to 65532 pixels"));
    return;
  }
  BmpCreate();
}

TBitScrollWindow::~TBitScrollWindow() = default;  // the animation timer goes with the window

// Needs the picture in place, because the window size, the processing window and the origin text
// are all taken from its dimensions.
void TBitScrollWindow::AdoptImage() {
  Attr.X = Attr.Y = 0;
  Attr.W = FittingWidth();
  Attr.H = FittingHeight();
  ResetProcessingWindow();
  // SetFileName leaves the origin empty when the name is not a file's, and only then does the size
  // describe where the recipe began.
  if (recipeOrigin_.empty())
    recipeOrigin_ = "a new image of " + std::to_string(PixelWidth()) + " X " + std::to_string(PixelHeight()) + " pixels";
}

// Adds the scroll bar and both frame edges to the zoomed width, and caps the sum at 1,048,576. It
// reads zoomStep_, so a caller that changes the zoom must store the new step first.
int TBitScrollWindow::FittingWidth() const {
  return static_cast<int>(std::min<long>(ToView(ShownWidth()) + ScrollBarExtent() + 2 * FrameThickness(), 1 << 20));
}

int TBitScrollWindow::FittingHeight() const {
  return static_cast<int>(
      std::min<long>(ToView(PixelHeight()) + ScrollBarExtent() + 2 * FrameThickness() + CaptionHeight(), 1 << 20));
}

const TResponseTable& TBitScrollWindow::Responses() {
  static const TResponseTable table{&TWindow::Responses(), {
      Command(CM_FILESAVE, &TBitScrollWindow::CMFileSave),
      Command(CM_SAVERECIPE, &TBitScrollWindow::CMSaveRecipe),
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
      Message(WM_MOUSEWHEEL, &TBitScrollWindow::WMMouseWheel),
      Command(CM_ZOOMIN, &TBitScrollWindow::ZoomIn),
      Command(CM_ZOOMOUT, &TBitScrollWindow::ZoomOut),
      Command(CM_ZOOMRESET, &TBitScrollWindow::ZoomActualSize),
      Command(CM_OPTIONS, &TBitScrollWindow::Options),
      Command(CM_EDITUNDO, &TBitScrollWindow::Undo),
      Command(CM_EDITREDO, &TBitScrollWindow::Redo),
  }};
  return table;
}

void TBitScrollWindow::SetupWindow() {
  TWindow::SetupWindow();
  UpdateCaption();
}

void TBitScrollWindow::UpdateCaption() {
  // The file's name without its folders, in lower case, then width X height
  // X bits per pixel: a long path would push the size out of a small
  // window's title. The whole path is the window's long name (SetFileName).
  const std::filesystem::path path(fileName_);
  // A path that ends in a separator has no file name part, so the whole name is used instead.
  const std::string name = path.has_filename() ? path.filename().string() : fileName_;
  caption_ = LowerCase(name) + " " + std::to_string(ShownWidth()) + "X" + std::to_string(PixelHeight()) + "X" +
             std::to_string(BitCount());
  // Paint calls this method on every repaint, so the title is set only when its text really
  // differs.
  if (Caption() != ShownTitle()) SetCaption(ShownTitle());
}

void TBitScrollWindow::SetFileName(const std::string& name) {
  fileName_ = name;
  // A file's whole path is the window's long name; a new image has none.
  const std::filesystem::path path(name);
  std::error_code error;
  // A name with a folder part counts as a file even when nothing exists there; a bare name counts
  // only if it is found in the current directory. The error_code overloads report failure without
  // throwing, and a failed absolute() gives an empty path, hence an empty origin.
  const bool isFile = path.has_parent_path() || std::filesystem::exists(path, error);
  recipeOrigin_ = isFile ? std::filesystem::absolute(path, error).lexically_normal().string() : std::string();
  SetLongName(recipeOrigin_);
}

void TBitScrollWindow::Options() {
  // Modeless: the window stays until its OK or its close box, or until this
  // window goes.
  Application->MakeWindow(new TOptionWindow(this, "Options", tool_, printScale_));
}

// The question comes first because saving still needs the pixels, and a refusal must leave
// everything intact. Once this returns true the pixels and the display bitmap are gone, so the
// window can only be closed.
bool TBitScrollWindow::CanClose() {
  if (!SaveChangesFirst()) return false;
  dragDC_.reset();
  paletteHandle_.reset();
  shown_.reset();
  picture_.Pixels.Done();
  return true;
}

// ---------------------------------------------------------------------------
// The picture.

void TBitScrollWindow::SetPicture(TPicture picture) {
  // The lambda holds references to this call's locals, so it must run before RunAsOneStep returns.
  // The palette handle is remade here because the new picture brings its own display palette.
  RunAsOneStep(TChangeScope::Whole, [&] {
    picture_ = std::move(picture);
    RealizeDisplayPalette();
    ShowPicture();
  });
}

// Only the bitmap and the scroll range are rebuilt here. A change that alters the display palette
// must call RealizeDisplayPalette itself. When the callback answers false the display is left
// alone, but nothing here reverts what it may have done to the picture.
bool TBitScrollWindow::ChangePicture(const std::function<bool(TPicture&)>& change) {
  bool changed = false;
  RunAsOneStep(TChangeScope::Whole, [&] {
    changed = change(picture_);
    if (changed) ShowPicture();
  });
  return changed;
}

void TBitScrollWindow::ResetProcessingWindow() {
  // The corners are inclusive: a 640 by 480 picture gives 0, 0 to 639, 479.
  SetProcessingRect({0, 0, PixelWidth() - 1, PixelHeight() - 1});
  dragStart_ = {0, 0};
  dragEnd_ = {static_cast<std::int16_t>(PixelWidth() - 1), static_cast<std::int16_t>(PixelHeight() - 1)};
}


// ---------------------------------------------------------------------------
// Display.

bool TBitScrollWindow::BmpCreate() {
  // The lock is held until the method returns, so the pixel address stays usable while the bitmap
  // is made from it.
  MatrixLock lock(picture_.Pixels);
  if (!lock) return false;
  HBITMAP made;
  {
    TWaitCursor wait;
    made = CreateDIBitmap(picture_.Info, picture_.Pixels.ArrayAddr);
  }
  // The bitmap is built in a local first, so a failure leaves the one on display in place.
  if (!made) return false;
  shown_ = std::move(made);
  return true;
}

// The header decides how many bytes are read, so `bits` must hold at least as many as this
// picture's size and bit count call for. Passing false to Invalidate skips erasing the background
// between frames, which would flicker.
void TBitScrollWindow::ShowBits(const std::uint8_t* bits) {
  if (HBITMAP frame = CreateDIBitmap(picture_.Info, bits)) {
    shown_ = std::move(frame);
    Invalidate(false);
  }
}

void TBitScrollWindow::RealizeDisplayPalette() {
  paletteHandle_ = CreatePalette(picture_.Display);
  Invalidate(true);
}

void TBitScrollWindow::DropPaletteHandle() {
  paletteHandle_.reset();
  Invalidate(true);
}

void TBitScrollWindow::Paint(TDC& dc) {
  UpdateCaption();
  if (!shown_) return;
  dc.SelectPalette(paletteHandle_);
  // Tested before the zoom, since the icon is drawn at its own size whatever the zoom step.
  if (IsIconic() && iconBits_) {
    dc.BitBlt(0, 0, iconBits_->Width(), iconBits_->Height(), *iconBits_, 0, 0);
    return;
  }
  if (zoomStep_ == 0) {
    dc.BitBlt(0, 0, PixelWidth(), PixelHeight(), *shown_, 0, 0);
    return;
  }
  // Only the picture pixels in sight are stretched, each over its whole
  // square of screen pixels; the context's origin is the scroll position.
  const TRect client = GetClientRect();
  const long viewX = Scroller->XPos(), viewY = Scroller->YPos();
  const long left = ToPicture(viewX), top = ToPicture(viewY);
  // The end is exclusive and rounded up to a whole picture pixel. At step 2 with a scroll position
  // of 10 and a client width of 100, left is 10 >> 2 = 2 and right is (109 >> 2) + 1 = 28, so view
  // pixels 8 to 111 are drawn and cover the visible 10 to 109.
  const long right = std::min<long>(ToPicture(viewX + client.Width() - 1) + 1, ShownWidth());
  const long bottom = std::min<long>(ToPicture(viewY + client.Height() - 1) + 1, PixelHeight());
  if (right <= left || bottom <= top) return;
  dc.StretchBlt(ToView(left), ToView(top), ToView(right) - ToView(left), ToView(bottom) - ToView(top), *shown_, left,
                top, right - left, bottom - top);
}

std::string TBitScrollWindow::ShownTitle() const {
  if (zoomStep_ == 0) return caption_;
  // 2^step as a percentage: 400%, 50%, 6.25%.
  const double percent = 100.0 * std::ldexp(1.0, zoomStep_);
  std::string text = std::to_string(percent);
  // to_string writes six decimals, so step 2 gives "400.000000". Trimming stops at the point,
  // which keeps the zeros of 400, and the point is then dropped. Step -4 gives "6.250000", which
  // becomes "6.25".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return caption_ + " (" + text + "%)";
}

void TBitScrollWindow::SetZoomStep(int step, TPoint anchor) {
  step = std::clamp(step, kMinZoomStep, kMaxZoomStep);
  // Because the step is limited first, zooming further at either limit ends here without a resize
  // or a repaint.
  if (step == zoomStep_) return;
  // The picture point under the anchor, in picture pixels and the fraction
  // of one, stays under it.
  const double scale = std::ldexp(1.0, zoomStep_), newScale = std::ldexp(1.0, step);
  // Must be worked out before zoomStep_ changes, since the scroll position is still in pixels of
  // the old zoom.
  const double pictureX = (Scroller->XPos() + anchor.X) / scale, pictureY = (Scroller->YPos() + anchor.Y) / scale;
  // A window that showed its whole picture goes on showing the whole of it,
  // as far as the workspace has room; one showing a part keeps its size.
  const bool showedWhole = Scroller->XRange <= 0 && Scroller->YRange <= 0;
  // Stored before the resize, because FittingWidth and FittingHeight measure with the current
  // step.
  zoomStep_ = step;
  if (showedWhole && !IsIconic()) SetOuterSize(FittingWidth(), FittingHeight());
  Scroller->ScrollTo(0, 0);
  AdjustScroller();
  // The clamp relies on the range AdjustScroller has just set for the new zoom. Going from step 0
  // to 1 with a scroll position of 100 and an anchor at 50, the picture point is 150, and the new
  // position is 150 * 2 - 50 = 250, if the range reaches that far.
  Scroller->ScrollTo(std::clamp(std::lround(pictureX * newScale) - anchor.X, 0L, Scroller->XRange),
                     std::clamp(std::lround(pictureY * newScale) - anchor.Y, 0L, Scroller->YRange));
  UpdateCaption();
  Invalidate(true);
}

TPoint TBitScrollWindow::ViewCentre() const {
  const TRect client = GetClientRect();
  return {static_cast<std::int16_t>(client.Width() / 2), static_cast<std::int16_t>(client.Height() / 2)};
}

void TBitScrollWindow::ZoomIn() { SetZoomStep(zoomStep_ + 1, ViewCentre()); }
void TBitScrollWindow::ZoomOut() { SetZoomStep(zoomStep_ - 1, ViewCentre()); }
void TBitScrollWindow::ZoomActualSize() { SetZoomStep(0, ViewCentre()); }

void TBitScrollWindow::WMMouseWheel(TMessage& msg) {
  // A notch is 120; a fine wheel or a touch pad sends less at a time.
  wheelTurn_ += static_cast<int>(msg.WParam);
  // Division truncates toward zero, so both directions behave alike: three turns of 50 make 150,
  // which is one step with 30 left over, and -130 is one step out with -10 left over.
  const int notches = wheelTurn_ / 120;
  if (notches == 0) return;
  wheelTurn_ -= notches * 120;
  SetZoomStep(zoomStep_ + notches, {static_cast<std::int16_t>(msg.X), static_cast<std::int16_t>(msg.Y)});
}

// The result may lie outside the picture, as it is limited only to what a TPoint's 16 bits hold;
// callers must check it against the picture's size.
TPoint TBitScrollWindow::PicturePointAt(int clientX, int clientY) const {
  const long x = ToPicture(Scroller->XPos() + clientX), y = ToPicture(Scroller->YPos() + clientY);
  return {static_cast<std::int16_t>(std::clamp<long>(x, -32768, 32767)),
          static_cast<std::int16_t>(std::clamp<long>(y, -32768, 32767))};
}

// Gives the top left of the pixel's square, so a round trip can move a point. At step 2 with a
// scroll position of 10, client 7 is picture pixel 17 >> 2 = 4, which maps back to 16 - 10 = 6.
TPoint TBitScrollWindow::ClientPointOf(int pictureX, int pictureY) const {
  const long x = ToView(pictureX) - Scroller->XPos(), y = ToView(pictureY) - Scroller->YPos();
  return {static_cast<std::int16_t>(std::clamp<long>(x, -32768, 32767)),
          static_cast<std::int16_t>(std::clamp<long>(y, -32768, 32767))};
}

void TBitScrollWindow::AdjustScroller() {
  // The view stays where it was, as far as the new range lets it: a change
  // made in a scrolled window stays in sight.
  const TRect client = GetClientRect();
  // A picture that fits gets a range of 0, never a negative one, and SetZoomStep takes that to
  // mean the whole picture is in sight. A 640 pixel wide picture at step 1 in a client area 1000
  // wide gets 1280 - 1000 = 280.
  const long xRange = std::max(0L, ToView(ShownWidth()) - client.Width());
  const long yRange = std::max(0L, ToView(PixelHeight()) - client.Height());
  const long x = std::min(Scroller->XPos(), xRange), y = std::min(Scroller->YPos(), yRange);
  Scroller->SetRange(xRange, yRange);
  Scroller->ScrollTo(x, y);
  Invalidate(true);
}

void TBitScrollWindow::ShowPicture() {
  BmpCreate();
  AdjustScroller();
}

void TBitScrollWindow::Refresh() { Invalidate(true); }

void TBitScrollWindow::WMSize(TMessage& msg) {
  const bool minimized = msg.WParam == SIZE_MINIMIZED;
  // The scroll offset must not shift the origin while minimized, because Paint draws the icon at
  // 0, 0.
  Scroller->AutoOrg = !minimized;
  if (!minimized) {
    AdjustScroller();
    return;
  }
  // The icon is shrunk from the whole display bitmap once and then reused for as long as
  // iconValid_ stays set; MakeBlank clears it.
  if (!iconValid_ && shown_) {
    TWaitCursor wait;
    TDC icon(*iconBits_);
    icon.StretchBlt(0, 0, msg.X, msg.Y, *shown_, 0, 0, PixelWidth(), PixelHeight());
    iconValid_ = true;
  }
  if (iconValid_) SetIcon(*iconBits_);
}

// Draws straight onto the window and not through Paint, so the next repaint wipes the chart away.
void TBitScrollWindow::DispPalette() {
  std::unique_ptr<TDC> dc = GetDC();
  // The palette has to be selected before the brushes are made, since PaletteIndex colours refer
  // to entries of the selected palette.
  dc->SelectPalette(paletteHandle_);
  const TRect client = GetClientRect();
  const int cellWidth = client.right / 16, cellHeight = client.bottom / 16;
  dc->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
  for (int i = 0; i < picture_.PaletteSize(); ++i) {
    // Entries fill a grid of 16 by 16 row by row: entry 35 lands in column 3 of row 2.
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

TNewDIBDlg::TNewDIBDlg(TWindowsObject* parent, const std::string& resource, std::uint16_t& cols,
                       std::uint16_t& rows)
    : TCenteredDialog(parent, resource), cols_(cols), rows_(rows) {}

void TNewDIBDlg::SetupWindow() {
  TCenteredDialog::SetupWindow();
  SetItemText(ID_COLS, FormatInt(cols_, 5));
  SetItemText(ID_ROWS, FormatInt(rows_, 5));
}

void TNewDIBDlg::Ok() {
  // An empty field keeps its value; a size no picture can have is refused.
  // Rows are padded to 4 bytes in 16 bits, so 65532 columns is the widest.
  const TBoxNumber<std::int32_t> cols = BoxInteger(*this, ID_COLS, "The number of columns", 1, 65532);
  // A refusal returns without closing the dialog, so the user can correct the entry. Neither size
  // is stored until both fields have passed.
  if (cols.Refused) return;
  const TBoxNumber<std::int32_t> rows = BoxInteger(*this, ID_ROWS, "The number of rows", 1, 65535);
  if (rows.Refused) return;
  // The upper limits given to BoxInteger keep both values within 16 bits, so these casts lose
  // nothing. The references point at the caller's variables, which must outlive the dialog.
  if (cols.Value) cols_ = static_cast<std::uint16_t>(*cols.Value);
  if (rows.Value) rows_ = static_cast<std::uint16_t>(*rows.Value);
  CloseDialog(IDOK);
}
