// Operations on several windows: picking windows by the list, combining two
// into a third, the palette copy, colour planes, the animation and the full
// screen, driven through the frame's menu with the scripted user.
#include "app_fixture.h"
#include "platform/clipboard.h"
#include "platform/fullscreen.h"

namespace {

class ChildrenTest : public AppTest {
 protected:
  // Picks the list entry at `index` in the next selection dialog.
  void Pick(int index) {
    // Queues an answer for a dialog that opens later, so index is copied into the lambda. Answers
    // are used up in the order in which they were queued.
    user.Dialog([index](TDialog& d) {
      d.SelectListItem(ID_LISTBOX, index);
      d.PressButton(IDOK);
    });
  }
  static std::uint8_t At(TBMProcess* w, int c, int r) {
    MatrixLock lock(w->Picture().Pixels);
    return w->Picture().Pixels.Get(c, r);
  }
};

TEST_F(ChildrenTest, TheListHoldsEveryWindowAndTheOneChosenIsTheOneActedOn) {
  // Twelve windows, the last two with one caption.
  for (int i = 0; i < 10; ++i) NewImage(8 + 4 * i, 4);
  // The ten windows above take list positions 0 to 9, with widths 8 to 44, so first is at 10 and
  // twin at 11.
  TBMProcess* first = NewImage(16, 16);
  TBMProcess* twin = NewImage(16, 16);
  SetPixels(first, [](int, int) { return 10; });
  SetPixels(twin, [](int, int) { return 10; });
  std::vector<std::string> listed;
  // The command opens three dialogs: first input, second input, output. This answer serves the
  // first and copies the list out, the two Picks serve the rest. Twin is added to itself, 10 + 10
  // = 20, while first keeps 10.
  user.Dialog([&listed](TDialog& d) {
    listed = d.ListItems(ID_LISTBOX);
    EXPECT_EQ(d.Caption(), "Active Children");
    EXPECT_EQ(d.GetItemText(ID_CHILDPROMPT), "First input");
    d.SelectListItem(ID_LISTBOX, 11);
    d.PressButton(IDOK);
  });
  Pick(11);
  Pick(11);  // the second of the two "new 16X16X8"
  app->SendCommand(CM_ADDCHILDREN);
  ASSERT_EQ(listed.size(), 12u);
  // Equal captions are told apart by a number after them.
  EXPECT_EQ(listed[10], "new 16X16X8 #1");
  EXPECT_EQ(listed[11], "new 16X16X8 #2");
  EXPECT_EQ(listed[9], "new 44X4X8");
  EXPECT_EQ(At(twin, 3, 3), 20);
  EXPECT_EQ(At(first, 3, 3), 10);
  EXPECT_EQ(twin->History(), "");  // no history for these
}

TEST_F(ChildrenTest, CancellingAnyChoiceChangesNothing) {
  TBMProcess* a = NewImage(8, 8);
  SetPixels(a, [](int, int) { return 7; });
  const size_t windows = Windows().size();
  // Cancels the first, second and third dialog in turn, after answering those before it with
  // window a. Had the subtraction run, 7 - 7 would have left 0.
  for (int cancelAt = 0; cancelAt < 3; ++cancelAt) {
    for (int k = 0; k < cancelAt; ++k) Pick(0);
    user.Press(IDCANCEL);
    app->SendCommand(CM_SUBCHILDREN);
    EXPECT_EQ(At(a, 1, 1), 7) << cancelAt;
  }
  user.Dialog([](TDialog& d) {  // OK with nothing selected
    d.SelectListItem(ID_LISTBOX, -1);
    d.PressButton(IDOK);
  });
  app->SendCommand(CM_DECOMP24);
  EXPECT_EQ(Windows().size(), windows);
}

TEST_F(ChildrenTest, TheActiveWindowIsChosenUnlessAnotherIsPicked) {
  TBMProcess* a = NewImage(8, 8);
  TBMProcess* b = NewImage(8, 8);
  SetPixels(a, [](int, int) { return 3; });
  SetPixels(b, [](int, int) { return 5; });
  // b was made last, so a is activated by hand. The dialogs then open with a's position 0
  // selected, and a becomes 3 + 3 = 6 while b keeps 5.
  Frame().Activate(a);
  std::vector<int> selected;
  for (int k = 0; k < 3; ++k)
    user.Dialog([&selected](TDialog& d) {
      selected.push_back(d.ListSelection(ID_LISTBOX));
      d.PressButton(IDOK);  // Enter
    });
  app->SendCommand(CM_ADDCHILDREN);
  EXPECT_EQ(selected, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(At(a, 1, 1), 6);
  EXPECT_EQ(At(b, 1, 1), 5);
}

TEST_F(ChildrenTest, OneWindowAsBothInputsAndOutputSubtractsToZero) {
  TBMProcess* a = NewImage(8, 8);
  // A different value at each pixel, at most 7 * 9 + 7 = 70, so a byte holds them all.
  SetPixels(a, [](int c, int r) { return c * 9 + r; });
  for (int k = 0; k < 3; ++k) Pick(0);
  app->SendCommand(CM_SUBCHILDREN);
  MatrixLock lock(a->Picture().Pixels);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(a->Picture().Pixels.Get(c, r), 0);
}

TEST_F(ChildrenTest, InputsOfDifferentSizesIntoALargerOutput) {
  TBMProcess* wide = NewImage(100, 50);
  TBMProcess* tall = NewImage(60, 80);
  TBMProcess* out = NewImage(100, 80);
  SetPixels(wide, [](int, int) { return 100; });
  SetPixels(tall, [](int, int) { return 50; });
  // An input counts as 0 beyond its own edge: at column 10, row 60 the first, 50 rows high, gives
  // 0 and the second 50.
  Pick(0);
  Pick(1);
  Pick(2);
  app->SendCommand(CM_ADDCHILDREN);
  EXPECT_EQ(At(out, 10, 10), 150);
  EXPECT_EQ(At(out, 10, 60), 50);   // beyond the first input's rows: a = 0
  EXPECT_EQ(At(out, 80, 10), 100);  // beyond the second's columns: b = 0
  EXPECT_EQ(At(out, 80, 60), 0);
  EXPECT_EQ(out->PixelWidth(), 100);
}

TEST_F(ChildrenTest, ASixteenEntryPaletteCopiesIntoTheFirstSixteenEntries) {
  user.File(std::string(GRAVENTA_FIXTURES) + "/bmp_magick_4bit_5x3.bmp");
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* four = Active();
  ASSERT_EQ(four->Picture().PaletteSize(), 16);
  TBMProcess* eight = NewImage(8, 8);
  // Entry 16 is the first past the small palette; it is copied before the command so that a change
  // to it would show.
  const RGBQUAD untouched = eight->Picture().Info.bmiColors[16];
  Pick(0);
  Pick(1);
  app->SendCommand(CM_COPYPALETTE);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(eight->Picture().Info.bmiColors[i].rgbRed, four->Picture().Info.bmiColors[i].rgbRed) << i;
    EXPECT_EQ(eight->Picture().Display.palPalEntry[i].peBlue, four->Picture().Info.bmiColors[i].rgbBlue) << i;
  }
  EXPECT_EQ(eight->Picture().Info.bmiColors[16].rgbRed, untouched.rgbRed);
}

TEST_F(ChildrenTest, SplittingAndJoiningColourPlanes) {
  user.File(std::string(GRAVENTA_FIXTURES) + "/bmp_magick_24bit_5x3.bmp");
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* source = Active();
  Pick(0);
  app->SendCommand(CM_DECOMP24);
  // The list is in order of creation: the source, then red, green and blue. Its size must be
  // checked before the entries are taken below.
  std::vector<TWindow*> all = Windows();
  ASSERT_EQ(all.size(), 4u);
  auto* red = static_cast<TBMProcess*>(all[1]);
  auto* green = static_cast<TBMProcess*>(all[2]);
  auto* blue = static_cast<TBMProcess*>(all[3]);
  red->UpdateCaption();
  EXPECT_EQ(red->CaptionText(), "red 8X3X8");
  {
    MatrixLock s(source->Picture().Pixels);
    // A 24-bit pixel is stored as blue, green, red, so red of pixel 2 is byte 3 * 2 + 2 = 8, green
    // is byte 7, and blue of pixel 4 is byte 12.
    EXPECT_EQ(At(red, 2, 1), source->Picture().Pixels.Get(3 * 2 + 2, 1));
    EXPECT_EQ(At(green, 2, 1), source->Picture().Pixels.Get(3 * 2 + 1, 1));
    EXPECT_EQ(At(blue, 4, 2), source->Picture().Pixels.Get(3 * 4, 2));
  }
  Pick(1);
  Pick(2);
  Pick(3);
  app->SendCommand(CM_COMB24);
  auto* joined = static_cast<TBMProcess*>(Windows().back());
  joined->UpdateCaption();
  // The caption and the scroll range count pixels, not the row's bytes.
  EXPECT_EQ(joined->CaptionText(), "rgb24bit 8X3X24");
  EXPECT_EQ(joined->ShownWidth(), 8);
  EXPECT_EQ(joined->PixelWidth(), 24);
  EXPECT_EQ(joined->Picture().Info.bmiHeader.biWidth, 8);
  MatrixLock s(source->Picture().Pixels), j(joined->Picture().Pixels);
  // Five pixels of three bytes make 15; the rest of the joined row of 24 is padding and is not
  // compared.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 15; ++c) EXPECT_EQ(joined->Picture().Pixels.Get(c, r), source->Picture().Pixels.Get(c, r)) << c;
}

TEST_F(ChildrenTest, YiqRecombinationOfTheNeutralComponents) {
  TBMProcess* y = NewImage(4, 2);
  TBMProcess* iq = NewImage(4, 2);
  SetPixels(y, [](int, int) { return 128; });
  SetPixels(iq, [](int, int) { return 127; });
  Pick(0);
  Pick(1);
  // One window serves as both the second and the third component.
  Pick(1);
  app->SendCommand(CM_YIQ2RGB);
  auto* colour = static_cast<TBMProcess*>(Windows().back());
  colour->UpdateCaption();
  EXPECT_EQ(colour->CaptionText(), "yiq 4X2X8");
  // (127, 128, 127) on the grey ramp: entry 127 and 128 are equally near
  // in two channels; the nearest is 127.
  EXPECT_EQ(At(colour, 0, 0), 127);
}

TEST_F(ChildrenTest, TheAnimationBlinksUntilAClickAndEndsOnTheDestination) {
  TBMProcess* source = NewImage(8, 8);
  TBMProcess* destination = NewImage(8, 8);
  SetPixels(source, [](int, int) { return 30; });
  SetPixels(destination, [](int, int) { return 220; });
  Pick(0);
  Pick(1);
  app->SendCommand(CM_ANIMATE);
  // AnimationStep is called by hand from here on: the window shows the source's 30, the
  // destination's 220, then 30 again. The pixels are grey, so the low byte of the colour is
  // enough.
  ASSERT_TRUE(source->Animating());
  EXPECT_TRUE(source->MonitorOn());
  EXPECT_EQ((source->ShownBitmap()->Pixel(1, 1) & 0xFF), 30);
  source->AnimationStep();
  EXPECT_EQ((source->ShownBitmap()->Pixel(1, 1) & 0xFF), 220);
  source->AnimationStep();
  EXPECT_EQ((source->ShownBitmap()->Pixel(1, 1) & 0xFF), 30);
  TMessage click{WM_LBUTTONDOWN, 0, 2, 2};
  source->Dispatch(click);
  source->AnimationStep();
  EXPECT_FALSE(source->Animating());
  EXPECT_EQ((source->ShownBitmap()->Pixel(1, 1) & 0xFF), 220);
  {
    MatrixLock lock(source->Picture().Pixels);
    EXPECT_EQ(source->Picture().Pixels.Get(1, 1), 30);  // its pixels never change
  }

  // Until it is next rebuilt the window shows the destination's picture,
  // through activation, a resize and a repaint, and a cut takes those pixels.
  app->MainWindow->Activate(destination);
  app->MainWindow->Activate(source);
  source->SetOuterSize(120, 90);
  source->Refresh();
  source->SetTool(TMouseTool::Cutting);
  for (TMessage m : {TMessage{WM_LBUTTONDBLCLK, 0, 1, 1}, TMessage{WM_LBUTTONDOWN, 0, 1, 1},
                     TMessage{WM_MOUSEMOVE, 0, 5, 5}, TMessage{WM_LBUTTONUP, 0, 5, 5}})
    source->Dispatch(m);
  std::string problem;
  const HBITMAP cut = GetClipboardBitmap(problem);
  ASSERT_TRUE(cut);
  // The picture's own byte here is still 30, so 220 shows that the cut was taken from the shown
  // bitmap.
  EXPECT_EQ((cut->Pixel(1, 1) & 0xFF), 220);
  EXPECT_EQ((source->ShownBitmap()->Pixel(1, 1) & 0xFF), 220);
}

TEST_F(ChildrenTest, ASmallerDestinationIsRefusedAndAClosedOneEndsTheAnimation) {
  TBMProcess* source = NewImage(16, 16);
  TBMProcess* small = NewImage(8, 8);
  TBMProcess* same = NewImage(16, 16);
  // Position 1 is the 8 by 8 window, too small for the 16 by 16 source, and the refusal gives one
  // message box. Position 2, picked afterwards, has the source's size and starts.
  Pick(0);
  Pick(1);
  app->SendCommand(CM_ANIMATE);
  EXPECT_FALSE(source->Animating());
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  Pick(0);
  Pick(2);
  app->SendCommand(CM_ANIMATE);
  ASSERT_TRUE(source->Animating());
  // The destination goes away in mid-animation; the next step has to notice that and stop.
  same->CloseWindow();
  source->AnimationStep();
  EXPECT_FALSE(source->Animating());
  (void)small;
}

TEST_F(ChildrenTest, AWindowBusyWithItsOwnCommandIsNotOffered) {
  TBMProcess* busy = NewImage(8, 8);
  // A value that is not null, so that the nullptr expected below must have come from ChooseWindow;
  // it is not dereferenced.
  TBMProcess* chosen = reinterpret_cast<TBMProcess*>(1);
  // While Fill constant asks for its byte, the window is busy; the frame
  // refuses to pick it.
  user.Dialog([&](TDialog& prompt) {
    // Runs inside the open prompt: this Pick is queued for the selection that ChooseWindow opens
    // on top of it, and the prompt is completed afterwards so that the command can end.
    Pick(0);
    chosen = Frame().ChooseWindow("First input");
    prompt.SetItemText(ID_INPUT, "1");
    prompt.PressButton(IDOK);
  });
  app->SendCommand(CM_FILLCONST);
  EXPECT_EQ(chosen, nullptr);
  ASSERT_FALSE(app->MessageBoxes.empty());
  EXPECT_NE(app->MessageBoxes.back().Text.find("is busy"), std::string::npos);
  (void)busy;
}

TEST_F(ChildrenTest, FullScreenShowsTheImageAndReturns) {
  TBMProcess* w = NewImage(20, 10);
  SetPixels(w, [](int, int) { return 99; });
  app->SendCommand(CM_FULLSCREEN);
  // SendCommand has returned, so the full screen is over and this is the frame it showed last.
  // Width 20 is a multiple of four, so no padding is added.
  const HBITMAP shown = DisplayDibLastFrame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Width(), 20);
  EXPECT_EQ((shown->Pixel(3, 3) & 0xFF), 99);
  EXPECT_FALSE(DisplayDibActive());
}

}  // namespace
