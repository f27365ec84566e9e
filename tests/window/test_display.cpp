// Image display: what the window shows of its picture and of its palette.
#include <type_traits>

#include <QScrollBar>

#include "app_fixture.h"
#include "platform/qtbridge.h"

namespace {

std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

// Resizes the window until its client area has exactly this size (scroll
// bars come and go with the size).
void SetClientSize(TWindow& w, int width, int height) {
  for (int i = 0; i < 4; ++i) {
    const TRect outer = WindowFrameRect(w), client = w.GetClientRect();
    if (client.Width() == width && client.Height() == height) return;
    w.SetOuterSize(outer.Width() + width - client.Width(), outer.Height() + height - client.Height());
  }
}

// A context from GetDC is released through a TDC pointer; unless that ends
// its painting, the overlay cannot be drawn on twice or destroyed cleanly.
static_assert(std::has_virtual_destructor_v<TDC>);

// What "Display active" drew over the window.
const QImage& Overlay(TWindow& w) { return w.Impl()->overlay; }
bool Drawn(const QImage& overlay, int x, int y) { return qAlpha(overlay.pixel(x, y)) != 0; }
TColorRef Colour(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
TColorRef EntryColour(const TBitScrollWindow& w, int i) {
  const PALETTEENTRY& e = w.Picture().Display.palPalEntry.at(i);
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

}  // namespace

using DisplayTest = AppTest;

TEST_F(DisplayTest, DisplayActiveDrawsOneRowOfCellsForSixteenColours) {
  user.File(Fixture("bmp_magick_4bit_5x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* w = Active();
  ASSERT_EQ(w->Picture().PaletteSize(), 16);
  SetClientSize(*w, 320, 320);
  ASSERT_EQ(w->GetClientRect().Width(), 320);
  app->SendCommand(CM_DISPPALETTE);

  const QImage& overlay = Overlay(*w);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Colour(overlay.pixel(20 * i + 5, 5)), EntryColour(*w, i)) << i;
    EXPECT_EQ(Colour(overlay.pixel(20 * i, 5)), RGB(0, 0, 0)) << i;  // the outline
  }
  EXPECT_FALSE(Drawn(overlay, 5, 25));  // no second row

  w->Refresh();  // the cells stay only until the picture is repainted
  EXPECT_TRUE(Overlay(*w).isNull());
}

TEST_F(DisplayTest, TwoHundredFiftySixCellsOnAClientTwoHundredSixtyPixelsWide) {
  TBMProcess* w = NewImage(256, 255);
  SetClientSize(*w, 260, 160);
  ASSERT_EQ(w->GetClientRect().Width(), 260);
  app->SendCommand(CM_DISPPALETTE);

  // Cells 16 x 10: the last column of cells spans x 240..255, a strip of
  // four pixels is left at the right.
  const QImage& overlay = Overlay(*w);
  EXPECT_EQ(Colour(overlay.pixel(15 * 16 + 3, 15 * 10 + 5)), EntryColour(*w, 255));
  EXPECT_EQ(Colour(overlay.pixel(3, 15 * 10 + 5)), EntryColour(*w, 240));
  EXPECT_EQ(Colour(overlay.pixel(15 * 16 + 3, 5)), EntryColour(*w, 15));
  for (int x : {240, 255}) EXPECT_EQ(Colour(overlay.pixel(x, 5)), RGB(0, 0, 0)) << x;
  for (int x = 256; x < 260; ++x) EXPECT_FALSE(Drawn(overlay, x, 5)) << x;
}

TEST_F(DisplayTest, TheViewKeepsItsPlaceAcrossCommandsAndOtherWindowsAndALineIsATenthOfIt) {
  TBMProcess* big = NewImage(4000, 3000);
  SetClientSize(*big, 300, 200);
  big->AdjustScroller();
  EXPECT_EQ(big->Impl()->canvas->horizontalScrollBar()->singleStep(), 30);
  EXPECT_EQ(big->Impl()->canvas->verticalScrollBar()->singleStep(), 20);
  big->Scroller->ScrollTo(1500, 900);
  user.Answer("9");
  app->SendCommand(CM_FILLCONST);
  EXPECT_EQ(big->Scroller->XPos(), 1500);
  EXPECT_EQ(big->Scroller->YPos(), 900);
  NewImage(64, 64);
  EXPECT_EQ(big->Scroller->XPos(), 1500);
  EXPECT_EQ(big->Scroller->YPos(), 900);
  // A picture that shrinks keeps as much of the place as it still has.
  big->SetProcessingRect({0, 0, 999, 999});
  Frame().Activate(big);
  app->SendCommand(CM_CUTOUT);
  EXPECT_EQ(big->Scroller->XPos(), big->Scroller->XRange);
  EXPECT_EQ(big->Scroller->YPos(), big->Scroller->YRange);
}

TEST_F(DisplayTest, ScrollRangesFollowThePictureAndTheClientArea) {
  TBMProcess* big = NewImage(400, 300);
  SetClientSize(*big, 300, 200);
  big->AdjustScroller();
  ASSERT_EQ(big->GetClientRect().Width(), 300);
  ASSERT_EQ(big->GetClientRect().Height(), 200);
  EXPECT_EQ(big->Scroller->XRange, 100);
  EXPECT_EQ(big->Scroller->YRange, 100);

  // A picture smaller than the client area does not scroll and is drawn at
  // the top left; a 24-bit one in its own colours.
  user.File(Fixture("bmp_magick_24bit_5x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* small = Active();
  SetClientSize(*small, 300, 200);
  small->AdjustScroller();
  EXPECT_LE(small->Scroller->XRange, 0);
  EXPECT_LE(small->Scroller->YRange, 0);
  const QImage shown = small->Impl()->canvas->viewport()->grab().toImage();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Colour(shown.pixel(x, y)), small->ShownBitmap()->Pixel(x, y));
  EXPECT_EQ(Colour(shown.pixel(0, 0)), RGB(0x0A, 0xC8, 0x05));
  EXPECT_EQ(Colour(shown.pixel(4, 2)), RGB(0xAC, 0x90, 0xC1));
}

TEST_F(DisplayTest, TheZoomedViewShowsWholePixelSquaresAndMapsTheMouseExactly) {
  TBMProcess* w = NewImage(400, 300);
  SetPixels(w, [](int c, int r) { return 2 * c + r; });
  SetClientSize(*w, 300, 200);
  ASSERT_EQ(w->GetClientRect().Width(), 300);
  const std::string caption = w->CaptionText();

  // Ctrl+plus twice through the menu's command: four screen pixels a side.
  app->SendCommand(CM_ZOOMIN);
  app->SendCommand(CM_ZOOMIN);
  ASSERT_EQ(w->ZoomStep(), 2);
  EXPECT_EQ(w->Caption(), caption + " (400%)");
  EXPECT_EQ(w->CaptionText(), caption);  // what the window lists and picks by
  EXPECT_EQ(w->Scroller->XRange, 400 * 4 - 300);  // it showed a part: its size stays
  EXPECT_EQ(w->Scroller->YRange, 300 * 4 - 200);

  // Scrolled to view pixel (20, 12): the client's corner is picture (5, 3),
  // and every screen pixel of a picture pixel's square shows it.
  w->Scroller->ScrollTo(20, 12);
  EXPECT_EQ(w->PicturePointAt(0, 0), (TPoint{5, 3}));
  EXPECT_EQ(w->PicturePointAt(3, 3), (TPoint{5, 3}));
  EXPECT_EQ(w->PicturePointAt(4, 4), (TPoint{6, 4}));
  const QImage shown = w->Impl()->canvas->viewport()->grab().toImage();
  for (int y = 0; y < 200; y += 5)
    for (int x = 0; x < 300; x += 3) {
      const TPoint p = w->PicturePointAt(x, y);
      ASSERT_EQ(Colour(shown.pixel(x, y)), w->ShownBitmap()->Pixel(p.X, p.Y)) << x << "," << y;
    }

  // A drag sets the processing window from the pixels under the pointer:
  // client (2, 9) is picture (5, 5), client (30, 41) is picture (12, 13).
  for (TMessage m : {TMessage{WM_LBUTTONDBLCLK, 0, 2, 9}, TMessage{WM_LBUTTONDOWN, 0, 2, 9},
                     TMessage{WM_MOUSEMOVE, 0, 30, 41}}) w->Dispatch(m);
  // The rubber band runs along the outside of the squares.
  EXPECT_TRUE(Drawn(Overlay(*w), 0, 20));
  EXPECT_TRUE(Drawn(Overlay(*w), 35, 20));
  TMessage up{WM_LBUTTONUP, 0, 30, 41};
  w->Dispatch(up);
  EXPECT_EQ(w->ProcessingRect(), (TPixelRect{5, 300 - 13, 12, 300 - 5}));

  // The read-out names the pixel under the pointer: picture (7, 5), its row
  // counted from the bottom.
  TMessage right{WM_RBUTTONDOWN, 0, 9, 9};
  w->Dispatch(right);
  TMessage release{WM_RBUTTONUP, 0, 9, 9};
  w->Dispatch(release);
  EXPECT_EQ(w->Readout().substr(0, 8), "  7,295 ") << w->Readout();
}

TEST_F(DisplayTest, CtrlWheelZoomsAboutThePointerWithinItsLimitsAndCtrlZeroGoesBack) {
  TBMProcess* w = NewImage(400, 300);
  SetClientSize(*w, 300, 200);
  const auto wheel = [&](int turn, int x, int y) {
    TMessage m{WM_MOUSEWHEEL, static_cast<unsigned>(turn), x, y};
    w->Dispatch(m);
  };
  const TPoint under = w->PicturePointAt(70, 50);
  wheel(120, 70, 50);
  EXPECT_EQ(w->ZoomStep(), 1);
  EXPECT_EQ(w->PicturePointAt(70, 50), under);  // the pixel under the pointer stays there
  wheel(60, 70, 50);                             // half a notch of a fine wheel: not yet
  EXPECT_EQ(w->ZoomStep(), 1);
  wheel(60, 70, 50);
  EXPECT_EQ(w->ZoomStep(), 2);
  EXPECT_EQ(w->PicturePointAt(70, 50), under);
  for (int i = 0; i < 10; ++i) wheel(120, 70, 50);
  EXPECT_EQ(w->ZoomStep(), TBitScrollWindow::kMaxZoomStep);
  for (int i = 0; i < 20; ++i) wheel(-120, 70, 50);
  EXPECT_EQ(w->ZoomStep(), TBitScrollWindow::kMinZoomStep);
  EXPECT_EQ(w->Caption(), w->CaptionText() + " (6.25%)");
  EXPECT_EQ(w->Scroller->XRange, 0);  // 25 pixels wide now: no scrolling

  app->SendCommand(CM_ZOOMRESET);
  EXPECT_EQ(w->ZoomStep(), 0);
  EXPECT_EQ(w->Caption(), w->CaptionText());
  EXPECT_LE(w->Scroller->XRange, 0);  // shrunk with its picture, it grows back with it
}

TEST_F(DisplayTest, AWindowShowingItsWholePictureFollowsTheZoomWithinTheWorkspace) {
  TBMProcess* w = NewImage(120, 90);
  const TRect before = WindowFrameRect(*w);
  app->SendCommand(CM_ZOOMIN);
  EXPECT_LE(w->Scroller->XRange, 0);  // grown to show all of 240 x 180
  EXPECT_LE(w->Scroller->YRange, 0);
  EXPECT_GE(w->GetClientRect().Width(), 240);
  for (int i = 0; i < 4; ++i) app->SendCommand(CM_ZOOMIN);
  // 1920 x 1440 is more than the workspace: as large as it allows.
  QWidget* workspace = Frame().Impl()->area->viewport();
  const QPoint corner = workspace->mapToGlobal(QPoint(workspace->width(), workspace->height()));
  EXPECT_LE(WindowFrameRect(*w).right, corner.x());
  EXPECT_LE(WindowFrameRect(*w).bottom, corner.y());
  EXPECT_GT(w->Scroller->XRange, 0);
  app->SendCommand(CM_ZOOMRESET);  // it showed a part: it keeps its size
  EXPECT_GT(WindowFrameRect(*w).Width(), before.Width());
}
