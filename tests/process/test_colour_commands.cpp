// "&Grayscale" and the "&Color separation" commands: pixels through the DIB
// colours, the ramps they install, and the images they refuse.
#include "process_support.h"

namespace {

// Sends the grayscale and colour separation commands to a small image with known colours and
// checks pixels, colour table, display palette and history. Colours builds that image so that each
// pixel of row 0 holds its own column number as an index into the table, and Row0 reads the
// converted levels back in the same order. A command replaces the indices by levels, so tests that
// compare several commands start each from a new window.
std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

class ColourTest : public ProcessTest {
 protected:
  // A 6 x 2 image: row 0 holds values 0..5, whose DIB colours are white,
  // black, red, green, blue and yellow; row 1 holds 250.
  TBMProcess* Colours() {
    TBMProcess* w = NewImage(6, 2);
    // RGBQUAD stores blue, green, red, so {0, 0, 255, 0} is red and {0, 255, 255, 0} is yellow.
    const RGBQUAD colours[] = {{255, 255, 255, 0}, {0, 0, 0, 0},   {0, 0, 255, 0},
                               {0, 255, 0, 0},     {255, 0, 0, 0}, {0, 255, 255, 0}};
    EditPicture(w, [&](TPicture& p) {
      for (int i = 0; i < 6; ++i) p.Info.bmiColors[i] = colours[i];
      // The display palette is built from the table, so it has to be refreshed after the entries
      // change.
      p.DisplayFromTable(p.PaletteSize());
    });
    SetPixels(w, [](int c, int r) { return r == 0 ? c : 250; });
    return w;
  }
  std::vector<int> Row0(TBMProcess* w) {
    std::vector<int> out;
    for (int c = 0; c < 6; ++c) out.push_back(Pixel(w, c, 0));
    return out;
  }
};

}  // namespace

TEST_F(ColourTest, EachCommandGivesItsPlaneOfTheDibColours) {
  struct Case { unsigned id; std::vector<int> row0; const char* history; };
  const Case cases[] = {
      {CM_GRAYSCALE, {255, 0, 76, 150, 28, 226}, "Grayscale \r\n"},
      {CM_REDCOMPONENT, {255, 0, 255, 0, 0, 255}, "RedComponent \r\n"},
      {CM_GREENCOMPONENT, {255, 0, 0, 255, 0, 255}, "GreenComponent \r\n"},
      {CM_BLUECOMPONENT, {255, 0, 0, 0, 255, 0}, "BlueComponent \r\n"},
      {CM_EXTRACTY, {255, 0, 76, 149, 29, 225}, "Y component \r\n"},
      {CM_EXTRACTI, {127, 127, 254, 69, 59, 195}, "I component \r\n"},
      {CM_EXTRACTQ, {127, 127, 172, 16, 193, 61}, "Q component \r\n"},
  };
  for (const Case& c : cases) {
    TBMProcess* w = Colours();
    app->SendCommand(c.id);
    EXPECT_EQ(Row0(w), c.row0) << c.history;
    EXPECT_EQ(w->History(), c.history);
    w->CloseWindow();
  }
}

TEST_F(ColourTest, RampsReplaceTheWholeTableAndTheDisplayFollows) {
  TBMProcess* w = Colours();
  EditPicture(w, [](TPicture& p) { p.Info.bmiColors[7].rgbReserved = 3; });
  app->SendCommand(CM_BRPALETTE);  // a display change the command drops
  app->SendCommand(CM_GREENCOMPONENT);
  // No pixel of row 0 or 1 uses entry 7 or 255; they show that the ramp covers the table and not
  // just the colours in use.
  for (int i : {0, 7, 255}) {
    const RGBQUAD q = w->Picture().Info.bmiColors[i];
    EXPECT_EQ(std::vector<int>({q.rgbRed, q.rgbGreen, q.rgbBlue}), std::vector<int>({0, i, 0})) << i;
    const PALETTEENTRY e = w->Picture().Display.palPalEntry[i];
    EXPECT_EQ(std::vector<int>({e.peRed, e.peGreen, e.peBlue}), std::vector<int>({0, i, 0})) << i;
  }
  // The ramp sets the three colours of an entry and leaves its reserved byte alone.
  EXPECT_EQ(w->Picture().Info.bmiColors[7].rgbReserved, 3);
  // The ramp's green equals the index: running it again changes nothing.
  const auto pixels = Pixels(w);
  app->SendCommand(CM_GREENCOMPONENT);
  EXPECT_EQ(Pixels(w), pixels);

  // Y, I and Q leave the colour table and the display palette alone.
  TBMProcess* yiq = Colours();
  const auto before = yiq->Picture().Display.palPalEntry;
  app->SendCommand(CM_EXTRACTQ);
  EXPECT_EQ(yiq->Picture().Info.bmiColors[2].rgbRed, 255);
  EXPECT_EQ(yiq->Picture().Display.palPalEntry.size(), before.size());
  EXPECT_EQ(yiq->Picture().Display.palPalEntry[2].peRed, 255);
}

TEST_F(ColourTest, OnlyTheProcessingWindowIsConvertedButTheTableIsWhole) {
  TBMProcess* w = Colours();
  w->SetProcessingRect({2, 0, 3, 0});
  app->SendCommand(CM_GRAYSCALE);
  // Only columns 2 and 3 of row 0 are converted, to 76 and 150; the others keep their old indices.
  EXPECT_EQ(Row0(w), std::vector<int>({0, 1, 76, 150, 4, 5}));
  // Pixel 4 still holds index 4, but that entry was blue and is now the grey of level 4, so pixels
  // outside the window change their look though not their value.
  EXPECT_EQ(w->Picture().Info.bmiColors[4].rgbBlue, 4);  // grey now
  EXPECT_EQ(Pixel(w, 0, 1), 250);
}

TEST_F(ColourTest, DeepAndPackedImagesAreRefusedWithAMessage) {
  for (const char* file : {"bmp_magick_24bit_5x3.bmp", "bmp_magick_4bit_5x3.bmp", "bmp_magick_1bit_11x3.bmp"}) {
    user.File(Fixture(file));
    app->SendCommand(CM_MDIFILEOPEN);
    TBMProcess* w = Active();
    const auto pixels = Pixels(w);
    const auto colours = w->Picture().Info.bmiColors.size();
    for (const TColourCommand& row : TBMProcess::ColourCommands()) {
      // Cleared for each command, so one message is expected every time and the text read after
      // the loop is that of the last command.
      app->MessageBoxes.clear();
      app->SendCommand(row.Id);
      ASSERT_EQ(app->MessageBoxes.size(), 1u) << file << " " << row.HistoryName;
      EXPECT_EQ(app->MessageBoxes[0].Caption, "Error");
    }
    const std::string text = app->MessageBoxes[0].Text;
    // Images above 8 bits are told to decompose first; the 4-bit and 1-bit ones are refused
    // because their pixels share bytes.
    if (w->Picture().Info.bmiHeader.biBitCount > 8) EXPECT_EQ(text, "24 bit image, decompose to 3 X 8 bit images first");
    else EXPECT_NE(text.find("each byte holds several pixels"), std::string::npos) << text;
    EXPECT_EQ(Pixels(w), pixels);
    EXPECT_EQ(w->Picture().Info.bmiColors.size(), colours);
    EXPECT_EQ(w->History(), "");
  }
}
