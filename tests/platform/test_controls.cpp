// Controls made in code on a window: where they appear, what a click or a
// drag tells the parent window, radio groups, and popups that close with
// their owner or from their own button.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"

namespace {

// Builds small windows with radio buttons, a scroll bar and a close button, works them by click,
// drag or direct call, and compares what the window heard. Panel makes its controls in its
// constructor; its response table appends an id and a value to a list, and its destructor counts
// itself. ControlTest owns the application, the list and the counter and passes references to them
// through Make, so the panels that use them have to be gone before the fixture is.
class BareApp : public TApplication {
 public:
  BareApp() : TApplication("ControlTest") {}
  void InitMainWindow() override {}
};

using Heard = std::vector<std::pair<unsigned, int>>;  // id, value

class Panel : public TWindow {
 public:
  Panel(TWindowsObject* parent, Heard& heard, int& destroyed)
      : TWindow(parent, "Panel"), heard_(heard), destroyed_(destroyed) {
    Attr.Popup = true;
    Attr.W = 300;
    Attr.H = 200;
    // A group box is made before its radio buttons because they take its pointer.
    GroupA = new TGroupBox(this, 10, "A", 0, 0, 140, 100);
    A1 = new TRadioButton(this, 11, "a1", 10, 20, 80, 24, GroupA);
    A2 = new TRadioButton(this, 12, "a2", 10, 45, 80, 24, GroupA);
    GroupB = new TGroupBox(this, 20, "B", 150, 0, 140, 100);
    B1 = new TRadioButton(this, 21, "b1", 160, 20, 80, 24, GroupB);
    B2 = new TRadioButton(this, 22, "b2", 160, 45, 80, 24, GroupB);
    Loose1 = new TRadioButton(this, 31, "l1", 10, 110, 60, 24, nullptr);
    Loose2 = new TRadioButton(this, 32, "l2", 80, 110, 60, 24, nullptr);
    Bar = new TScrollBar(this, 40, 10, 140, 200, 10, true);
    Number = new TStatic(this, 50, "   ", 220, 135, 40, 17);
    Close = new TButton(this, 60, "Close", 230, 165, 60, 24, false);
  }
  ~Panel() override { ++destroyed_; }

  static const TResponseTable& Responses() {
    // The recorded value is what arrives in X: the clicked button's id from a group box, the new
    // position from the scroll bar, 0 from a loose radio button.
    auto hear = [](unsigned id) {
      return TResponseEntry{WM_COMMAND, id, [id](TWindowsObject& o, TMessage& m) {
                              static_cast<Panel&>(o).heard_.emplace_back(id, m.X);
                            }};
    };
    // Radio buttons 11, 12, 21 and 22 have no entry, so their clicks can be recorded only under
    // the group ids 10 and 20.
    static const TResponseTable table{&TWindow::Responses(), {
        hear(10), hear(20), hear(31), hear(32), hear(40),
        TResponseEntry{WM_COMMAND, 60, [](TWindowsObject& o, TMessage&) {
                         auto& panel = static_cast<Panel&>(o);
                         panel.heard_.emplace_back(60, 0);
                         // The clicked button belongs to the panel that closes here. Destruction
                         // has to wait for the handler to return, or the next entry would read Bar
                         // from freed memory.
                         panel.CloseWindow();
                         // Still whole until the handler ends.
                         panel.heard_.emplace_back(60, panel.Bar->GetPosition());
                       }},
    }};
    return table;
  }
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  TGroupBox *GroupA, *GroupB;
  TRadioButton *A1, *A2, *B1, *B2, *Loose1, *Loose2;
  TScrollBar* Bar;
  TStatic* Number;
  TButton* Close;

 private:
  Heard& heard_;
  int& destroyed_;
};

// The ids come in the order of Controls(), and the expected lists depend on that order.
std::vector<int> CheckedIds(const TWindow& w) {
  std::vector<int> ids;
  for (const auto& c : w.Controls())
    if (auto* r = dynamic_cast<TRadioButton*>(c.get()); r && r->GetCheck()) ids.push_back(r->Id());
  return ids;
}

class ControlTest : public ::testing::Test {
 protected:
  Panel* Make(TWindowsObject* parent = nullptr) {
    return static_cast<Panel*>(app.MakeWindow(new Panel(parent, heard, destroyed)));
  }
  BareApp app;
  Heard heard;
  int destroyed = 0;
};

}  // namespace

TEST_F(ControlTest, ControlsAppearWherePlacedAndAreFoundById) {
  Panel* p = Make();
  ASSERT_NE(p, nullptr);
  for (const auto& c : p->Controls()) EXPECT_TRUE(c->IsShown()) << c->Id();
  const TRect bar = p->Bar->Bounds();
  // A scroll bar placed 10 high is as thick as the platform draws one, about
  // the same middle.
  EXPECT_EQ(std::vector<int>({bar.left, bar.Width()}), std::vector<int>({10, 200}));
  EXPECT_GE(bar.Height(), 10);
  // Placed at 140 and 10 high, the bar has edges that add up to 290. An odd thickness cannot be
  // centred exactly: 17 pixels give 136 + 153 = 289 or 137 + 154 = 291, hence the tolerance of
  // one.
  EXPECT_LE(std::abs((bar.top + bar.bottom) - (140 + 150)), 1);
  const TRect b2 = p->ChildWithId(22)->Bounds();
  EXPECT_EQ(std::vector<int>({b2.left, b2.top, b2.Width(), b2.Height()}), std::vector<int>({160, 45, 80, 24}));
  EXPECT_EQ(p->ChildWithId(60), p->Close);
  EXPECT_EQ(p->ChildWithId(99), nullptr);
  p->Number->SetText("-255");
  EXPECT_EQ(p->Number->GetText(), "-255");
  EXPECT_EQ(p->GroupB->GetText(), "B");
  delete p;
}

TEST_F(ControlTest, AClickChecksItsButtonUnchecksOnlyItsGroupAndTellsTheGroupId) {
  Panel* p = Make();
  p->A1->Check();
  p->B1->Check();
  p->Loose1->Check();
  EXPECT_TRUE(heard.empty());  // checking in code tells nobody
  EXPECT_EQ(CheckedIds(*p), std::vector<int>({11, 21, 31}));

  p->A2->Click();
  EXPECT_EQ(CheckedIds(*p), std::vector<int>({12, 21, 31}));
  p->A2->Click();  // a checked button stays checked
  EXPECT_EQ(CheckedIds(*p), std::vector<int>({12, 21, 31}));
  p->Loose2->Click();  // buttons without a group box are one group, each telling its own id
  EXPECT_EQ(CheckedIds(*p), std::vector<int>({12, 21, 32}));
  // With its notification off, the group still moves the check from B1 to B2, but no entry for 20
  // may appear.
  p->GroupB->NotifyParent = false;
  p->B2->Click();
  EXPECT_EQ(CheckedIds(*p), std::vector<int>({12, 22, 32}));
  // Four clicks leave three entries: two for A2, although the second changed no check, one for
  // Loose2 and none for B2.
  EXPECT_EQ(heard, (Heard{{10, 12}, {10, 12}, {32, 0}}));

  p->B1->Check();
  p->B1->Uncheck();
  EXPECT_EQ(CheckedIds(*p), std::vector<int>({12, 32}));
  delete p;
}

TEST_F(ControlTest, AScrollBarTellsEveryMoveAPersonMakesWithTheNewPosition) {
  Panel* p = Make();
  p->Bar->SetRange(-255, 255);
  p->Bar->SetPosition(300);
  EXPECT_EQ(p->Bar->GetPosition(), 255);
  p->Bar->SetPosition(0);
  EXPECT_TRUE(heard.empty());

  // A line is 1 and a page is 10, so the position runs 0, 1, 11, 1, 0. After the drag to -250 a
  // page up would reach -260 and is cut to -255.
  p->Bar->Act(TScrollAction::LineDown);
  p->Bar->Act(TScrollAction::PageDown);
  p->Bar->Act(TScrollAction::PageUp);
  p->Bar->Act(TScrollAction::LineUp);
  p->Bar->DragThumb(-250);
  p->Bar->Act(TScrollAction::PageUp);  // stops at the end of the range
  p->Bar->Act(TScrollAction::LineUp);  // already there: no move, no word
  EXPECT_EQ(heard, (Heard{{40, 1}, {40, 11}, {40, 1}, {40, 0}, {40, -250}, {40, -255}}));
  EXPECT_EQ(p->Bar->GetPosition(), -255);
  delete p;
}

TEST_F(ControlTest, APopupClosedByItsOwnButtonGoesWhenTheHandlerEnds) {
  // The owner gets its own list and counter, so the fixture's hold only what the popup did.
  Heard ownerHeard;
  int ownerDestroyed = 0;
  Panel* owner = static_cast<Panel*>(app.MakeWindow(new Panel(nullptr, ownerHeard, ownerDestroyed)));
  Panel* p = Make(owner);
  ASSERT_EQ(owner->Popups(), std::vector<TWindow*>{p});
  // A position other than 0 shows that the handler's second entry really read the bar after
  // CloseWindow.
  p->Bar->SetPosition(7);
  p->Close->Click();
  EXPECT_EQ(heard, (Heard{{60, 0}, {60, 7}}));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(owner->Popups().empty());
  delete owner;
}

TEST_F(ControlTest, PopupsCloseWithTheirOwner) {
  Heard ownerHeard;
  int ownerDestroyed = 0;
  Panel* owner = static_cast<Panel*>(app.MakeWindow(new Panel(nullptr, ownerHeard, ownerDestroyed)));
  Panel* first = Make(owner);
  Make(owner);
  Make(first);  // a popup of a popup
  // The popup of first is not in the owner's list, yet it is among the three destroyed below.
  EXPECT_EQ(owner->Popups().size(), 2u);
  delete owner;
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(ownerDestroyed, 1);
}
