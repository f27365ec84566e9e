// The long popup of the frame's menu bar in the columns its resource breaks it
// into: where the items stand, how the keyboard and the mouse move through
// them and choose one, and that the items' QActions stay what greys and
// triggers the commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/column_menu.h"
#include "platform/qtbridge.h"

namespace {

class FrameApp : public TApplication {
 public:
  FrameApp() : TApplication("ColumnMenuTest") {}
  void InitMainWindow() override { MainWindow = new TMDIWindow("Graventa", "Commands"); }
};

class ColumnMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Start();
    ASSERT_NE(app.MainWindow, nullptr);
    frame = app.MainWindow;
    window = frame->Impl()->window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    menu = qobject_cast<QMenu*>(Action("Vert Mirror")->parent());
    ASSERT_NE(menu, nullptr);
    columns = menu->findChild<ColumnMenuWidget*>();
    ASSERT_NE(columns, nullptr);
    for (const auto& [id, action] : frame->Impl()->actions)
      QObject::connect(action, &QAction::triggered, [this, action = action] { fired.push_back(Text(action)); });
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  QAction* Action(const std::string& text) { return frame->Impl()->actions.at(frame->FindMenuCommand(text)); }
  void Grey(std::initializer_list<const char*> texts) {
    for (const char* text : texts) Action(text)->setEnabled(false);
  }
  static std::string Text(const QAction* action) { return action ? QString(action->text()).remove('&').toStdString() : ""; }
  std::string Current() const { return Text(columns->CurrentAction()); }
  QMenu* Popup() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

  void Open() {
    QTest::keyClick(window->windowHandle(), Qt::Key_M, Qt::AltModifier);
    ASSERT_EQ(Popup(), menu);
  }
  // Keys go where a person's would: to the open popup's window.
  void Key(Qt::Key key) {
    ASSERT_NE(Popup(), nullptr);
    QTest::keyClick(Popup()->windowHandle(), key);
  }
  QPoint InMenu(const char* text) { return columns->mapTo(menu, columns->ItemRect(Action(text)).center()); }
  // The menu bar's entry beside this menu's.
  QAction* BarNeighbour(int step) {
    const QList<QAction*> entries = window->menuBar()->actions();
    return entries.value(entries.indexOf(menu->menuAction()) + step);
  }

  FrameApp app;
  TMDIWindow* frame = nullptr;
  FrameWidget* window = nullptr;
  QMenu* menu = nullptr;
  ColumnMenuWidget* columns = nullptr;
  std::vector<std::string> fired;
};

}  // namespace

TEST_F(ColumnMenuTest, TheColumnsBreakWhereTheResourceSaysAndFitTheSmallestScreen) {
  // Each column's first and last item: the first at the top, the last in the
  // same column, each column right of the one before.
  const struct {
    const char* first;
    const char* last;
  } expected[] = {{"Change title", "Log(intensity)"},
                  {"Vert Mirror", "Dither16"},
                  {"High Pass filter", "Pwr Spectrum"},
                  {"Grab Video", "Grab Video"}};
  int left = -1;
  for (const auto& column : expected) {
    const QRect first = columns->ItemRect(Action(column.first));
    const QRect last = columns->ItemRect(Action(column.last));
    EXPECT_EQ(first.top(), 0) << column.first;
    EXPECT_GT(first.left(), left) << column.first;
    EXPECT_EQ(last.left(), first.left()) << column.last;
    left = first.left();
  }
  EXPECT_EQ(columns->ItemRect(Action("Log(intensity)")).bottom(), columns->sizeHint().height() - 1);
  EXPECT_EQ(menu->actions().size(), 1);

  // Below the menu bar of a 1024 x 768 screen.
  EXPECT_LE(menu->sizeHint().width(), 1024);
  EXPECT_LE(menu->sizeHint().height(), 768 - 2 * window->menuBar()->height());

  // A popup without breaks stays a plain menu of its items.
  auto* plain = qobject_cast<QMenu*>(Action("Display active")->parent());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->actions().size(), 10);
  EXPECT_EQ(plain->findChild<ColumnMenuWidget*>(), nullptr);
}

TEST_F(ColumnMenuTest, ArrowsMoveWithinAColumnAndToTheSameRowOfTheNextPassingOverGreyedItems) {
  Grey({"Refresh", "Cutout", "Horz Mirror", "Translate", "Edges"});
  Open();
  EXPECT_EQ(Current(), "Change title");  // opened from the keyboard
  const struct {
    Qt::Key key;
    const char* then;
  } steps[] = {
      {Qt::Key_Down, "Fill constant"},    // past two greyed items
      {Qt::Key_Right, "Rotate 90"},       // Translate, on this row, is greyed: the nearest, above first
      {Qt::Key_Down, "Shear"},
      {Qt::Key_Up, "Rotate 90"},
      {Qt::Key_Up, "Vert Mirror"},
      {Qt::Key_Up, "Dither16"},           // round the top of the column
      {Qt::Key_Down, "Vert Mirror"},      // and round its bottom
      {Qt::Key_Tab, "Rotate 90"},         // Tab is Down, as in any popup
      {Qt::Key_Right, "Emboss"},
      {Qt::Key_Right, "Grab Video"},      // a shorter column: its last row
      {Qt::Key_Left, "High Pass filter"},
      {Qt::Key_Down, "Emboss"},
      {Qt::Key_Left, "Rotate 90"},
      {Qt::Key_Left, "Fill constant"},
      {Qt::Key_Up, "Change title"},
  };
  for (const auto& step : steps) {
    Key(step.key);
    EXPECT_EQ(Current(), step.then) << "after key " << std::hex << step.key;
  }
  EXPECT_EQ(Popup(), menu);
  EXPECT_TRUE(fired.empty());
}

TEST_F(ColumnMenuTest, EnterReturnAndSpaceTriggerTheHighlightedItemAndCloseTheMenu) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    fired.clear();
    frame->Impl()->area->setFocus();
    Open();
    Key(Qt::Key_Down);
    Key(key);
    EXPECT_EQ(fired, std::vector<std::string>{"Refresh"}) << std::hex << key;
    EXPECT_EQ(Popup(), nullptr);
    // The bar left its keyboard mode and gave the focus back.
    EXPECT_EQ(QApplication::focusWidget(), frame->Impl()->area);
    EXPECT_EQ(window->menuBar()->activeAction(), nullptr);
  }
}

TEST_F(ColumnMenuTest, PastTheOuterColumnsLeftAndRightGoOnAlongTheMenuBarAndEscapeCloses) {
  Grey({"Grab Video"});
  Open();
  Key(Qt::Key_Left);
  EXPECT_EQ(window->menuBar()->activeAction(), BarNeighbour(-1));
  EXPECT_NE(Popup(), menu);

  Open();
  for (int i = 0; i < 2; ++i) Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "High Pass filter");
  Key(Qt::Key_Right);  // the last column holds only a greyed item
  EXPECT_EQ(window->menuBar()->activeAction(), BarNeighbour(1));
  ASSERT_NE(Popup(), nullptr);
  EXPECT_EQ(Popup()->menuAction(), BarNeighbour(1));
  Key(Qt::Key_Left);
  EXPECT_EQ(Popup(), menu);
  Key(Qt::Key_Escape);
  EXPECT_NE(Popup(), menu);
  EXPECT_TRUE(fired.empty());
}

TEST_F(ColumnMenuTest, ALetterChoosesTheOneItemItMarksAndMovesAmongSeveral) {
  Grey({"Dither3", "Pixelate", "Pwr Spectrum"});
  Open();
  // &D marks five items; the greyed Dither3 is passed over, and none is chosen.
  for (const char* then : {"Dither4", "Dith Diff", "Dither16", "Dip", "Dither4"}) {
    Key(Qt::Key_D);
    EXPECT_EQ(Current(), then);
  }
  // &P marks only greyed items here.
  Key(Qt::Key_P);
  EXPECT_EQ(Popup(), menu);
  EXPECT_EQ(Current(), "Dither4");
  EXPECT_TRUE(fired.empty());

  Key(Qt::Key_K);  // &Kodalith alone
  EXPECT_EQ(fired, std::vector<std::string>{"Kodalith"});
  EXPECT_EQ(Popup(), nullptr);
}

TEST_F(ColumnMenuTest, TheMouseHighlightsWhatItIsOverAndAClickChoosesOnlyEnabledItems) {
  Grey({"Zoom"});
  QMenuBar* bar = window->menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  ASSERT_EQ(Popup(), menu);
  EXPECT_EQ(Current(), "");  // opened with the mouse: nothing highlighted yet

  QTest::mouseMove(menu->windowHandle(), InMenu("Bias"));
  EXPECT_EQ(Current(), "Bias");
  QTest::mouseMove(menu->windowHandle(), InMenu("Zoom"));
  EXPECT_EQ(Current(), "");
  QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, InMenu("Zoom"));
  EXPECT_EQ(Popup(), menu);
  EXPECT_TRUE(fired.empty());

  QTest::mouseMove(menu->windowHandle(), InMenu("Sobel H&V"));
  QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, InMenu("Sobel H&V"));
  EXPECT_EQ(fired, std::vector<std::string>{"Sobel HV"});
  EXPECT_EQ(Popup(), nullptr);
}
