// The desktop as a user meets it: dialogs that take typing, texts that fit,
// windows that fit the screen, the keyboard of MDI programs.
#include <QApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QUrl>
#include <QMdiArea>
#include <QMenu>
#include <QRegularExpression>
#include <QWidget>

#include "app_fixture.h"
#include "platform/qtbridge.h"

namespace {

using DesktopTest = AppTest;

TEST_F(DesktopTest, TypingIntoTheFirstEditBoxReplacesItsText) {
  user.Dialog([](TDialog& d) {
    EXPECT_EQ(d.SelectedText(ID_COLS), "  256");
    d.KeyIn(ID_COLS, "250");
    d.PressButton(IDOK);
  });
  app->SendCommand(CM_MDIFILENEW);
  TBMProcess* w = Active();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->PixelWidth(), 252);
  EXPECT_EQ(w->PixelHeight(), 255);
}

TEST_F(DesktopTest, EnterInTheHistoryPressesOK) {
  TBMProcess* w = NewImage(8, 8);
  user.Answer("0");
  app->SendCommand(CM_FILLCONST);
  user.Dialog([](TDialog& d) {
    d.Show();  // as a person sees it
    d.KeyIn(101, "\n");
  });
  app->SendCommand(CM_SHOWHISTORY);
  EXPECT_EQ(app->Dialogs.back().Result, IDOK);
  EXPECT_EQ(w->History(), "Fill \r\n");
}

// Every text of every dialog template fits the rectangle its control has,
// and every dialog is wide enough for its title.
TEST_F(DesktopTest, EveryTextOfEveryDialogFits) {
  for (const TDialogTemplate& t : AllDialogTemplates()) {
    TDialog dialog(&Frame(), t.Name);
    ASSERT_TRUE(dialog.Create()) << t.Name;
    for (const TControlTemplate& c : t.Controls) {
      if (c.Text.empty() || c.Kind == ControlKind::Edit || c.Kind == ControlKind::MultiLineEdit) continue;
      QWidget* control = nullptr;
      for (QWidget* child : dialog.Impl()->widget->findChildren<QWidget*>())
        if (child->property("text").toString() == QString::fromStdString(c.Text).remove('&') ||
            child->property("title").toString() == QString::fromStdString(c.Text))
          control = child;
      if (!control) continue;
      const QFontMetrics fm(control->font());
      QString shown = QString::fromStdString(c.Text);
      shown.remove(QRegularExpression("&(?!&)"));
      // Buttons and check marks need room of their own beside the text.
      const int room = control->width() - (c.Kind == ControlKind::RadioButton || c.Kind == ControlKind::CheckBox ? 20
                                           : c.Kind == ControlKind::Button || c.Kind == ControlKind::DefButton ? 6
                                                                                                               : 0);
      EXPECT_LE(fm.horizontalAdvance(shown), room) << t.Name << ": \"" << c.Text << "\"";
    }
    // So does its title, with the title bar's buttons ("Process History",
    // "High Pass Filter" are wider than their templates).
    EXPECT_GE(dialog.Impl()->widget->width(), TitleWidth(t.Caption)) << t.Name;
    dialog.CloseDialog(IDCANCEL);
  }
}

}  // namespace

namespace {

QRect Geometry(TWindow* w) { return w->Impl()->frame->geometry(); }
QSize Workspace(TMDIFileWindow& frame) { return frame.Impl()->area->viewport()->size(); }

TEST_F(DesktopTest, ImageWindowsFitTheWorkspaceShowTheirCaptionAndDoNotPileUp) {
  TBMProcess* huge = NewImage(4000, 4000);
  EXPECT_LE(Geometry(huge).width(), Workspace(Frame()).width());
  EXPECT_LE(Geometry(huge).height(), Workspace(Frame()).height());
  EXPECT_GT(huge->Scroller->XRange, 0);  // the picture scrolls instead

  TBMProcess* tiny = NewImage(40, 40);
  tiny->UpdateCaption();
  const QFontMetrics fm(tiny->Impl()->frame->font());
  EXPECT_GT(Geometry(tiny).width(), fm.horizontalAdvance(QString::fromStdString(tiny->Caption())) + 60);

  TBMProcess* third = NewImage(40, 40);
  EXPECT_NE(Geometry(third).topLeft(), Geometry(tiny).topLeft());
}

TEST_F(DesktopTest, TheKeyboardOfMdiProgramsAndTheWindowList) {
  TBMProcess* a = NewImage(16, 16);
  TBMProcess* b = NewImage(16, 16);
  Frame().Activate(a);
  Frame().NextChild();
  EXPECT_EQ(Frame().ActiveChild(), b);
  Frame().PreviousChild();
  EXPECT_EQ(Frame().ActiveChild(), a);
  Frame().CloseActiveChild();
  EXPECT_EQ(Windows().size(), 1u);

  // The Window menu lists the open windows when it opens.
  QAction* tile = Frame().Impl()->actions.at(CM_TILECHILDREN);
  auto* menu = qobject_cast<QMenu*>(tile->parent());
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  const QList<QAction*> items = menu->actions();
  EXPECT_EQ(items.back()->text().toStdString(), "&1 " + b->Caption());
  EXPECT_TRUE(items.back()->isChecked());
}

TEST_F(DesktopTest, ACommandRefusedByABusyWindowIsExplainedInTheStatusLine) {
  NewImage(8, 8);
  user.Dialog([&](TDialog& prompt) {
    app->SendCommand(CM_INVERT);  // while Fill constant asks for its byte
    prompt.SetItemText(ID_INPUT, "1");
    prompt.PressButton(IDOK);
  });
  app->SendCommand(CM_FILLCONST);
  EXPECT_NE(Frame().StatusText().find("is busy with Fill constant: Invert must wait until it ends"), std::string::npos)
      << Frame().StatusText();
}

}  // namespace

namespace {

TEST_F(DesktopTest, FilesDroppedOnTheFrameOpenEachInItsOwnWindow) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString(GRAVENTA_FIXTURES) + "/bmp_magick_8bit_7x3.bmp"),
                QUrl::fromLocalFile(QString(GRAVENTA_FIXTURES) + "/gif_magick_7x5.gif")});
  QWidget* frame = Frame().Impl()->window;
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &drop);
  ASSERT_EQ(Windows().size(), 2u);
  EXPECT_EQ(static_cast<TBMProcess*>(Windows()[0])->PixelHeight(), 3);
  EXPECT_EQ(static_cast<TBMProcess*>(Windows()[1])->PixelHeight(), 5);
}

}  // namespace
