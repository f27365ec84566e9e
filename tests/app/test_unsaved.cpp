// Unsaved changes: the caption's mark, and the question before a changed
// picture goes (closing its window, Close all, Exit), answered Save, Discard
// or Cancel.
#include <filesystem>

#include "app_fixture.h"
#include "temp_path.h"

namespace {

class UnsavedTest : public AppTest {
 protected:
  TBMProcess* Changed() {
    TBMProcess* w = NewImage(8, 4);
    user.Answer("9");
    app->SendCommand(CM_FILLCONST);
    return w;
  }
  bool Open(TBMProcess* w) {
    const std::vector<TWindow*> now = Windows();
    return std::find(now.begin(), now.end(), w) != now.end();
  }
};

TEST_F(UnsavedTest, TheCaptionIsMarkedWhileThePictureDiffersFromTheSavedOne) {
  TBMProcess* w = NewImage(8, 4);
  EXPECT_FALSE(w->Modified());
  user.Answer("9");
  app->SendCommand(CM_FILLCONST);
  EXPECT_TRUE(w->Modified());
  EXPECT_TRUE(w->IsModified());
  EXPECT_EQ(w->Caption(), "new 8X4X8");  // the mark is the platform's, not the caption's text

  user.File(TempPath("unsaved-marked.bmp"));
  app->SendCommand(CM_FILESAVE);
  EXPECT_FALSE(w->IsModified());
  app->SendCommand(CM_EDITUNDO);
  EXPECT_TRUE(w->IsModified());
  app->SendCommand(CM_EDITREDO);  // back to what was saved
  EXPECT_FALSE(w->IsModified());
  app->SendCommand(CM_NEGPALETTE);  // colours count too
  EXPECT_TRUE(w->IsModified());
  delete w;
}

TEST_F(UnsavedTest, ClosingAChangedWindowAsksToSaveIt) {
  struct Case {
    int reply;
    std::optional<std::string> savedAs;  // the file dialog's answer after Save
    bool closes, written;
  };
  const std::string path = TempPath("unsaved-closing.bmp");
  const Case cases[] = {
      {IDCANCEL, std::nullopt, false, false},
      {IDNO, std::nullopt, true, false},
      {IDYES, path, true, true},
      {IDYES, std::nullopt, false, false},  // Save, then the file dialog cancelled
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    TBMProcess* w = Changed();
    const std::size_t boxes = app->MessageBoxes.size();
    user.Reply(c.reply);
    if (c.reply == IDYES) user.File(c.savedAs);
    w->CloseWindow();
    ASSERT_EQ(app->MessageBoxes.size(), boxes + 1) << c.reply;
    const TMessageBoxRecord& box = app->MessageBoxes.back();
    EXPECT_EQ(box.Text, "Save changes to new?");
    EXPECT_EQ(box.Caption, "Graventa");
    EXPECT_EQ(box.Style & 0x0F, MB_SAVEDISCARDCANCEL);
    EXPECT_EQ(!Open(w), c.closes) << c.reply;
    EXPECT_EQ(std::filesystem::exists(path), c.written) << c.reply;
    if (Open(w)) delete w;
  }
}

TEST_F(UnsavedTest, UnchangedWindowsCloseWithoutAQuestion) {
  TBMProcess* w = NewImage(8, 4);
  user.File(TempPath("unsaved-saved.bmp"));
  TBMProcess* saved = Changed();
  app->SendCommand(CM_FILESAVE);
  w->CloseWindow();
  saved->CloseWindow();
  EXPECT_TRUE(Windows().empty());
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(UnsavedTest, CloseAllAndExitAskForEachChangedWindowAndACancelKeepsIt) {
  TBMProcess* first = Changed();
  TBMProcess* second = Changed();
  user.Reply(IDNO).Reply(IDCANCEL);
  app->SendCommand(CM_CLOSECHILDREN);
  EXPECT_EQ(app->MessageBoxes.size(), 2u);
  EXPECT_EQ(Open(first) + Open(second), 1);

  // Exit: the frame closes only when every window agrees.
  user.Reply(IDCANCEL);
  EXPECT_FALSE(Frame().CanClose());
  EXPECT_EQ(Windows().size(), 1u);
  user.Reply(IDNO);
  EXPECT_TRUE(Frame().CanClose());
  EXPECT_TRUE(Windows().empty());
}

}  // namespace
