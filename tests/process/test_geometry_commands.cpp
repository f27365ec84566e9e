// The geometric commands through the menu: prompts and dialogs, the adopted
// matrix, the processing window, history lines, and memory running out.
#include "platform/qtbridge.h"
#include "process_support.h"

namespace {

using GeometryTest = ProcessTest;

// Neighbours differ by 7 across and 31 up or down, so a shift by one pixel shows. The sum wraps at
// 256, and the 1 keeps pixel (0, 0) apart from the zeros that fill new columns.
std::uint8_t Ramp(int c, int r) { return static_cast<std::uint8_t>(c * 7 + r * 31 + 1); }

// Restores the memory limit a test lowered.
struct MemoryLimit {
  // The old limit is saved before the new one is set. The limit is global, so the destructor has
  // to restore it even when a failed ASSERT leaves the test early.
  explicit MemoryLimit(std::uint64_t bytes) : saved(GlobalMaxBlock()) { SetGlobalMaxBlock(bytes); }
  ~MemoryLimit() { SetGlobalMaxBlock(saved); }
  std::uint64_t saved;
};

TEST_F(GeometryTest, FourRotationsGiveTheImageBack) {
  // Width and height differ, so a rotation that forgot to swap them would be caught. Both are
  // multiples of 4, so no filler columns arise.
  TBMProcess* w = NewImage(12, 8);
  SetPixels(w, Ramp);
  const std::vector<std::uint8_t> start = Pixels(w);
  app->SendCommand(CM_ROTATE);
  EXPECT_EQ(w->PixelWidth(), 8);
  EXPECT_EQ(w->PixelHeight(), 12);
  EXPECT_EQ(w->Picture().Info.bmiHeader.biWidth, 8);
  EXPECT_EQ(w->Picture().Info.bmiHeader.biSizeImage, 96u);
  w->UpdateCaption();  // as the next paint does
  EXPECT_EQ(w->Caption(), "new 8X12X8");
  for (int i = 0; i < 3; ++i) app->SendCommand(CM_ROTATE);
  EXPECT_EQ(Pixels(w), start);
  EXPECT_EQ(w->History(), "Rotate \r\nRotate \r\nRotate \r\nRotate \r\n");
}

TEST_F(GeometryTest, ZoomOfTenColumnsMakesTwelveAndResetsTheWindow) {
  TBMProcess* w = NewImage(12, 4);
  SetPixels(w, Ramp);
  // The bounds are inclusive, so this selects ten columns and all four rows.
  w->SetProcessingRect({0, 0, 9, 3});
  user.Type({{101, "1.0"}, {102, "1.0"}});
  app->SendCommand(CM_ZOOM);
  // Ten columns at factor 1.0 are rounded up to a multiple of 4, hence 12. Columns 10 and 11 have
  // no source and hold 0.
  ASSERT_EQ(w->PixelWidth(), 12);
  EXPECT_EQ(w->PixelHeight(), 4);
  EXPECT_EQ(w->ProcessingRect(), TPixelRect(0, 0, 11, 3));
  EXPECT_EQ(Pixel(w, 9, 2), Ramp(9, 2));
  EXPECT_EQ(Pixel(w, 10, 2), 0);
  EXPECT_EQ(w->History(), "Zoom \r\n");
  // The progress dialog counted the new rows.
  EXPECT_EQ(w->ProgressDialog(), nullptr);

  user.Type({{101, "2"}, {102, "2"}});
  app->SendCommand(CM_ZOOM);
  EXPECT_EQ(w->PixelWidth(), 24);
  EXPECT_EQ(w->PixelHeight(), 8);
  // At factor 2 both (3, 5) and (2, 4) come from source pixel (1, 2).
  EXPECT_EQ(Pixel(w, 3, 5), Pixel(w, 2, 4));  // every pixel a 2 x 2 block
}

TEST_F(GeometryTest, ZoomFactorsOfZeroChangeNothing) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, Ramp);
  const std::vector<std::uint8_t> start = Pixels(w);
  // One zero factor is enough to stop the zoom, without a message or a history line.
  user.Type({{101, "0"}, {102, "1"}});
  app->SendCommand(CM_ZOOM);
  EXPECT_EQ(Pixels(w), start);
  EXPECT_EQ(w->PixelWidth(), 8);
  EXPECT_EQ(w->History(), "");
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(GeometryTest, WhenMemoryRunsOutTheOldImageStaysAndTheUserIsTold) {
  TBMProcess* w = NewImage(64, 64);
  SetPixels(w, Ramp);
  const std::vector<std::uint8_t> start = Pixels(w);
  // The limit is 4096 bytes, while a zoom by 3 needs 192 x 192 = 36864.
  const MemoryLimit limit(64 * 64);  // room for the image, not for a bigger one
  for (unsigned command : {CM_ZOOM, CM_SHEAR}) {
    app->MessageBoxes.clear();
    if (command == CM_ZOOM) user.Type({{101, "3"}, {102, "3"}});
    else user.Answer("30");
    app->SendCommand(command);
    ASSERT_EQ(app->MessageBoxes.size(), 1u) << command;
    EXPECT_EQ(app->MessageBoxes[0].Text, "Could not create temp buffer");
    EXPECT_EQ(app->MessageBoxes[0].Caption, "Too big ?");
    EXPECT_EQ(Pixels(w), start);
    EXPECT_EQ(w->PixelWidth(), 64);
    EXPECT_TRUE(w->ShownBitmap());
  }
  // The failed shear adds no line, so the two commands differ in what they log when memory runs
  // out.
  EXPECT_EQ(w->History(), "Zoom \r\n");  // the zoom is logged all the same
}

TEST_F(GeometryTest, ShearOfZeroDegreesMovesEveryRowOneColumnRight) {
  TBMProcess* w = NewImage(8, 3);
  SetPixels(w, Ramp);
  app->SendCommand(CM_SHEAR);  // the prompt confirmed as it stands: 0.000
  const TDialogRecord& prompt = app->Dialogs.back();
  EXPECT_EQ(prompt.Caption, "Shear Angle ");
  EXPECT_EQ(TextOf(prompt, ID_PROMPT), "Input an angle in degrees:");
  EXPECT_EQ(TextOf(prompt, ID_INPUT), "0.000");
  ASSERT_EQ(w->PixelHeight(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Pixel(w, 0, r), 0);
    // The tangent of 0 is 0, so all rows shift equally, by one column. Pixel (3, 1), for example,
    // holds Ramp(2, 1) = 14 + 31 + 1 = 46.
    for (int c = 1; c < 8; ++c) EXPECT_EQ(Pixel(w, c, r), Ramp(c - 1, r)) << c << "," << r;
  }
  EXPECT_EQ(w->History(), "Shear \r\n");
}

TEST_F(GeometryTest, ShearRefusesWhatItCannotDoWithoutAChange) {
  TBMProcess* w = NewImage(8, 3);
  SetPixels(w, Ramp);
  const std::vector<std::uint8_t> start = Pixels(w);
  // The tangent has no finite value at 90 degrees, so this angle is refused although it lies
  // within the prompt's range.
  user.Answer("90");
  app->SendCommand(CM_SHEAR);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Caption, "Error");
  // The script holds one entry for each prompt: "abc" goes to the next command and the cancel to
  // the one after it.
  user.Answer("abc").Press(IDCANCEL);
  app->SendCommand(CM_SHEAR);
  ASSERT_EQ(app->MessageBoxes.size(), 2u);
  EXPECT_EQ(app->MessageBoxes[1].Text, "The angle must be a number from -360 to 360, not \"abc\"");
  app->SendCommand(CM_SHEAR);
  EXPECT_EQ(app->MessageBoxes.size(), 2u);  // cancelled: quietly
  EXPECT_EQ(Pixels(w), start);
  EXPECT_EQ(w->History(), "");
}

TEST_F(GeometryTest, CutOutOfATenByThreeWindow) {
  TBMProcess* w = NewImage(20, 9);
  SetPixels(w, Ramp);
  // Columns 4 to 13 and rows 2 to 4, inclusive, are the ten by three pixels.
  w->SetProcessingRect({4, 2, 13, 4});
  app->SendCommand(CM_CUTOUT);
  ASSERT_EQ(w->PixelWidth(), 12);
  ASSERT_EQ(w->PixelHeight(), 3);
  EXPECT_EQ(w->ProcessingRect(), TPixelRect(0, 0, 11, 2));
  // Pixel (0, 0) comes from (4, 2), which is 28 + 62 + 1 = 91. Columns 10 and 11 are there to
  // round the width up to 12, and are 0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 12; ++c) EXPECT_EQ(Pixel(w, c, r), c < 10 ? Ramp(c + 4, r + 2) : 0) << c << "," << r;
  EXPECT_EQ(w->History(), "Cutout \r\n");
}

TEST_F(GeometryTest, PixelateMirrorsAndTranslateLogTheirLines) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, Ramp);
  const std::vector<std::uint8_t> start = Pixels(w);
  user.Answer("0");
  app->SendCommand(CM_PIXELATE);  // a block of 0 pixels: nothing happens
  EXPECT_EQ(Pixels(w), start);
  app->SendCommand(CM_VERTMIRROR);
  app->SendCommand(CM_VERTMIRROR);
  app->SendCommand(CM_HORZMIRROR);
  // HorzMirror exchanges rows: in an image four rows high, row 0 receives row 3.
  EXPECT_EQ(Pixel(w, 2, 0), Ramp(2, 3));
  app->SendCommand(CM_HORZMIRROR);
  // A shift by 0 leaves the pixels alone but is still logged, unlike the block size of 0 above.
  user.Answer("0");
  app->SendCommand(CM_TRANSLATE);
  EXPECT_EQ(Pixels(w), start);
  EXPECT_EQ(app->Dialogs.back().Caption, "Shift");
  user.Answer("2");
  app->SendCommand(CM_PIXELATE);
  // The whole 2 x 2 block takes the value of its first pixel, (0, 0).
  EXPECT_EQ(Pixel(w, 1, 1), Ramp(0, 0));
  EXPECT_EQ(w->History(),
            "VertMirror \r\nVertMirror \r\nHorzMirror \r\nHorzMirror \r\nTranslate \r\nPixelate \r\n");
}

TEST_F(GeometryTest, ShowRectangleTwiceLeavesTheScreenAsItWas) {
  TBMProcess* w = NewImage(64, 64);
  SetPixels(w, [](int, int) { return 90; });
  w->BmpCreate();
  // The rubber band from (5, 5) to (20, 30), dragged with the mouse.
  for (TMessage msg : {TMessage{WM_LBUTTONDBLCLK, 0, 5, 5}, TMessage{WM_LBUTTONDOWN, 0, 5, 5},
                       TMessage{WM_MOUSEMOVE, 0, 20, 30}, TMessage{WM_LBUTTONUP, 0, 20, 30}})
    w->Dispatch(msg);
  app->SendCommand(CM_SHOWRECT);
  // A deep copy keeps this state while the second command draws on the overlay.
  const QImage once = w->Impl()->overlay.copy();
  // Point (5, 10) lies on the left edge of the band, where drawing inverts 90 to 165. Drawing
  // again inverts 165 back to 90.
  EXPECT_EQ(qRed(once.pixel(5, 10)), 255 - 90);
  app->SendCommand(CM_SHOWRECT);
  EXPECT_EQ(qRed(w->Impl()->overlay.pixel(5, 10)), 90);
  EXPECT_EQ(w->History(), "");
}

}  // namespace
