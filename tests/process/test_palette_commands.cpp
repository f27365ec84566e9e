// The "&Pal Modify" menu: display-palette rules, the copies between the
// display palette and the DIB colour table, the colour adjustment window, and
// what the window shows through the palette.
#include <tuple>

#include "platform/qtbridge.h"
#include "process/paladj.h"
#include "process_support.h"

namespace {

// Runs the palette menu commands on open images and compares the display palette, the DIB colour
// table, the pixels and the drawn window before and after. Most rules rewrite only the display
// palette; CM_UPDATEPALETTE copies it into the colour table, and CM_RESTOREPALETTE copies the
// table back, so what a restore yields depends on the last update. The adjustment window takes the
// palette handle away while it is open and adds its three offsets only when its button is pressed.
// Shown and Table read one entry from either side, so a test can tell which copy a command
// touched.
std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

using RGB3 = std::tuple<int, int, int>;
// Reads the display side. The at() call throws for an index past the end, so a palette of 16
// entries cannot be read as if it had 256.
RGB3 Shown(TBMProcess* w, int i) {
  const PALETTEENTRY& e = w->Picture().Display.palPalEntry.at(i);
  return {e.peRed, e.peGreen, e.peBlue};
}
RGB3 Table(TBMProcess* w, int i) {
  const RGBQUAD& q = w->Picture().Info.bmiColors.at(i);
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}
void SetColour(TPicture& picture, int i, int r, int g, int b) {
  // RGBQUAD stores blue first, then green, red and the reserved byte, so the arguments go in
  // reversed.
  picture.Info.bmiColors.at(i) = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(r), 0};
}

class PaletteTest : public ProcessTest {
 protected:
  // A 4 x 2 image whose DIB colours 0..3 are set; the display palette made
  // from them, as loading a file makes it.
  TBMProcess* Coloured() {
    TBMProcess* w = NewImage(4, 2);
    EditPicture(w, [](TPicture& p) {
      // The four colours sit near the ends of the range so that the rules meet their limits: 250
      // overflows when brightened, 5 underflows when dimmed, and 0 and 255 swap under the
      // negative.
      SetColour(p, 0, 250, 100, 0);
      SetColour(p, 1, 5, 10, 11);
      SetColour(p, 2, 200, 50, 50);
      SetColour(p, 3, 0, 128, 255);
      p.DisplayFromTable(p.PaletteSize());
    });
    // Both rows hold their column number, so screen column x shows colour x whichever row is drawn
    // on top.
    SetPixels(w, [](int c, int) { return c; });
    w->BmpCreate();
    return w;
  }
  PalAdjWindow* OpenAdjust(TBMProcess* w) {
    // Counting first proves that the command added one popup, so the last in the list is the new
    // window. The cast gives null if it is of another type.
    const size_t before = w->Popups().size();
    EXPECT_TRUE(app->SendCommand(CM_PALADJUST));
    EXPECT_EQ(w->Popups().size(), before + 1);
    return dynamic_cast<PalAdjWindow*>(w->Popups().back());
  }
};

}  // namespace

TEST_F(PaletteTest, DisplayRulesChangeOnlyTheDisplayPalette) {
  TBMProcess* w = Coloured();
  const auto pixels = Pixels(w);
  std::vector<RGB3> table;
  for (int i = 0; i < 256; ++i) table.push_back(Table(w, i));

  app->SendCommand(CM_BRPALETTE);
  app->SendCommand(CM_BRPALETTE);
  // Each brightening adds 10 to every channel and stops at 255: 250 becomes 255, 100 becomes 120
  // and 0 becomes 20.
  EXPECT_EQ(Shown(w, 0), RGB3(255, 120, 20));
  app->SendCommand(CM_RESTOREPALETTE);
  EXPECT_EQ(Shown(w, 0), RGB3(250, 100, 0));
  app->SendCommand(CM_DMPALETTE);
  // Dimming subtracts 10 and stops at 0, so 5, 10, 11 become 0, 0, 1.
  EXPECT_EQ(Shown(w, 1), RGB3(0, 0, 1));
  app->SendCommand(CM_RESTOREPALETTE);
  app->SendCommand(CM_NEGPALETTE);
  EXPECT_EQ(Shown(w, 3), RGB3(255, 127, 0));
  app->SendCommand(CM_NEGPALETTE);
  // The negative is 255 minus the value, so applying it twice gives back every entry. A clamped
  // rule could not be reversed this way, which is why the steps above use the restore command.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Shown(w, i), Table(w, i)) << i;
  app->SendCommand(CM_RAINBOWPALETTE);
  EXPECT_EQ(Shown(w, 127), RGB3(0, 1, 0));
  EXPECT_EQ(Shown(w, 255), RGB3(0, 1, 0));
  app->SendCommand(CM_GREENPALETTE);
  EXPECT_EQ(Shown(w, 77), RGB3(0, 77, 0));
  app->SendCommand(CM_GRAYPALETTE);
  EXPECT_EQ(Shown(w, 2), RGB3(2, 2, 2));

  for (const PALETTEENTRY& e : w->Picture().Display.palPalEntry) EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE);
  ASSERT_NE(w->PaletteHandle(), nullptr);
  // The handle must carry the newest rule too: the grey ramp puts 2 at entry 2, where the colour
  // table has red 200.
  EXPECT_EQ(w->PaletteHandle()->Entries().palPalEntry[2].peRed, 2);
  EXPECT_EQ(Pixels(w), pixels);
  ASSERT_EQ(w->Picture().Info.bmiColors.size(), table.size());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Table(w, i), table[i]) << i;
  EXPECT_EQ(w->History(), "");
}

TEST_F(PaletteTest, UpdateMakesTheDisplayPalettePermanentAndRestoreUndoesTheRest) {
  TBMProcess* w = Coloured();
  // A nonzero reserved byte shows whether the update overwrites whole table entries or only their
  // three colours.
  EditPicture(w, [](TPicture& p) { p.Info.bmiColors[0].rgbReserved = 9; });
  app->SendCommand(CM_BRPALETTE);
  app->SendCommand(CM_UPDATEPALETTE);
  EXPECT_EQ(Table(w, 0), RGB3(255, 110, 10));
  EXPECT_EQ(w->Picture().Info.bmiColors[0].rgbReserved, 9);  // kept
  app->SendCommand(CM_NEGPALETTE);
  // The restore reads the table, which the update has already changed, so it returns to 110 and 10
  // rather than the first 100 and 0.
  app->SendCommand(CM_RESTOREPALETTE);
  EXPECT_EQ(Shown(w, 0), RGB3(255, 110, 10));  // brightened still, the negative gone
  EXPECT_NE(w->PaletteHandle(), nullptr);
}

TEST_F(PaletteTest, TheWindowShowsThePictureThroughTheDisplayPaletteAtOnce) {
  TBMProcess* w = Coloured();
  // The window is made larger than the 4 x 2 image so that the sampled pixel lies in view.
  w->SetOuterSize(300, 200);
  auto shownAt = [&](int x) {
    const QImage image = w->Impl()->canvas->viewport()->grab().toImage();
    const QRgb c = image.pixel(x, 0);
    return RGB3(qRed(c), qGreen(c), qBlue(c));
  };
  EXPECT_EQ(shownAt(2), RGB3(200, 50, 50));
  // Kept to show that a palette change recolours the drawing while the bitmap behind it stays the
  // same.
  const auto bitmap = w->ShownBitmap();
  app->SendCommand(CM_NEGPALETTE);
  EXPECT_EQ(shownAt(2), RGB3(55, 205, 205));
  app->SendCommand(CM_RESTOREPALETTE);
  EXPECT_EQ(shownAt(2), RGB3(200, 50, 50));
  EXPECT_EQ(w->ShownBitmap(), bitmap);  // the displayed bitmap was not made again
}

TEST_F(PaletteTest, TwentyFourBitAndSixteenColourImagesStayInsideTheirTables) {
  user.File(Fixture("bmp_magick_24bit_5x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* deep = Active();
  ASSERT_TRUE(deep->Picture().Info.bmiColors.empty());
  app->SendCommand(CM_BRPALETTE);  // the grey ramp it is drawn through
  // Entry 0 of the ramp is black, so one brightening gives 10 in each channel.
  EXPECT_EQ(Shown(deep, 0), RGB3(10, 10, 10));
  // With an empty table the update must not create entries, and the restore after it must leave
  // the display palette as it is.
  app->SendCommand(CM_UPDATEPALETTE);
  app->SendCommand(CM_RESTOREPALETTE);
  EXPECT_TRUE(deep->Picture().Info.bmiColors.empty());
  EXPECT_EQ(Shown(deep, 0), RGB3(10, 10, 10));  // nothing to restore from
  EXPECT_TRUE(app->MessageBoxes.empty());

  user.File(Fixture("bmp_magick_4bit_5x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* w = Active();
  ASSERT_EQ(w->Picture().PaletteSize(), 16);
  app->SendCommand(CM_GRAYPALETTE);
  // A ramp rule has to stop at the palette's own 16 entries, and the update must not lengthen the
  // table either.
  ASSERT_EQ(w->Picture().Display.palPalEntry.size(), 16u);
  EXPECT_EQ(Shown(w, 15), RGB3(15, 15, 15));
  app->SendCommand(CM_UPDATEPALETTE);
  EXPECT_EQ(w->Picture().Info.bmiColors.size(), 16u);
  EXPECT_EQ(Table(w, 15), RGB3(15, 15, 15));
}

TEST_F(PaletteTest, TheAdjustWindowHoldsItsControlsAsBuilt) {
  TBMProcess* w = NewImage(4, 2);
  PalAdjWindow* a = OpenAdjust(w);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Caption(), "Palette Adjust");
  EXPECT_TRUE(a->Attr.Popup);
  EXPECT_EQ(w->PaletteHandle(), nullptr);  // drawn without its palette meanwhile
  struct Row { TControl* control; int id; const char* text; int x, y, w, h; };
  const Row rows[] = {
      {a->SBRed, 101, "", 130, 20, 220, 10},         {a->RedStat, 104, "  0", 360, 15, 50, 17},
      {a->RedText, 107, "red change", 10, 15, 120, 25}, {a->SBGreen, 102, "", 130, 45, 220, 10},
      {a->GreenStat, 104, "  0", 360, 40, 40, 17},   {a->GreenText, 108, "green change", 10, 40, 120, 25},
      {a->SBBlue, 103, "", 130, 70, 220, 10},        {a->BlueStat, 104, "  0", 360, 65, 30, 17},
      {a->BlueText, 109, "blue change", 10, 65, 120, 25},
  };
  // The rows follow the order in which the controls were made; the one extra control is the
  // button, checked last.
  ASSERT_EQ(a->Controls().size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(i);
    // Compared by pointer because the three number fields share id 104 and could not be told apart
    // by it.
    EXPECT_EQ(a->Controls()[i].get(), row.control);
    EXPECT_EQ(row.control->Id(), row.id);
    EXPECT_EQ(row.control->GetText(), row.text);
    EXPECT_TRUE(row.control->IsShown());
    const TRect b = row.control->Bounds();
    if (dynamic_cast<TScrollBar*>(row.control)) {
      // As thick as the platform draws a scroll bar, about the same middle.
      EXPECT_EQ(std::vector<int>({b.left, b.Width()}), std::vector<int>({row.x, row.w}));
      EXPECT_GE(b.Height(), row.h);
      // Compares doubled middles to avoid halves: the red bar at y 20 with height 10 gives 50, so
      // top plus bottom may be 49 to 51.
      EXPECT_LE(std::abs((b.top + b.bottom) - (2 * row.y + row.h)), 1);
    } else {
      EXPECT_EQ(std::vector<int>({b.left, b.top, b.Width(), b.Height()}),
                std::vector<int>({row.x, row.y, row.w, row.h}));
    }
  }
  for (TScrollBar* bar : {a->SBRed, a->SBGreen, a->SBBlue}) {
    EXPECT_EQ(bar->RangeLow(), -255);
    EXPECT_EQ(bar->RangeHigh(), 255);
    EXPECT_EQ(bar->GetPosition(), 0);
  }
  auto* set = dynamic_cast<TButton*>(a->Controls().back().get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Id(), ID_OKBTN);
  EXPECT_EQ(set->GetText(), "Set colors");
  EXPECT_FALSE(set->IsDefault);
}

TEST_F(PaletteTest, TheScrollBarsChooseOffsetsThatSetColorsAdds) {
  TBMProcess* w = Coloured();
  PalAdjWindow* a = OpenAdjust(w);
  a->SBRed->DragThumb(100);
  a->SBGreen->DragThumb(-60);
  a->SBBlue->Act(TScrollAction::LineDown);
  // One line down and one page up from 0 end at -9, which fits a line of 1 and a page of 10.
  a->SBBlue->Act(TScrollAction::PageUp);
  EXPECT_EQ(a->RedStat->GetText(), "100");
  EXPECT_EQ(a->GreenStat->GetText(), "-60");
  // The number is padded to three characters, as the initial "  0" is.
  EXPECT_EQ(a->BlueStat->GetText(), " -9");
  EXPECT_EQ(std::vector<int>({a->RedChange, a->GreenChange, a->BlueChange}), std::vector<int>({100, -60, -9}));
  static_cast<TButton*>(a->ChildWithId(ID_OKBTN))->Click();
  EXPECT_TRUE(w->Popups().empty());
  // 200 + 100 stops at 255, 50 - 60 stops at 0, and 50 - 9 is 41.
  EXPECT_EQ(Shown(w, 2), RGB3(255, 0, 41));
  EXPECT_EQ(Shown(w, 3), RGB3(100, 68, 246));
  ASSERT_NE(w->PaletteHandle(), nullptr);
  EXPECT_EQ(Table(w, 2), RGB3(200, 50, 50));  // the DIB colours stay

  // A second adjustment starts from 0 and adds to the first; closing the
  // window without "Set colors" changes nothing but leaves no palette handle.
  a = OpenAdjust(w);
  EXPECT_EQ(a->RedChange, 0);
  // An offset this large would turn every red to 0, so a window that applied it on closing would
  // show at once.
  a->SBRed->DragThumb(-255);
  a->CloseWindow();
  EXPECT_EQ(Shown(w, 2), RGB3(255, 0, 41));
  EXPECT_EQ(w->PaletteHandle(), nullptr);
  app->SendCommand(CM_RESTOREPALETTE);
  EXPECT_EQ(Shown(w, 2), RGB3(200, 50, 50));
  EXPECT_NE(w->PaletteHandle(), nullptr);
}
