// Message dispatch: tables chained to the base class, commands routed from a
// child up to its parents, and a busy window refusing further commands.
#include <gtest/gtest.h>

#include "platform/object.h"
#include "platform/resources.h"

namespace {

// The dispatch tests send commands to two small window classes whose handlers append a word to a
// log, so the log shows which handler ran, in what order and on which object. Derived's response
// table points to Base's, which points to that of TWindowsObject, and a lookup follows this chain.
// The remaining tests feed short texts to the dialog, menu and accelerator parsers and check the
// records or the exceptions that come back; accelerators need the command ids parsed from the menu
// text first.
class Base : public TWindowsObject {
 public:
  using TWindowsObject::TWindowsObject;
  static const TResponseTable& Responses() {
    static const TResponseTable table{&TWindowsObject::Responses(), {Command(10u, &Base::Ten), Command(20u, &Base::Twenty)}};
    return table;
  }
  const TResponseTable& GetResponseTable() const override { return Responses(); }
  // Reports success without making anything, so the tests run on plain objects.
  bool Create() override { return true; }
  void Ten() { log += "base10 "; }
  void Twenty() { log += "base20 "; }
  std::string log;
};

class Derived : public Base {
 public:
  using Base::Base;
  static const TResponseTable& Responses() {
    // The entry for 20 hides the one in Base. 10 is missing here, so it is found one table further
    // on.
    static const TResponseTable table{&Base::Responses(), {Command(20u, &Derived::Twenty), Command(30u, &Derived::Reenter)}};
    return table;
  }
  // Without this override a Derived object would be searched from Base's table, and 30 would find
  // no handler.
  const TResponseTable& GetResponseTable() const override { return Responses(); }
  // This is not virtual; the table entry above is what selects it for command 20.
  void Twenty() { log += "derived20 "; }
  // A long command that lets events through: a second command arrives meanwhile.
  void Reenter() {
    log += "long ";
    EXPECT_TRUE(IsBusy());
    // Base would answer 10, so a log without "base10" after this call proves the refusal.
    RouteCommand(10);
  }
};

}  // namespace

TEST(Dispatch, DerivedTableOverridesAndChainsToTheBase) {
  Derived d(nullptr, "d");
  EXPECT_TRUE(d.RouteCommand(20));
  EXPECT_TRUE(d.RouteCommand(10));
  EXPECT_FALSE(d.RouteCommand(99));
  EXPECT_EQ(d.log, "derived20 base10 ");
}

TEST(Dispatch, CommandsTravelFromChildToParent) {
  Base parent(nullptr, "frame");
  Derived child(&parent, "child");
  TMessage msg{WM_COMMAND, 10};
  EXPECT_TRUE(child.Dispatch(msg));
  EXPECT_EQ(child.log, "base10 ");
  EXPECT_TRUE(child.RouteCommand(20));
  // The parent has handlers for both commands too; its empty log shows that the child's own
  // tables, base included, come first.
  EXPECT_EQ(parent.log, "");
}

TEST(Dispatch, ABusyWindowRefusesCommandsUntilItsCommandEnds) {
  Derived d(nullptr, "d");
  d.RouteCommand(30);
  EXPECT_EQ(d.log, "long ");
  EXPECT_FALSE(d.IsBusy());
  d.RouteCommand(10);
  EXPECT_EQ(d.log, "long base10 ");
}

TEST(Resources, MenuAndDialogTextsParse) {
  // A doubled quote inside a string stands for one quote. The four numbers after a control's text
  // are position, then size, so the width of control 101 is 6.
  const auto dialogs = ParseDialogTemplates(R"(
    DIALOG X 1 2 30 40
      CAPTION "Say ""hi"""
      EDIT 101 "" 4 5 6 7   # a comment
      DEFBUTTON 1 "OK" 8 9 10 11
    END)");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Caption, "Say \"hi\"");
  ASSERT_NE(dialogs[0].Control(1), nullptr);
  EXPECT_EQ(dialogs[0].Control(1)->Kind, ControlKind::DefButton);
  EXPECT_EQ(dialogs[0].Control(101)->W, 6);

  const std::string menuText =
      R"(MENU M POPUP "&A" ITEM "&B" CM_B 5 COLUMNBREAK ITEM "C" CM_C 6 END ITEM "D" CM_D 7 ALWAYS END
         COMMAND CM_E 8)";
  const auto menu = ParseMenu(menuText);
  // The popup and the item after its END make two entries; the COMMAND line adds an id but no menu
  // entry. COLUMNBREAK marks the item that follows it, while ALWAYS marks the item it stands
  // behind.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_TRUE(menu[0].IsPopup());
  EXPECT_TRUE(menu[0].Items[1].ColumnBreak);
  EXPECT_EQ(menu[0].Items[0].Name, "CM_B");
  EXPECT_FALSE(menu[0].Items[0].Always);
  EXPECT_EQ(menu[1].Id, 7u);
  EXPECT_TRUE(menu[1].Always);
  EXPECT_THROW(ParseMenu("MENU M ITEM"), std::exception);

  // Accelerators name commands of the menu, items or COMMAND lines alike.
  const TCommandIds ids = ParseCommandIds(menuText);
  EXPECT_EQ(ids, (TCommandIds{{"CM_B", 5}, {"CM_C", 6}, {"CM_D", 7}, {"CM_E", 8}}));
  const auto keys = ParseAccelerators(R"(ACCELERATORS K "F3" CM_E "Delete" CM_B END)", ids);
  ASSERT_EQ(keys.size(), 2u);
  // "F3" names CM_E, which only the COMMAND line declares, and so gets id 8.
  EXPECT_EQ(keys[0].Id, 8u);
  EXPECT_THROW(ParseAccelerators(R"(ACCELERATORS K "F3" CM_X END)", ids), std::exception);
}

// A control gives its id as a number or as a name that an ID line above it
// declares; several names may share a number.
TEST(Resources, DialogControlsNameTheirIdsThroughIdLines) {
  const auto dialogs = ParseDialogTemplates(R"(
    ID ID_COLS 101   # the columns
    ID ID_INPUT 101
    ID ID_RAD5 202
    DIALOG X 1 2 30 40
      EDIT ID_COLS "" 4 5 6 7
      RADIO ID_RAD5 "SE" 8 9 10 11
      STATIC -1 "label" 0 0 1 1
      DEFBUTTON 1 "OK" 8 9 10 11
    END
    DIALOG Y 1 2 30 40
      EDIT ID_INPUT "" 4 5 6 7
    END)");
  ASSERT_EQ(dialogs.size(), 2u);
  ASSERT_NE(dialogs[0].Control(101), nullptr);
  EXPECT_EQ(dialogs[0].Control(101)->Kind, ControlKind::Edit);
  ASSERT_NE(dialogs[0].Control(202), nullptr);
  EXPECT_EQ(dialogs[0].Control(202)->Kind, ControlKind::RadioButton);
  // A control may give -1 directly, although an ID line may not declare it, as the refused texts
  // below show.
  EXPECT_NE(dialogs[0].Control(-1), nullptr);
  EXPECT_NE(dialogs[0].Control(1), nullptr);
  EXPECT_NE(dialogs[1].Control(101), nullptr);

  // Each refused text, and what its error must say: the line and the culprit.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"ID ID_A 5\nDIALOG X 1 2 3 4\n  EDIT ID_B \"\" 1 2 3 4\nEND", "line 3: unknown control id ID_B"},
      {"DIALOG X 1 2 3 4\n  EDIT ID_A \"\" 1 2 3 4\nEND\nID ID_A 5", "line 2: unknown control id ID_A"},
      {"DIALOG X 1 2 3 4\n  EDIT 101x \"\" 1 2 3 4\nEND", "line 2: unknown control id 101x"},
      {"ID ID_A 5\nID ID_A 6", "line 2: the id ID_A is declared twice"},
      {"ID ID_A five", "line 1: the id ID_A needs a number"},
      {"ID ID_A -1", "line 1: the id ID_A needs a number"},
      {"ID COLS 101", "line 1: an id name is ID_"},
      {"ID ID_cols 101", "line 1: an id name is ID_"},
      {"\n\nDIALOG X 1 2 3 4\n  FIELD 101 \"\" 1 2 3 4\nEND", "line 4: unknown control kind FIELD"},
  };
  for (const auto& c : refused) {
    try {
      ParseDialogTemplates(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::exception& e) {
      // A substring is enough, so the parser may put more words around the expected part.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what() << "\nwanted: " << c.error;
    }
  }
}
