// The mouse tools: arming a drag, the rubber band, Windowing, Zoom, Cutting
// and Pasting through the system clipboard, and the pixel read-out.
#include "app_fixture.h"
#include "platform/clipboard.h"
#include "platform/qtbridge.h"

namespace {

class MouseTest : public AppTest {
 protected:
  static void Send(TWindow* w, unsigned message, int x, int y) {
    TMessage msg{message, 0, x, y};
    w->Dispatch(msg);
  }
  // A double click at the start arms the drag; press, move, release.
  static void Drag(TWindow* w, int x1, int y1, int x2, int y2) {
    Send(w, WM_LBUTTONDBLCLK, x1, y1);
    Send(w, WM_LBUTTONDOWN, x1, y1);
    Send(w, WM_MOUSEMOVE, (x1 + x2) / 2, (y1 + y2) / 2);
    Send(w, WM_MOUSEMOVE, x2, y2);
    Send(w, WM_LBUTTONUP, x2, y2);
  }
  static void UseTool(TBMProcess* w, TMouseTool tool) { w->SetTool(tool); }
};

TEST_F(MouseTest, WindowingSetsTheDraggedRectangleInEitherDirectionAndWithinTheImage) {
  struct Case { int x1, y1, x2, y2; TPixelRect rect; };
  const Case cases[] = {
      {10, 20, 110, 70, {10, 130, 110, 180}},
      {110, 70, 10, 20, {10, 130, 110, 180}},    // made backwards
      {10, 20, 110, 400, {10, 0, 110, 180}},     // released below the image: down to row 0
      {10, 20, 900, 70, {10, 130, 255, 180}},    // right of it: up to the last column
      {50, 20, -30, 70, {0, 130, 50, 180}},      // left of it: from the first column
  };
  TBMProcess* w = NewImage(256, 200);
  for (const Case& c : cases) {
    Drag(w, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(w->ProcessingRect(), c.rect) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    EXPECT_FALSE(w->MouseBusy());
  }
}

TEST_F(MouseTest, APressWithoutADoubleClickStartsNothing) {
  TBMProcess* w = NewImage(256, 200);
  const TPixelRect before = w->ProcessingRect();
  Send(w, WM_LBUTTONDOWN, 10, 20);
  EXPECT_FALSE(w->MouseBusy());
  Send(w, WM_MOUSEMOVE, 100, 70);
  Send(w, WM_LBUTTONUP, 100, 70);
  EXPECT_EQ(w->ProcessingRect(), before);
}

TEST_F(MouseTest, OnAScrolledImageTheSelectionIsWhatTheUserDraggedOver) {
  TBMProcess* w = NewImage(2000, 1500);
  w->SetOuterSize(400, 300);
  w->AdjustScroller();
  w->Scroller->ScrollTo(100, 50);
  ASSERT_EQ(w->ScrollPosition().X, 100);
  ASSERT_EQ(w->ScrollPosition().Y, 50);
  Drag(w, 10, 20, 110, 70);
  EXPECT_EQ(w->ProcessingRect(), TPixelRect(110, 1500 - 120, 210, 1500 - 70));
}

TEST_F(MouseTest, TheRubberBandInvertsThePictureAndLeavesNoTrace) {
  TBMProcess* w = NewImage(64, 64);
  SetPixels(w, [](int, int) { return 200; });
  w->BmpCreate();
  Send(w, WM_LBUTTONDBLCLK, 10, 10);
  Send(w, WM_LBUTTONDOWN, 10, 10);
  Send(w, WM_MOUSEMOVE, 30, 20);
  const QImage& overlay = w->Impl()->overlay;
  ASSERT_FALSE(overlay.isNull());
  EXPECT_EQ(qRed(overlay.pixel(20, 10)), 255 - 200);  // on the band: inverted grey
  EXPECT_EQ(qRed(overlay.pixel(20, 15)), 200);        // inside it: the picture
  Send(w, WM_LBUTTONUP, 30, 20);
  EXPECT_TRUE(w->Impl()->overlay.isNull());
}

TEST_F(MouseTest, ZoomStretchesTheDraggedPixelsOverTheClientArea) {
  TBMProcess* w = NewImage(64, 64);
  // Matrix row 63 is the picture's top row: its left half dark, the rest light.
  SetPixels(w, [](int c, int r) { return r >= 32 && c < 32 ? 10 : 240; });
  w->BmpCreate();
  UseTool(w, TMouseTool::Zoom);
  Drag(w, 1, 1, 17, 17);  // inside the dark quarter
  const QImage& overlay = w->Impl()->overlay;
  ASSERT_FALSE(overlay.isNull());
  const TRect client = w->GetClientRect();
  EXPECT_EQ(qRed(overlay.pixel(client.right - 2, client.bottom - 2)), 10);
  w->Refresh();  // the next repaint shows the image again
  EXPECT_TRUE(w->Impl()->overlay.isNull());
}

TEST_F(MouseTest, ACutInOneWindowPastesIntoAnotherThroughTheClipboard) {
  TBMProcess* source = NewImage(40, 30);
  SetPixels(source, [](int c, int r) { return (7 * c + 11 * r) % 256; });
  source->BmpCreate();
  UseTool(source, TMouseTool::Cutting);
  // Made from bottom right to top left: the dragged pixels all the same.
  Drag(source, 25, 20, 5, 10);
  std::string problem;
  const HBITMAP clip = GetClipboardBitmap(problem);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Width(), 20);
  EXPECT_EQ(clip->Height(), 10);

  TBMProcess* target = NewImage(40, 30);
  UseTool(target, TMouseTool::Pasting);
  Send(target, WM_LBUTTONDOWN, 12, 3);
  // Picture pixel (5 + i, 10 + j) of the source lands at (12 + i, 3 + j):
  // matrix rows count from the bottom of 30.
  MatrixLock a(source->Picture().Pixels), b(target->Picture().Pixels);
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(target->Picture().Pixels.Get(12 + i, 29 - (3 + j)), source->Picture().Pixels.Get(5 + i, 29 - (10 + j)))
          << i << "," << j;
  EXPECT_EQ(target->Picture().Pixels.Get(11, 29 - 3), 0);  // left of the paste: untouched
}

TEST_F(MouseTest, ThePasteOfAForeignPictureTakesTheNearestColours) {
  TBitmap foreign(2, 1);
  foreign.Image().setPixel(0, 0, qRgb(250, 250, 250));
  foreign.Image().setPixel(1, 0, qRgb(3, 3, 3));
  ASSERT_TRUE(SetClipboardBitmap(foreign));
  TBMProcess* w = NewImage(8, 4);
  UseTool(w, TMouseTool::Pasting);
  Send(w, WM_LBUTTONDOWN, 0, 0);
  MatrixLock lock(w->Picture().Pixels);
  EXPECT_EQ(w->Picture().Pixels.Get(0, 3), 250);  // the grey ramp's entry 250
  EXPECT_EQ(w->Picture().Pixels.Get(1, 3), 3);
}

TEST_F(MouseTest, TheRightButtonReadsOutThePixelUnderTheCursor) {
  TBMProcess* w = NewImage(120, 100);
  SetPixels(w, [](int c, int r) { return c == 5 && r == 93 ? 42 : 0; });
  Send(w, WM_RBUTTONDOWN, 5, 7);
  Send(w, WM_MOUSEMOVE, 5, 7);
  EXPECT_EQ(w->Readout(), "  5, 93  42");
  Send(w, WM_RBUTTONUP, 5, 7);
  EXPECT_FALSE(w->MouseBusy());
}

TEST_F(MouseTest, AnyClickStopsALiveDisplay) {
  TBMProcess* w = NewImage(8, 8);
  for (unsigned press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    ASSERT_TRUE(w->StartAnimation(*w));
    ASSERT_TRUE(w->MonitorOn());
    Send(w, press, 1, 1);
    EXPECT_FALSE(w->MonitorOn());
    Send(w, press == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_RBUTTONUP, 1, 1);
  }
}

}  // namespace
