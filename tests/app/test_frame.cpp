// The frame window: its menu, the image count that greys it, New, Open and
// About, driven through the scripted user.
#include <algorithm>
#include <set>

#include "app_fixture.h"
#include "platform/profile.h"
#include "temp_path.h"

namespace {
// Drives the whole application through menu command ids and reads the results back from the frame,
// the image windows and the app's records of dialogs and message boxes. Answers are queued on
// `user` before SendCommand, because the dialog that takes them runs inside that call. Opening and
// closing image windows moves ImageCount, which decides whether the image commands are enabled.
// The set below is the yardstick for that: its ids stay enabled at a count of zero, and the rest
// of the menu is greyed.
const std::set<unsigned> kEnabledWithoutImages{CM_MDIFILENEW, CM_MDIFILEOPEN, CM_EXIT,    CM_CHANGETITLE,
                                               CM_FULLSCREEN, CM_EMBOSS,      CM_DECOMP24, CM_OPTIONS,
                                               CM_COMB24,     CM_ABOUT};

// Every command of the menu, by id.
std::vector<unsigned> MenuCommands(const TMDIFileWindow& frame) {
  // Probes each id from 1 to 24999, so the result is in ascending order and holds no duplicates. A
  // command numbered 25000 or higher would go unnoticed by the tests that use this list.
  std::vector<unsigned> ids;
  for (unsigned id = 1; id < 25000; ++id)
    if (frame.HasMenuItem(id)) ids.push_back(id);
  return ids;
}
}  // namespace

TEST_F(AppTest, MenuBarHasTheThirteenTopItemsInOrder) {
  EXPECT_EQ(Frame().MenuBarTexts(),
            (std::vector<std::string>{"&File", "&Edit", "&View", "BM &Info", "&Grayscale", "&Fullscreen", "BM &Modify", "&Pal Modify",
                                      "&Color separation", "&Options", "&Window", "BM && BM", "&About"}));
  EXPECT_EQ(Frame().Caption(), "Graventa");
  // 105 is the ten commands that need no image plus the 95 greyable ones counted below, so a new
  // menu item changes this number and one of those two lists.
  EXPECT_EQ(MenuCommands(Frame()).size(), 105u);
}

TEST_F(AppTest, WithoutImagesOnlyTheTenFrameCommandsAreEnabled) {
  // Enabled does not mean handled: CM_CHANGETITLE, CM_FULLSCREEN and CM_EMBOSS are enabled here,
  // yet SendCommand returns false for them in a later test.
  for (unsigned id : MenuCommands(Frame()))
    EXPECT_EQ(Frame().IsMenuItemEnabled(id), kEnabledWithoutImages.count(id) > 0) << "command " << id;
}

TEST_F(AppTest, TheGreyedCommandsAreEveryMenuItemButTheTenFrameCommands) {
  const std::vector<unsigned>& greyable = Frame().GreyableMenuItems();
  EXPECT_EQ(greyable.size(), 95u);
  for (unsigned id : MenuCommands(Frame())) {
    const bool listed = std::find(greyable.begin(), greyable.end(), id) != greyable.end();
    // Comparing two booleans with EXPECT_NE is an exclusive or: a menu id must be in exactly one
    // of the two lists. Together with the size of 95, this leaves no room for duplicates or for
    // ids that are not in the menu.
    EXPECT_NE(listed, kEnabledWithoutImages.count(id) > 0) << id;
  }
}

TEST_F(AppTest, NewImageEndToEnd) {
  TBMProcess* w = NewImage(250, 100);
  ASSERT_EQ(Windows().size(), 1u);
  EXPECT_EQ(ImageCount, 1);
  ASSERT_EQ(app->Dialogs.size(), 1u);
  EXPECT_EQ(app->Dialogs[0].Caption, "Untitled Dialog");

  // The width is rounded up to a multiple of four, as bitmap rows are aligned to four bytes: 250
  // becomes 252 at one byte per pixel. The caption, the last column (251, inclusive) and
  // biSizeImage (252 * 100 = 25200) all follow the rounded width.
  EXPECT_EQ(w->PixelWidth(), 252);
  EXPECT_EQ(w->PixelHeight(), 100);
  EXPECT_EQ(w->Picture().Pixels.MaxCols, 252);
  EXPECT_EQ(w->Caption(), "new 252X100X8");
  EXPECT_TRUE(w->ShownBitmap());
  EXPECT_EQ(w->ProcessingRect().LastCol, 251);
  EXPECT_EQ(w->ProcessingRect().LastRow, 99);
  std::uint8_t min, max;
  long double average;
  w->Picture().Pixels.Stats(TPixelRect{0, 0, 251, 99}, min, max, average);
  // The pixels are unsigned, so a maximum of 0 proves that every one of them is 0.
  EXPECT_EQ(max, 0);
  ASSERT_EQ(w->Picture().Display.palPalEntry.size(), 256u);
  EXPECT_EQ(w->Picture().Display.palPalEntry[200].peGreen, 200);
  EXPECT_EQ(w->Picture().Info.bmiHeader.biSizeImage, 25200u);
  for (unsigned id : MenuCommands(Frame())) EXPECT_TRUE(Frame().IsMenuItemEnabled(id)) << id;

  w->CloseWindow();
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(ImageCount, 0);
  EXPECT_FALSE(Frame().IsMenuItemEnabled(CM_FILLCONST));
  EXPECT_TRUE(Frame().IsMenuItemEnabled(CM_MDIFILENEW));
}

TEST_F(AppTest, TwoWindowsThenOneClosedKeepsTheMenuEnabled) {
  TBMProcess* first = NewImage(8, 8);
  TBMProcess* second = NewImage(16, 4);
  ASSERT_EQ(Windows().size(), 2u);
  // One image is still open after this, so the count drops to one and the menu must stay enabled;
  // only closing the last window greys it.
  first->CloseWindow();
  EXPECT_TRUE(Frame().IsMenuItemEnabled(CM_INVERT));
  Frame().CloseChildren();
  (void)second;
  EXPECT_TRUE(Windows().empty());
  EXPECT_FALSE(Frame().IsMenuItemEnabled(CM_INVERT));
}

TEST_F(AppTest, NewImageDialogShowsTheRequestedSizeRightAligned) {
  NewImage(4, 4);
  const TDialogRecord& d = app->Dialogs.at(0);
  // The pairs are control id and text. NewImage typed 4 and 4, but the record holds 256 and 255,
  // so it shows the dialog as it opened. Numbers are padded with blanks to five characters.
  EXPECT_EQ(d.Texts, (std::vector<std::pair<int, std::string>>{{103, "No of columns"}, {101, "  256"},
                                                                {104, "No of rows"},    {102, "  255"},
                                                                {1, "OK"}}));
}

TEST_F(AppTest, NewImageDialogFieldRules) {
  // An empty field keeps the value it showed.
  user.Type({{ID_COLS, ""}, {ID_ROWS, "3"}});
  app->SendCommand(CM_MDIFILENEW);
  // 256 is the default the emptied field had shown, and already a multiple of four, so no rounding
  // hides the result.
  EXPECT_EQ(Active()->PixelWidth(), 256);
  EXPECT_EQ(Active()->PixelHeight(), 3);

  // Cancelling the dialog makes no window.
  const std::size_t windows = Windows().size();
  user.Press(IDCANCEL);
  app->SendCommand(CM_MDIFILENEW);
  EXPECT_EQ(Windows().size(), windows);
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(AppTest, NewImageTooLargeForMemoryOpensWithoutImage) {
  const std::uint64_t saved = GlobalMaxBlock();
  // The limit is 1,048,576 bytes, while 4096 * 4096 pixels of one byte need 16,777,216. It is
  // global, so the saved value goes back right after the one call that needs it, before any check
  // can end the test.
  SetGlobalMaxBlock(1 << 20);
  TBMProcess* w = NewImage(4096, 4096);
  SetGlobalMaxBlock(saved);
  EXPECT_FALSE(w->Picture().Pixels.HasBlock());
  EXPECT_EQ(w->Caption(), "new 4096X4096X8");
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_NE(app->MessageBoxes[0].Text.find("not enough memory"), std::string::npos);
}

TEST_F(AppTest, OpeningAFileThatDoesNotExistGivesABlankImageNamedAfterIt) {
  user.File("/nonexistent/Some Picture.BMP");
  app->SendCommand(CM_MDIFILEOPEN);
  ASSERT_EQ(Windows().size(), 1u);
  // 256 X 255 is the same size the New dialog offers by default. FileName keeps the letters as
  // given, while the caption puts them in lower case.
  EXPECT_EQ(Active()->PixelWidth(), 256);
  EXPECT_EQ(Active()->PixelHeight(), 255);
  EXPECT_EQ(Active()->FileName(), "/nonexistent/Some Picture.BMP");
  // The title shows the name without its folders; the status line the whole path.
  EXPECT_EQ(Active()->Caption(), "some picture.bmp 256X255X8");
  EXPECT_EQ(Frame().ActiveNameShown(), "/nonexistent/Some Picture.BMP");
  EXPECT_TRUE(app->MessageBoxes.empty());

  app->SendCommand(CM_MDIFILEOPEN);  // no answer left: the file dialog is cancelled
  EXPECT_EQ(Windows().size(), 1u);
}

TEST_F(AppTest, CommandsNobodyHandlesAreIgnored) {
  EXPECT_FALSE(app->SendCommand(CM_CHANGETITLE));
  EXPECT_FALSE(app->SendCommand(CM_FULLSCREEN));
  EXPECT_FALSE(app->SendCommand(CM_EMBOSS));
  EXPECT_FALSE(app->SendCommand(CM_EDITCUT));
  NewImage(4, 4);
  EXPECT_FALSE(app->SendCommand(CM_CHANGETITLE));
  // The one dialog is the one NewImage went through, so the ignored commands opened none.
  EXPECT_TRUE(app->Dialogs.size() == 1);
}

TEST_F(AppTest, AboutShowsItsDialog) {
  app->SendCommand(CM_ABOUT);
  ASSERT_EQ(app->Dialogs.size(), 1u);
  EXPECT_EQ(app->Dialogs[0].Caption, "About Graventa");
  EXPECT_EQ(app->Dialogs[0].Result, IDOK);
}

TEST_F(AppTest, MenuTextsFindTheirCommands) {
  EXPECT_EQ(Frame().FindMenuCommand("&Fill constant"), CM_FILLCONST);
  EXPECT_EQ(Frame().FindMenuCommand("Fill constant"), CM_FILLCONST);
  // A slash separates the top menu from the item. The doubled ampersand stands for a literal one,
  // while a single one marks the shortcut letter and may be left out of the search.
  EXPECT_EQ(Frame().FindMenuCommand("BM && BM/Add bitmaps"), CM_ADDCHILDREN);
  EXPECT_EQ(Frame().FindMenuCommand("Bitmap import"), CM_IMPORTFILE);
  // 0 means not found, so it cannot serve as a command id.
  EXPECT_EQ(Frame().FindMenuCommand("No such thing"), 0u);
}

// Every number typed into a dialog is checked against the range its value can
// take before anything is converted; a refusal quotes what was typed, and the
// dialog stays open (so the command runs nothing).
TEST_F(AppTest, NumbersOutsideTheirRangeAreRefusedQuotingWhatWasTyped) {
  struct Case {
    unsigned command;
    std::vector<std::pair<int, std::string>> typed;
    std::string message;
  };
  // The column limit is 65532 because widths round up to a multiple of four: 65533 would become
  // 65536, past 65535. Several inputs would look valid if converted first: 65536 is 0 in 16 bits,
  // and 300 is 44 in a byte.
  const Case cases[] = {
      {CM_MDIFILENEW, {{ID_COLS, "100000"}, {ID_ROWS, "5"}},
       "The number of columns must be a whole number from 1 to 65532, not \"100000\""},
      {CM_MDIFILENEW, {{ID_COLS, "65536"}, {ID_ROWS, "1"}},
       "The number of columns must be a whole number from 1 to 65532, not \"65536\""},
      {CM_MDIFILENEW, {{ID_COLS, "5"}, {ID_ROWS, "-1"}},
       "The number of rows must be a whole number from 1 to 65535, not \"-1\""},
      {CM_MDIFILENEW, {{ID_COLS, "17"}, {ID_ROWS, "abc"}},
       "The number of rows must be a whole number from 1 to 65535, not \"abc\""},
      {CM_MDIFILENEW, {{ID_COLS, "0"}, {ID_ROWS, "8"}},
       "The number of columns must be a whole number from 1 to 65532, not \"0\""},
      {CM_XPANDGRAY, {{ID_ED1, "300"}, {ID_ED2, "20"}},
       "The lowest level must be a whole number from 0 to 255, not \"300\""},
      {CM_XPANDGRAY, {{ID_ED1, "1"}, {ID_ED2, "12345678901"}},
       "The highest level must be a whole number from 0 to 255, not \"12345678901\""},
      {CM_ZOOM, {{ID_ED1, "x"}, {ID_ED2, "1"}}, "The horizontal factor must be a number from 0 to 65535, not \"x\""},
      {CM_ZOOM, {{ID_ED1, "1"}, {ID_ED2, "-2"}}, "The vertical factor must be a number from 0 to 65535, not \"-2\""},
      {CM_FILLCONST, {{101, "65536"}}, "The value must be a whole number from 0 to 255, not \"65536\""},
  };
  TBMProcess* w = NewImage(8, 4);
  const TPicture before = w->Picture();
  const TCommandChoices choices = w->Choices();
  for (const Case& c : cases) {
    const std::size_t windows = Windows().size();
    // Cleared for each case, so that the single message counted below belongs to this command and
    // not to an earlier one.
    app->MessageBoxes.clear();
    user.Type(c.typed);
    app->SendCommand(c.command);
    ASSERT_EQ(app->MessageBoxes.size(), 1u) << c.message;
    EXPECT_EQ(app->MessageBoxes[0].Text, c.message);
    EXPECT_TRUE(app->Dialogs.back().StayedOpen) << c.message;
    EXPECT_EQ(Windows().size(), windows) << c.message;
  }
  EXPECT_TRUE(w->Picture() == before);
  // Some cases pair a valid first field with a bad second one, such as 1 and -2 for the zoom. The
  // stored choices must stay as they were, so the valid half may not be kept on its own.
  EXPECT_EQ(w->Choices().MinLevel, choices.MinLevel);
  EXPECT_EQ(w->Choices().HorzScale, choices.HorzScale);
  EXPECT_EQ(w->History(), "");
}

TEST(FrameStatus, SaysWhatGrabVideoShows) {
  // A profile of its own keeps the test from reading or changing the settings in normal use.
  SetProfilePath(TempPath("frame-camera.ini"));
  for (const auto& [setting, status] : std::vector<std::pair<std::string, std::string>>{
           {"none", "Grab Video: the test picture (the settings choose it)"},
           {"/dev/null", "Grab Video: the test picture (/dev/null is no video device)"}}) {
    // The setting is written before the application is built, and each pass builds a new one, so
    // the status line reflects this pass's setting. /dev/null can be opened but is no camera,
    // which covers the fallback that names its reason.
    ASSERT_TRUE(WriteProfileString("Video", "Camera", setting));
    TMDIFileApp app("MDIFileApp");
    app.Start();
    EXPECT_EQ(static_cast<TMDIWindow&>(*app.MainWindow).StatusText(), status);
  }
  SetProfilePath("");
}
