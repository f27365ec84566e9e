// What every processing command shares: the byte prompt, the refusal of
// 24-bit images, the history, and the parameter dialogs.
#include "process_support.h"

// Answers are queued before the commands run and are used up in order: the fill prompt takes "10",
// the inversion prompt "128". The parameters do not appear in the history, where each line is the
// command's name, a space and CR LF.
TEST_F(ProcessTest, FillThenInvertLogsTwoLinesWithoutTheirNumbers) {
  TBMProcess* w = NewImage(8, 4);
  EXPECT_EQ(w->History(), "");
  user.Answer("10").Answer("128");
  app->SendCommand(CM_FILLCONST);
  app->SendCommand(CM_INVERT);
  EXPECT_EQ(w->History(), "Fill \r\nInvert \r\n");
  EXPECT_EQ(Pixel(w, 3, 2), 10);  // below the threshold of the inversion

  // The fill prompt is record 1 and the inversion prompt record 2, because record 0 was taken
  // before the first command ran.
  const TDialogRecord& prompt = app->Dialogs.at(1);
  EXPECT_EQ(prompt.Resource, "32514");
  EXPECT_EQ(prompt.Caption, "Fill constant");
  EXPECT_EQ(TextOf(prompt, ID_PROMPT), "0 <= x <=255");
  EXPECT_EQ(TextOf(prompt, ID_INPUT), "");
  EXPECT_EQ(app->Dialogs.at(2).Caption, "Invert");
  EXPECT_EQ(TextOf(app->Dialogs.at(2), ID_PROMPT), "Threshold 0 <= x <=255");

  app->SendCommand(CM_SHOWHISTORY);
  const TDialogRecord& history = app->Dialogs.back();
  EXPECT_EQ(history.Caption, "Process History");
  EXPECT_EQ(TextOf(history, 101), "Fill \nInvert \n");  // the edit box shows CR LF as a line end
  EXPECT_EQ(w->History(), "Fill \r\nInvert \r\n");  // showing it changes nothing
}

TEST_F(ProcessTest, ACancelledPromptChangesNothingAndLogsNothing) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, [](int, int) { return 77; });
  user.Press(IDCANCEL);
  app->SendCommand(CM_FILLCONST);
  EXPECT_EQ(app->Dialogs.back().Result, IDCANCEL);
  // The 32 entries are the 8 x 4 pixels, so a fill of even one pixel would show.
  EXPECT_EQ(Pixels(w), std::vector<std::uint8_t>(32, 77));
  EXPECT_EQ(w->History(), "");
}

TEST_F(ProcessTest, BytePromptAcceptsOnlyIntegersFrom0To255) {
  // `filled` is the pixel expected afterwards. For a refused text it is 99, the value painted
  // before each case, which shows that the fill did not run.
  struct Case { std::string typed; bool accepted; std::uint8_t filled; };
  // Leading blanks, a plus sign and $ for hexadecimal are accepted, a trailing blank is not. 256
  // and 65536 would both become 0 if cut to 8 or 16 bits, so they prove that the range is checked
  // before the value is narrowed.
  const Case cases[] = {
      {"  12", true, 12}, {"$FF", true, 255}, {"$ff", true, 255}, {"+7", true, 7}, {"0", true, 0},
      {"65536", false, 99}, {"12 ", false, 99},  {"256", false, 99}, {"-1", false, 99}, {"abc", false, 99},
      {"", false, 99},
  };
  TBMProcess* w = NewImage(4, 1);
  for (const Case& c : cases) {
    SetPixels(w, [](int, int) { return 99; });
    user.Answer(c.typed);
    app->SendCommand(CM_FILLCONST);
    const TDialogRecord& d = app->Dialogs.back();
    // A refused value leaves the prompt open, and with no further answer queued it ends as
    // IDCANCEL. That is why the two expectations go together.
    EXPECT_EQ(d.StayedOpen, !c.accepted) << '"' << c.typed << '"';
    EXPECT_EQ(d.Result, c.accepted ? IDOK : IDCANCEL) << '"' << c.typed << '"';
    EXPECT_EQ(Pixel(w, 0, 0), c.filled) << '"' << c.typed << '"';
    if (!c.accepted) {
      EXPECT_EQ(app->MessageBoxes.back().Text,
                "The value must be a whole number from 0 to 255, not \"" + c.typed + "\"");
    }
  }
}

TEST_F(ProcessTest, ImagesOfMoreThan8BitsAreRefusedBeforeAnything) {
  const unsigned commands[] = {CM_FILLCONST, CM_BIAS,     CM_SCALE,    CM_CMIN,     CM_CMAX,   CM_INVERT,
                               CM_THRESHOLD, CM_KODALITH, CM_BITPLANE, CM_NBITS,    CM_XPANDGRAY,
                               CM_GRAYMAP,   CM_LOG,      CM_STRHIST,  CM_HISTEQUAL, CM_HISTLOCAL, CM_HISTO};
  TBMProcess* w = NewImage(8, 4);
  // The values run from 0 to 31 without a repeat, so the comparison at the end notices a moved
  // byte as well as a changed one.
  SetPixels(w, [](int c, int r) { return c + 8 * r; });
  const std::vector<std::uint8_t> before = Pixels(w);
  // Two 24-bit pixels a row: the header describes the bytes there are.
  EditPicture(w, [](TPicture& p) {
    // Two pixels of 3 bytes take 6 bytes, which DIB rows pad to 8, the same row length as the
    // eight 8-bit pixels before. The pixel block therefore still fits its header.
    p.Info.bmiHeader.biBitCount = 24;
    p.Info.bmiHeader.biWidth = 2;
  });
  // Counted after the image exists, so dialogs from its creation do not matter. No answers are
  // queued because the refusal has to come before a prompt.
  const size_t dialogs = app->Dialogs.size();
  for (unsigned id : commands) {
    app->MessageBoxes.clear();
    app->SendCommand(id);
    ASSERT_EQ(app->MessageBoxes.size(), 1u) << id;
    EXPECT_EQ(app->MessageBoxes[0].Text, "24 bit image, decompose to 3 X 8 bit images first");
    EXPECT_EQ(app->MessageBoxes[0].Caption, "Error");
    EXPECT_EQ(app->MessageBoxes[0].Style, MB_OK | MB_ICONEXCLAMATION);
  }
  EXPECT_EQ(app->Dialogs.size(), dialogs);  // no prompt was shown
  EXPECT_EQ(w->History(), "");
  EXPECT_EQ(Pixels(w), before);
}

TEST_F(ProcessTest, AWindowWithoutPixelsIsRefusedQuietly) {
  TBMProcess* w = NewImageWithoutPixels();
  ASSERT_FALSE(w->Picture().Pixels.HasBlock());
  // Messages from creating the window are dropped here, so the final check counts those of the
  // commands alone. Unlike the 24-bit case, this refusal shows no message box.
  app->MessageBoxes.clear();
  const size_t dialogs = app->Dialogs.size();
  for (unsigned id : {CM_FILLCONST, CM_LOG, CM_XPANDGRAY, CM_HISTEQUAL, CM_HISTLOCAL, CM_HISTO, CM_SHOWSTAT})
    app->SendCommand(id);
  EXPECT_TRUE(app->MessageBoxes.empty());
  EXPECT_EQ(app->Dialogs.size(), dialogs);
  EXPECT_EQ(w->History(), "");
}

TEST_F(ProcessTest, TheHistoryHasNoLengthLimit) {
  TBMProcess* w = NewImage(4, 1);
  std::string expected;
  for (int i = 0; i < 150; ++i) {
    user.Answer("1");
    // Even passes run Kodalith and odd ones Threshold, so the log also has to keep the order of
    // alternating entries.
    app->SendCommand(i % 2 ? CM_THRESHOLD : CM_KODALITH);
    expected += i % 2 ? "Threshold \r\n" : "Kodalith \r\n";
  }
  // 75 lines of 12 characters and 75 of 11 make 1725, well past 1024.
  EXPECT_GT(expected.size(), 1024u);
  EXPECT_EQ(w->History(), expected);
  app->SendCommand(CM_SHOWHISTORY);
  // The edit box shows each of the 150 CR LF pairs as one character, so 1725 becomes 1575. The
  // bound is lower than the history's own length for that reason.
  EXPECT_GT(TextOf(app->Dialogs.back(), 101).size(), 1500u);
}

// ---------------------------------------------------------------------------
// Parameter dialogs.

TEST_F(ProcessTest, ExpandDialogShowsAndStoresTheLevels) {
  TBMProcess* w = NewImage(4, 1);
  // The first level has leading blanks and the second is hexadecimal, $14 being 20, so both boxes
  // follow the number syntax of the byte prompt.
  user.Type({{ID_ED1, "  10"}, {ID_ED2, "$14"}});
  app->SendCommand(CM_XPANDGRAY);
  const TDialogRecord& first = app->Dialogs.back();
  EXPECT_EQ(first.Caption, "Expand Gray Levels");
  // The record holds the texts as the dialog opened, before the typing: the initial levels 0 and
  // 255, right-aligned in five characters.
  EXPECT_EQ(TextOf(first, ID_ED1), "    0");
  EXPECT_EQ(TextOf(first, ID_ED2), "  255");
  EXPECT_EQ(w->Choices().MinLevel, 10);
  EXPECT_EQ(w->Choices().MaxLevel, 20);

  // The levels are remembered, and an empty box keeps its level.
  user.Type({{ID_ED1, ""}, {ID_ED2, "30"}});
  app->SendCommand(CM_XPANDGRAY);
  EXPECT_EQ(TextOf(app->Dialogs.back(), ID_ED1), "   10");
  EXPECT_EQ(w->Choices().MinLevel, 10);
  EXPECT_EQ(w->Choices().MaxLevel, 30);
  EXPECT_EQ(w->History(), "Xpandgray \r\nXpandgray \r\n");
}

TEST_F(ProcessTest, ZoomDialogShowsAndStoresTheFactors) {
  TBMProcess* w = NewImage(4, 1);
  // A scripted function is used here because the check box has to be set as well as the texts. The
  // empty second box leaves its factor at 1.0.
  user.Dialog([](TDialog& d) {
    d.SetItemText(ID_ED1, "2.5");
    d.SetItemText(ID_ED2, "");
    d.CheckButton(ID_CHKBOX1, true);
    d.PressButton(IDOK);
  });
  app->SendCommand(CM_ZOOM);
  const TDialogRecord& d = app->Dialogs.back();
  EXPECT_EQ(d.Caption, "Zoom");
  EXPECT_EQ(TextOf(d, ID_ED1), " 1.00");
  EXPECT_EQ(TextOf(d, ID_ED2), " 1.00");
  // The box was ticked by the script, yet the record shows none, since it keeps the state at
  // opening. The tick appears in the record of the next run.
  EXPECT_TRUE(d.Checked.empty());
  // 2.5 and 0.125 are exact in binary, so comparing with == is sound; a factor such as 0.1 could
  // differ in its last bits.
  EXPECT_EQ(w->Choices().HorzScale, 2.5L);
  EXPECT_EQ(w->Choices().VertScale, 1.0L);
  EXPECT_TRUE(w->Choices().Interpolate);

  user.Type({{ID_ED1, "0"}, {ID_ED2, "0.125"}});
  app->SendCommand(CM_ZOOM);
  EXPECT_EQ(TextOf(app->Dialogs.back(), ID_ED1), " 2.50");
  EXPECT_EQ(app->Dialogs.back().Checked, std::vector<int>{ID_CHKBOX1});
  // The dialog stores a factor of zero without complaint, so code that uses the factors has to
  // cope with it.
  EXPECT_EQ(w->Choices().HorzScale, 0.0L);
  EXPECT_EQ(w->Choices().VertScale, 0.125L);
}

TEST_F(ProcessTest, RadioDialogsStoreTheChosenButtonsNumber) {
  TBMProcess* w = NewImage(4, 1);
  struct Case {
    unsigned command;
    // A pointer to member lets one loop read a different field of the choices for each command.
    std::int16_t TCommandChoices::*field;
    std::string caption;
    // The order matters: the stored number is the position in this list plus one, not the control
    // id. For Emboss, button 202 is the fifth and stores 5.
    std::vector<int> buttons;
  };
  const Case cases[] = {
      {CM_HIGHPASS, &TCommandChoices::HighPass, "High Pass Filter", {102, 103, 104}},
      {CM_LOWPASS, &TCommandChoices::LowPass, "Low Pass Filter", {102, 103, 104}},
      {CM_DIP, &TCommandChoices::Dip, "Dip", {102, 103, 104}},
      {CM_EMBOSS, &TCommandChoices::Emboss, "Emboss-light from direction", {102, 103, 104, 105, 202, 203, 204, 205}},
  };
  for (const Case& c : cases) {
    // Reads the field anew at each call, so it sees what the latest dialog stored.
    const auto choice = [&] { return w->Choices().*c.field; };
    EXPECT_EQ(choice(), 0) << c.caption;
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      user.Dialog([id = c.buttons[i]](TDialog& d) {
        d.CheckButton(id, true);
        d.PressButton(IDOK);
      });
      app->SendCommand(c.command);
      EXPECT_EQ(app->Dialogs.back().Caption, c.caption);
      EXPECT_TRUE(app->Dialogs.back().Checked.empty()) << "no previous choice is shown";
      EXPECT_EQ(choice(), static_cast<std::int16_t>(i + 1)) << c.caption;
    }
    // OK with nothing chosen, and Esc with a choice, keep the field.
    user.Press(IDOK);
    app->SendCommand(c.command);
    user.Dialog([id = c.buttons[0]](TDialog& d) {
      d.CheckButton(id, true);
      d.PressButton(IDCANCEL);
    });
    app->SendCommand(c.command);
    // The last pass of the loop left the highest number, 3 or 8. The cancelled dialog ticked the
    // first button, so a leaked choice would show up as 1.
    EXPECT_EQ(choice(), static_cast<std::int16_t>(c.buttons.size())) << c.caption;
  }
}

TEST_F(ProcessTest, BytePromptIsCentredOverItsWindowOrOverTheScreen) {
  struct Case { int width, height; bool overWindow; };
  for (const Case& c : {Case{600, 400, true}, Case{60, 30, false}}) {
    TBMProcess* w = NewImage(8, 8);
    w->SetOuterSize(c.width, c.height);
    // The frame is measured after the resize, since the expected position depends on the new size.
    TRect prompt{}, parent = WindowFrameRect(*w);
    user.Dialog([&prompt](TDialog& d) {
      // The position has to be read from inside the script, while the dialog is still open.
      prompt = d.WindowRect();
      d.PressButton(IDCANCEL);
    });
    app->SendCommand(CM_FILLCONST);
    // A 60 x 30 window is too small for the prompt, which is then centred on the screen instead.
    const TRect around = c.overWindow ? parent : ScreenRect();
    // Each half is rounded down on its own. For widths 600 and 201 that gives 300 - 100 = 200,
    // whereas (600 - 201) / 2 would give 199.
    EXPECT_EQ(prompt.left, around.left + around.Width() / 2 - prompt.Width() / 2) << c.width;
    EXPECT_EQ(prompt.top, around.top + around.Height() / 2 - prompt.Height() / 2) << c.width;
    w->CloseWindow();
  }
}

// Every row of the point-command table runs the same sequence: its menu item,
// its own prompt (or none), only the processing window changed, its history line.
TEST_F(ProcessTest, EveryPointCommandRowIsWiredTheSameWay) {
  // The loop reads the table itself, so a row added there is tested without a change here.
  for (const TPointCommand& row : TBMProcess::PointCommands()) {
    SCOPED_TRACE(row.HistoryName);
    EXPECT_TRUE(Frame().HasMenuItem(row.Id));
    TBMProcess* w = NewImage(8, 6);
    // Inside the window the values run from 49 at (1, 1) to 221 at (6, 4), so the answer 100 has
    // pixels on both sides of it.
    SetPixels(w, [](int c, int r) { return 17 * c + 29 * r + 3; });
    // The image centre (4, 3), which Scale marks, lies inside the window too.
    const TPixelRect window{1, 1, 6, 4};
    w->SetProcessingRect(window);
    const std::vector<std::uint8_t> before = Pixels(w);
    const size_t dialogs = app->Dialogs.size();
    // A null caption means a command without a prompt. An answer queued for it would stay waiting
    // and go to the prompt of a later row.
    if (row.Caption) user.Answer("100");
    app->SendCommand(row.Id);

    if (row.Caption) {
      ASSERT_EQ(app->Dialogs.size(), dialogs + 1);
      EXPECT_EQ(app->Dialogs.back().Caption, row.Caption);
      EXPECT_EQ(TextOf(app->Dialogs.back(), ID_PROMPT), row.Prompt);
    } else {
      EXPECT_EQ(app->Dialogs.size(), dialogs);
    }
    const std::vector<std::uint8_t> after = Pixels(w);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 8; ++c) {
        // Both ends of the rectangle are inclusive: columns 1 to 6 and rows 1 to 4, 24 of the 48
        // pixels.
        const bool inside = c >= window.FirstCol && c <= window.LastCol && r >= window.FirstRow && r <= window.LastRow;
        if (!inside) { EXPECT_EQ(after[r * 8 + c], before[r * 8 + c]) << "(" << c << ", " << r << ")"; }
      }
    // As the pixels outside are already known to be unchanged, this difference must lie inside the
    // window.
    EXPECT_NE(after, before);
    // The table's names carry the trailing space themselves; just the line end is added.
    EXPECT_EQ(w->History(), std::string(row.HistoryName) + "\r\n");
    w->CloseWindow();
  }
}
