// The grey-level point commands, run through the menu with the scripted user
// on a ramp image that holds every level 0..255 once.
#include <optional>

#include "process_support.h"

namespace {

// Sends the grey-level commands to fresh images and reads the resulting pixels, history and undo
// state. On the ramp image the column equals the starting level, so reading pixel x tells what
// level x was mapped to. The scripted answer has to be queued before the command is sent, because
// the prompt is answered while the command runs. Other tests use larger images and a small
// processing window to check which pixels a command may touch.
struct Mapping {
  int from, to;
};

struct PointCase {
  unsigned command;
  std::optional<std::string> answer;  // nothing: the prompt is cancelled
  std::vector<Mapping> mappings;
  // The expected entry without its line end; the test adds "\r\n" when it compares.
  std::string history;
};

class PointCommandTest : public ProcessTest {
 protected:
  // A 256 x 1 image whose pixel c holds c.
  TBMProcess* Ramp() {
    TBMProcess* w = NewImage(256, 1);
    SetPixels(w, [](int c, int) { return c; });
    return w;
  }
  // Queues either the answer or a press of Cancel, then sends the command that consumes it.
  void Run(const PointCase& c) {
    if (c.answer) user.Answer(*c.answer);
    else user.Press(IDCANCEL);
    app->SendCommand(c.command);
  }
};

}  // namespace

TEST_F(PointCommandTest, EachCommandMapsLevelsAsItsRuleSays) {
  // The levels sit on each rule's edges. Bias adds and stops at 255. Invert turns only levels from
  // the threshold up, so 128 gives 127 while 127 stays. Kodalith keeps the threshold level itself.
  // Bitplane counts from 1 at the lowest bit, and NBits keeps the top bits: with 3, 255 becomes
  // 224. Graymap scales the lower half by answer / 127 and drops the fraction: with 100, level 64
  // gives 50.4, stored as 50.
  const PointCase cases[] = {
      {CM_FILLCONST, "10", {{0, 10}, {255, 10}}, "Fill "},
      {CM_BIAS, "100", {{200, 255}, {10, 110}, {155, 255}, {154, 254}}, "Bias "},
      {CM_CMIN, "50", {{0, 50}, {49, 50}, {50, 50}, {51, 51}}, "Cmin "},
      {CM_CMAX, "50", {{49, 49}, {50, 50}, {51, 50}, {255, 50}}, "Cmax "},
      {CM_INVERT, "128", {{128, 127}, {200, 55}, {127, 127}, {0, 0}}, "Invert "},
      {CM_THRESHOLD, "100", {{99, 0}, {100, 100}, {255, 255}}, "Threshold "},
      {CM_KODALITH, "100", {{100, 100}, {101, 255}, {99, 0}}, "Kodalith "},
      {CM_BITPLANE, "8", {{128, 255}, {255, 255}, {127, 0}, {0, 0}}, "Bitplane "},
      {CM_BITPLANE, "1", {{1, 255}, {201, 255}, {2, 0}, {200, 0}}, "Bitplane "},
      {CM_NBITS, "3", {{255, 224}, {31, 0}, {32, 32}}, "NBits "},
      {CM_NBITS, "8", {{255, 255}, {31, 31}}, "NBits "},
      {CM_NBITS, "1", {{127, 0}, {200, 128}}, "NBits "},
      {CM_GRAYMAP, "127", {{0, 0}, {100, 100}, {127, 127}, {128, 128}, {255, 255}}, "Graymap "},
      {CM_GRAYMAP, "100", {{64, 50}, {127, 99}, {128, 101}, {255, 255}}, "Graymap "},
      {CM_GRAYMAP, "0", {{0, 0}, {127, 0}, {128, 2}, {254, 254}, {255, 255}}, "Graymap "},
      {CM_GRAYMAP, "255", {{1, 2}, {64, 128}, {127, 254}, {128, 255}, {255, 255}}, "Graymap "},
  };
  for (const PointCase& c : cases) {
    TBMProcess* w = Ramp();
    Run(c);
    for (const Mapping& m : c.mappings)
      EXPECT_EQ(Pixel(w, m.from, 0), m.to) << "command " << c.command << " answer "
                                           << c.answer.value_or("cancelled") << " level " << m.from;
    EXPECT_EQ(w->History(), c.history + "\r\n");
    w->CloseWindow();
  }
}

TEST_F(PointCommandTest, ACancelledPromptChangesNoPixelAndLogsNothing) {
  for (const TPointCommand& row : TBMProcess::PointCommands()) {
    // A row without a caption asks nothing, so there is no prompt to cancel.
    if (!row.Caption) continue;
    TBMProcess* w = Ramp();
    // A full copy, so the comparison below covers the colours as well as the pixels.
    const TPicture before = w->Picture();
    const std::uint64_t state = w->UndoSteps().State();
    Run({row.Id, std::nullopt, {}, ""});
    EXPECT_TRUE(w->Picture() == before) << row.Caption;
    EXPECT_EQ(w->History(), "") << row.Caption;
    EXPECT_EQ(w->UndoSteps().State(), state) << row.Caption;  // no undo step either
    w->CloseWindow();
  }
}

TEST_F(PointCommandTest, PromptsAskWithTheirOwnCaptionAndText) {
  struct Prompt { unsigned command; std::string caption, prompt; };
  const Prompt prompts[] = {
      {CM_FILLCONST, "Fill constant", "0 <= x <=255"},   {CM_BIAS, "Bias", "0 <= x <=255"},
      {CM_SCALE, "Scale", "0 <= x <=255"},               {CM_CMIN, "Cmin", "minimum value"},
      {CM_CMAX, "Cmax", "maximum value"},                {CM_INVERT, "Invert", "Threshold 0 <= x <=255"},
      {CM_THRESHOLD, "Threshold", "0 <= x <=255"},       {CM_KODALITH, "Kodalith", "Threshold value"},
      {CM_BITPLANE, "Bitplane slice", "1 <= x <=8"},     {CM_NBITS, "N bits/pixel", "1 <= x <=8"},
      {CM_GRAYMAP, "Map Gray levels", "Output value for input of 127"},
  };
  NewImage(4, 1);
  for (const Prompt& p : prompts) {
    app->SendCommand(p.command);
    // The newest recorded dialog belongs to the command just sent; the size dialog of the new
    // image was recorded before the loop.
    EXPECT_EQ(app->Dialogs.back().Caption, p.caption);
    EXPECT_EQ(TextOf(app->Dialogs.back(), ID_PROMPT), p.prompt);
  }
}

TEST_F(PointCommandTest, LogarithmMapsThroughTheLogTableAndTwiceStaysBelow250) {
  TBMProcess* w = Ramp();
  const std::size_t dialogs = app->Dialogs.size();
  app->SendCommand(CM_LOG);
  EXPECT_EQ(app->Dialogs.size(), dialogs);  // no prompt
  // The values fit 45 * ln(1 + level) with the fraction dropped: level 1 gives 31.2, stored as 31,
  // and 255 gives 249.5, stored as 249.
  for (const Mapping m : {Mapping{0, 0}, {1, 31}, {2, 49}, {127, 218}, {255, 249}})
    EXPECT_EQ(Pixel(w, m.from, 0), m.to) << m.from;
  app->SendCommand(CM_LOG);
  // The second pass starts from 249, and 45 * ln(250) is 248.5, stored as 248.
  EXPECT_EQ(Pixel(w, 255, 0), 248);
  EXPECT_EQ(w->History(), "Logarithm \r\nLogarithm \r\n");
}

TEST_F(PointCommandTest, XpandGrayStretchesBetweenTheDialogsLimits) {
  // Levels between the limits are stretched over 0..255 with the fraction dropped: for 10..20,
  // level 15 gives 5 * 255 / 10 = 127.5, stored as 127. The limits 0 and 255 must change nothing.
  struct Case { std::string low, high; std::vector<Mapping> mappings; };
  const Case cases[] = {
      {"10", "20", {{9, 0}, {10, 0}, {15, 127}, {20, 255}, {21, 255}}},
      {"0", "255", {{0, 0}, {1, 1}, {128, 128}, {254, 254}, {255, 255}}},
      // Equal limits: below the limit 0, from the limit on 255.
      {"50", "50", {{0, 0}, {49, 0}, {50, 255}, {51, 255}, {255, 255}}},
  };
  for (const Case& c : cases) {
    TBMProcess* w = Ramp();
    user.Type({{ID_ED1, c.low}, {ID_ED2, c.high}});
    app->SendCommand(CM_XPANDGRAY);
    for (const Mapping& m : c.mappings)
      EXPECT_EQ(Pixel(w, m.from, 0), m.to) << c.low << ".." << c.high << " level " << m.from;
    EXPECT_EQ(w->History(), "Xpandgray \r\n");
    w->CloseWindow();
  }
}

TEST_F(PointCommandTest, ScaleMarksOnlyTheCentrePixelWhateverTheProcessingWindow) {
  TBMProcess* w = NewImage(256, 255);
  // This window holds a single pixel away from the centre, so a command that obeyed it could not
  // reach the marked one.
  w->SetProcessingRect({3, 4, 3, 4});
  user.Answer("17");
  app->SendCommand(CM_SCALE);
  std::vector<std::uint8_t> expected(256 * 255, 0);
  // Pixels are listed row by row: row 255 / 2 = 127, column 256 / 2 = 128.
  expected[127 * 256 + 128] = 255;
  EXPECT_EQ(Pixels(w), expected);
  EXPECT_EQ(w->History(), "Scale \r\n");
}

TEST_F(PointCommandTest, AOnePixelProcessingWindowChangesOnlyThatPixel) {
  // With the answer 1, each of these changes the tested level 125; Cmin or Threshold would leave
  // it as it is. CM_LOG takes no answer, and as it comes last, no later command picks up the
  // unused one.
  for (unsigned command : {CM_FILLCONST, CM_BIAS, CM_INVERT, CM_KODALITH, CM_NBITS, CM_GRAYMAP, CM_LOG}) {
    TBMProcess* w = NewImage(8, 6);
    SetPixels(w, [](int c, int r) { return 100 + c + 10 * r; });
    std::vector<std::uint8_t> expected = Pixels(w);
    // The corners are inclusive, so equal corners select one pixel, column 5 of row 2, which holds
    // 100 + 5 + 20 = 125.
    w->SetProcessingRect({5, 2, 5, 2});
    user.Answer("1");
    app->SendCommand(command);
    std::vector<std::uint8_t> after = Pixels(w);
    EXPECT_NE(after[2 * 8 + 5], expected[2 * 8 + 5]) << command;
    // Puts the old value back so that one comparison covers all the other pixels.
    after[2 * 8 + 5] = expected[2 * 8 + 5];
    EXPECT_EQ(after, expected) << command;
    w->CloseWindow();
  }
}
