// The options window: its controls, the checks it starts with, what each
// click chooses for its image window, and its life beside that window.
#include <algorithm>

#include "app_fixture.h"
#include "platform/controls.h"
#include "window/optwin.h"

namespace {

class OptionsTest : public AppTest {
 protected:
  // Runs the Options command on the window and answers the window it opened.
  TOptionWindow* OpenOptions(TBMProcess* w) {
    // Counted first because a test may already have options windows open; the new one is expected
    // at the end of the list.
    const size_t before = w->Popups().size();
    // The checks here are EXPECT, since GoogleTest allows ASSERT only in functions that return
    // nothing.
    EXPECT_TRUE(app->SendCommand(CM_OPTIONS));
    EXPECT_EQ(w->Popups().size(), before + 1);
    return dynamic_cast<TOptionWindow*>(w->Popups().back());
  }
  // Lists the ids in the order of the window's controls, skipping everything that is not a radio
  // button. Expected lists must therefore name the tool before the print scale.
  static std::vector<int> Checked(const TOptionWindow& o) {
    std::vector<int> ids;
    for (const auto& c : o.Controls())
      if (auto* r = dynamic_cast<TRadioButton*>(c.get()); r && r->GetCheck()) ids.push_back(r->Id());
    return ids;
  }
  // The flags follow the order of Rad1 to Rad4, so index i here belongs to button i in the click
  // test. TMouseTool::None gives four times false.
  static std::vector<bool> Tools(const TBitScrollWindow& w) {
    const TMouseTool t = w.Tool();
    return {t == TMouseTool::Zoom, t == TMouseTool::Cutting, t == TMouseTool::Pasting, t == TMouseTool::Windowing};
  }
};

}  // namespace

TEST_F(OptionsTest, TheWindowHoldsTheMouseAndPrintScaleButtonsAndOK) {
  TBMProcess* w = NewImage(40, 30);
  TOptionWindow* o = OpenOptions(w);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Caption(), "Options");
  EXPECT_TRUE(o->Attr.Popup);
  const TRect frame = WindowFrameRect(*o);
  // 100 pixels in from the workspace's corner, which lies below the menu bar.
  EXPECT_GE(frame.left, 100);
  EXPECT_GT(frame.top, 100);
  EXPECT_GE(frame.Width(), 350);  // the "Print scale" box whole
  EXPECT_GE(frame.Height(), 200);

  // The kind selects which type checks run below. For radio buttons, group is the id of the group
  // box they must belong to; for the others it is 0 and is not looked at.
  struct Row { int id; const char* kind; const char* text; int x, y, w, h; int group; };
  // The rows are matched with the controls by index, so a control added or moved in the window
  // must be added or moved here too. The second group box starts at x = 150, where the first ends,
  // and reaches 150 + 200 = 350, the least frame width asked for above.
  const Row rows[] = {
      {101, "group", "Mouse", 0, 0, 150, 135, 0},
      {102, "radio", "Zoom", 10, 20, 85, 24, 101},
      {103, "radio", "Cutting", 10, 45, 85, 24, 101},
      {104, "radio", "Pasting", 10, 70, 85, 24, 101},
      {105, "radio", "Windowing", 10, 95, 120, 24, 101},
      {201, "group", "Print scale", 150, 0, 200, 135, 0},
      {202, "radio", "None", 160, 20, 85, 24, 201},
      {203, "radio", "Screen", 160, 45, 85, 24, 201},
      {204, "radio", "Maximize", 160, 70, 95, 24, 201},
      {106, "button", "OK", 235, 150, 40, 24, 0},
  };
  // Must stop the test on a mismatch, as the loop indexes the controls by row number.
  ASSERT_EQ(o->Controls().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    TControl* c = o->Controls()[i].get();
    SCOPED_TRACE(row.text);
    EXPECT_EQ(c->Id(), row.id);
    // Looking a control up by its id has to lead to the very object in the list.
    EXPECT_EQ(o->ChildWithId(row.id), c);
    EXPECT_EQ(c->GetText(), row.text);
    EXPECT_TRUE(c->IsShown());
    const TRect b = c->Bounds();
    // Comparing the four numbers as one vector makes a failure print the whole position and size.
    EXPECT_EQ(std::vector<int>({b.left, b.top, b.Width(), b.Height()}),
              std::vector<int>({row.x, row.y, row.w, row.h}));
    const std::string kind = row.kind;
    if (kind == "group") {
      EXPECT_NE(dynamic_cast<TGroupBox*>(c), nullptr);
    }
    if (kind == "button") {
      auto* b = dynamic_cast<TButton*>(c);
      ASSERT_NE(b, nullptr);
      EXPECT_FALSE(b->IsDefault);
    }
    if (kind == "radio") {
      auto* r = dynamic_cast<TRadioButton*>(c);
      ASSERT_NE(r, nullptr);
      ASSERT_NE(r->Group(), nullptr);
      EXPECT_EQ(r->Group()->Id(), row.group);
    }
  }
  // An id and a member for an eighth radio button exist, but no control is made for them and the
  // pointer stays null.
  EXPECT_EQ(o->ChildWithId(ID_RAD8), nullptr);
  EXPECT_EQ(o->Rad8, nullptr);
}

TEST_F(OptionsTest, TheChecksShowTheWindowsToolAndPrintScale) {
  TBMProcess* w = NewImage(40, 30);
  EXPECT_EQ(Checked(*OpenOptions(w)), std::vector<int>({ID_RAD4, ID_RAD5}));  // a new window's settings

  struct Case { TMouseTool tool; int printScale; std::vector<int> checked; };
  // Print scale n checks button 4 + n, so 3 checks ID_RAD7. No tool and scale 0 match no button,
  // and the window opens with nothing checked.
  const Case cases[] = {
      {TMouseTool::Zoom, 3, {ID_RAD1, ID_RAD7}},
      {TMouseTool::Cutting, 2, {ID_RAD2, ID_RAD6}},
      {TMouseTool::Pasting, 1, {ID_RAD3, ID_RAD5}},
      {TMouseTool::None, 0, {}},
  };
  // A new options window is opened for each case because the checks are set on opening. The
  // earlier ones stay open meanwhile.
  for (const Case& c : cases) {
    w->SetTool(c.tool);
    w->SetPrintScale(c.printScale);
    EXPECT_EQ(Checked(*OpenOptions(w)), c.checked) << c.printScale;
  }
}

TEST_F(OptionsTest, EachClickGivesTheWindowExactlyOneToolOrItsPrintScale) {
  TBMProcess* w = NewImage(40, 30);
  TOptionWindow* o = OpenOptions(w);
  TRadioButton* const tools[] = {o->Rad1, o->Rad2, o->Rad3, o->Rad4};
  // Moves forwards and backwards through the tools, so each click has to clear a different earlier
  // choice. It ends on Zoom, which the print scale loop below expects to find unchanged.
  for (int i : {0, 2, 1, 3, 0}) {
    tools[i]->Click();
    std::vector<bool> expected(4, false);
    expected[i] = true;
    EXPECT_EQ(Tools(*w), expected) << tools[i]->GetText();
    EXPECT_EQ(w->PrintScale(), 1);
  }
  TRadioButton* const scales[] = {o->Rad5, o->Rad6, o->Rad7};
  // The index is one less than the stored scale: button 2, Maximize, stores 3. The last click
  // leaves Screen, scale 2.
  for (int i : {2, 0, 1}) {
    scales[i]->Click();
    EXPECT_EQ(w->PrintScale(), i + 1) << scales[i]->GetText();
    EXPECT_EQ(Tools(*w), std::vector<bool>({true, false, false, false}));
  }
  // One check remains in each group, so a click in one group does not clear the other.
  EXPECT_EQ(Checked(*o), std::vector<int>({ID_RAD1, ID_RAD6}));
}

TEST_F(OptionsTest, OKClosesOnlyItsOwnWindowAndTheChoicesStay) {
  TBMProcess* w = NewImage(40, 30);
  TOptionWindow* first = OpenOptions(w);
  TOptionWindow* second = OpenOptions(w);
  first->Rad3->Click();
  static_cast<TButton*>(first->ChildWithId(ID_OKBTN))->Click();
  EXPECT_EQ(w->Popups(), std::vector<TWindow*>{second});
  EXPECT_EQ(w->Tool(), TMouseTool::Pasting);
  // The other window still works, though it shows what it was opened with.
  EXPECT_EQ(Checked(*second), std::vector<int>({ID_RAD4, ID_RAD5}));
  second->Rad2->Click();
  EXPECT_EQ(Tools(*w), std::vector<bool>({false, true, false, false}));
  // Commands sent while an options window is open still reach the image window.
  user.Answer("9");
  // The fill takes the queued "9" as its value, and the history entry shows that the command
  // reached the image window and not the popup.
  app->SendCommand(CM_FILLCONST);
  EXPECT_EQ(w->History(), "Fill \r\n");
}

TEST_F(OptionsTest, ClosingTheImageWindowClosesItsOptionsWindows) {
  TBMProcess* w = NewImage(40, 30);
  TBMProcess* other = NewImage(20, 20);
  // Creating the second image made it the active one, and the Options command goes to the active
  // window.
  Frame().Activate(w);
  OpenOptions(w);
  OpenOptions(w);
  ASSERT_EQ(w->Popups().size(), 2u);
  EXPECT_TRUE(other->Popups().empty());
  w->CloseWindow();
  // Closing the image window must end its two popups without touching the other image window.
  ASSERT_EQ(Windows(), std::vector<TWindow*>{other});
  // The other window's commands and options go on as before.
  OpenOptions(other)->Rad1->Click();
  EXPECT_EQ(other->Tool(), TMouseTool::Zoom);
}
