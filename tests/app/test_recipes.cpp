// Recipes: what a person does to an image through the menu, its dialogs and
// the mouse is recorded as graventa-batch steps; the driver replays them to
// the same bytes. And the driver's --each over many files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/batch.h"
#include "app_fixture.h"
#include "platform/controls.h"
#include "temp_path.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A 64 x 48 image of varied grey levels, saved once for every test.
const std::string& SourceImage() {
  static const std::string path = [] {
    const std::string made = TempPath("recipe-source.bmp"), values = TempPath("recipe-source.dat");
    {
      std::ofstream dat(values);
      for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 64; ++c) dat << c << " " << r << " " << (c * 37 + r * 91 + c * r) % 256 << "\n";
    }
    std::string problem;
    auto steps = ParseBatchArguments({"new", "64", "48", "run", "Bitmap import", values, "save", made}, problem);
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch(*steps, out, err), 0) << err.str();
    return made;
  }();
  return path;
}

// Checks the radio button or check box with this text, then presses OK.
TScriptedSteps::DialogStep Choose(std::vector<std::string> texts) {
  return [texts](TDialog& d) {
    for (const std::string& text : texts)
      for (const TControlTemplate& c : d.Template().Controls)
        if (c.Text == text) d.CheckButton(c.Id, true);
    d.PressButton(IDOK);
  };
}

// The rubber band dragged from one client point to another, as the mouse does.
void Drag(TBMProcess* w, int x1, int y1, int x2, int y2) {
  for (TMessage msg : {TMessage{WM_LBUTTONDBLCLK, 0, x1, y1}, TMessage{WM_LBUTTONDOWN, 0, x1, y1},
                       TMessage{WM_MOUSEMOVE, 0, x2, y2}, TMessage{WM_LBUTTONUP, 0, x2, y2}})
    w->Dispatch(msg);
}

struct RecipeCase {
  const char* Name;
  // What the person does to the image window `w`, which is active.
  std::function<void(TBMProcess* w, TScriptedSteps& user, TMDIFileApp& app)> Act;
  // A line the recipe must hold: replaying the same image, a wrong way of
  // recording (a caption for a role) could still give the same bytes.
  const char* Holds = "";
};

// The source image is made by the driver, which needs the application to
// itself: before the test's own starts.
class RecipeTest : public AppTest {
 protected:
  void SetUp() override {
    SourceImage();
    AppTest::SetUp();
  }
};

class RecipeReplay : public RecipeTest, public ::testing::WithParamInterface<RecipeCase> {};

TEST_P(RecipeReplay, TheDriverReplaysTheRecipeToTheSameBytes) {
  user.File(SourceImage());
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* w = Active();
  ASSERT_NE(w, nullptr);
  GetParam().Act(w, user, *app);
  ASSERT_EQ(app->MessageBoxes.size(), 0u) << MessagesShown();

  const std::string recipe = TempPath(std::string(GetParam().Name) + ".txt");
  const std::string expected = TempPath(std::string(GetParam().Name) + "-gui.bmp");
  const std::string replayed = TempPath(std::string(GetParam().Name) + "-batch.bmp");
  user.File(recipe);
  app->SendCommand(CM_SAVERECIPE);
  ASSERT_TRUE(w->SaveAs(expected));
  app.reset();

  const std::string script = ReadFile(recipe);
  EXPECT_EQ(script.rfind("# Graventa recipe, recorded on " + SourceImage() + "\n", 0), 0u) << script;
  EXPECT_EQ(script.find("not recorded"), std::string::npos) << script;
  EXPECT_NE(script.find(GetParam().Holds), std::string::npos) << script;
  EXPECT_NE(ReadFile(expected), ReadFile(SourceImage())) << "nothing was changed";
  std::string problem;
  auto steps = ReadBatchScriptFile(recipe, problem);
  ASSERT_TRUE(steps) << problem;
  auto around = ParseBatchArguments({"open", SourceImage(), "save", replayed}, problem);
  std::ostringstream out, err;
  ASSERT_EQ(RunBatch(AroundScript(*steps, *around), out, err), 0) << err.str() << script;
  EXPECT_EQ(ReadFile(replayed), ReadFile(expected)) << script;
}

const RecipeCase kCases[] = {
    {"menu_only", [](TBMProcess*, TScriptedSteps&, TMDIFileApp& app) {
       app.SendCommand(CM_VERTMIRROR);
       app.SendCommand(CM_HISTEQUAL);
     }},
    {"byte_prompt", [](TBMProcess*, TScriptedSteps& user, TMDIFileApp& app) {
       user.Answer("100");
       app.SendCommand(CM_THRESHOLD);
     }, "run Threshold 100\n"},
    {"drag_then_fill", [](TBMProcess* w, TScriptedSteps& user, TMDIFileApp& app) {
       Drag(w, 5, 6, 30, 20);
       user.Answer("200");
       app.SendCommand(CM_FILLCONST);
       // Another processing window: the next step must say so.
       Drag(w, 0, 0, 63, 47);
       user.Answer("0");
       app.SendCommand(CM_INVERT);
     }, "select 5 28 30 42\nrun \"Fill constant\" 200\nselect 1 1 63 47\nrun Invert 0\n"},
    {"radio_choice", [](TBMProcess*, TScriptedSteps& user, TMDIFileApp& app) {
       user.Dialog(Choose({"Moderate"}));
       app.SendCommand(CM_HIGHPASS);
     }, "run \"High Pass filter\" Moderate\n"},
    {"edits_and_check_box", [](TBMProcess*, TScriptedSteps& user, TMDIFileApp& app) {
       user.Dialog([](TDialog& d) {
         d.SetItemText(ID_ED1, "1.5");
         d.SetItemText(ID_ED2, "0.75");
         d.CheckButton(ID_CHKBOX1, true);
         d.PressButton(IDOK);
       });
       app.SendCommand(CM_ZOOM);
       // The dialog opens as it was left, the box checked: cleared now, and
       // in the replay too.
       user.Dialog([](TDialog& d) {
         d.SetItemText(ID_ED1, "1.25");
         d.SetItemText(ID_ED2, "1.25");
         d.CheckButton(ID_CHKBOX1, false);
         d.PressButton(IDOK);
       });
       app.SendCommand(CM_ZOOM);
     }, "run Zoom 1.5 0.75 Interpolate\nrun Zoom 1.25 1.25 -Interpolate\n"},
    // Picked while another window is active: the recipe names the image by
    // its role, so that it replays on any image.
    {"picks_by_role", [](TBMProcess* w, TScriptedSteps& user, TMDIFileApp& app) {
       user.Type({{ID_COLS, "8"}, {ID_ROWS, "8"}});
       app.SendCommand(CM_MDIFILENEW);
       auto& frame = static_cast<TMDIFileWindow&>(*app.MainWindow);
       ASSERT_NE(frame.ActiveChild(), w);
       for (int pick = 0; pick < 3; ++pick)
         user.Dialog([](TDialog& d) {
           d.SelectListItem(ID_LISTBOX, 0);
           d.PressButton(IDOK);
         });
       app.SendCommand(CM_ADDCHILDREN);
       frame.ActiveChild()->CloseWindow();
       app.DeleteClosedWindows();
     }, "run \"Add bitmaps\" @active @active @active\n"},
    // Undone steps leave the recipe; redone ones come back.
    {"undo_and_redo", [](TBMProcess*, TScriptedSteps& user, TMDIFileApp& app) {
       user.Answer("90");
       app.SendCommand(CM_INVERT);
       user.Answer("60");
       app.SendCommand(CM_THRESHOLD);
       app.SendCommand(CM_EDITUNDO);
       app.SendCommand(CM_EDITUNDO);
       app.SendCommand(CM_EDITREDO);
       user.Answer("128");
       app.SendCommand(CM_FILLCONST);
       app.SendCommand(CM_EDITUNDO);
       app.SendCommand(CM_EDITREDO);
     }, "\nrun Invert 90\nrun \"Fill constant\" 128\n"},
};

INSTANTIATE_TEST_SUITE_P(Commands, RecipeReplay, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class RecipeText : public RecipeTest {};

TEST_F(RecipeText, NamesTheProcessingWindowQuotesAnswersAndFollowsUndo) {
  user.File(SourceImage());
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* w = Active();
  Drag(w, 5, 6, 30, 20);
  user.Answer("7");
  app->SendCommand(CM_THRESHOLD);
  user.Answer("0");
  app->SendCommand(CM_INVERT);
  EXPECT_EQ(w->RecipeScript(), "# Graventa recipe, recorded on " + SourceImage() +
                                   "\nselect 5 28 30 42\nrun Threshold 7\nrun Invert 0\n");
  app->SendCommand(CM_EDITUNDO);
  EXPECT_EQ(w->RecipeScript(), "# Graventa recipe, recorded on " + SourceImage() + "\nselect 5 28 30 42\nrun Threshold 7\n");
  // A cancelled command changes nothing and adds nothing.
  user.Press(IDCANCEL);
  app->SendCommand(CM_THRESHOLD);
  // The colour adjustment's window records its scroll bars when "Set colors" is clicked.
  app->SendCommand(CM_PALADJUST);
  TWindow* adjust = w->Popups().back();
  std::vector<TScrollBar*> bars;
  for (const auto& control : adjust->Controls())
    if (auto* bar = dynamic_cast<TScrollBar*>(control.get())) bars.push_back(bar);
  ASSERT_EQ(bars.size(), 3u);
  bars[0]->DragThumb(40);
  bars[2]->DragThumb(-7);
  for (const auto& control : adjust->Controls())
    if (auto* b = dynamic_cast<TButton*>(control.get()); b && b->GetText() == "Set colors") b->Click();
  const std::string script = w->RecipeScript();
  EXPECT_NE(script.find("\nrun Threshold 7\nrun \"Color adjust\" 40 0 -7\n"), std::string::npos) << script;
  // A change made outside the menu cannot be replayed, and says so.
  SetPixels(w, [](int, int) { return 3; });
  EXPECT_NE(w->RecipeScript().find("# not recorded: a change made outside the menu\n"), std::string::npos);
}

// A file's name may hold a line break; in the recipe it must stay within its
// comment, never start a step of its own.
TEST_F(RecipeText, ALineBreakInANameStartsNoStep) {
  const std::string odd = TempPath("two\nrun Invert 0.bmp");
  std::filesystem::copy_file(SourceImage(), odd, std::filesystem::copy_options::overwrite_existing);
  user.File(odd);
  app->SendCommand(CM_MDIFILEOPEN);
  std::string problem;
  const auto steps = ParseBatchScript(Active()->RecipeScript(), problem);
  ASSERT_TRUE(steps) << problem;
  for (const TBatchStep& step : *steps) EXPECT_NE(step.Verb, "run") << Active()->RecipeScript();
}

TEST_F(RecipeText, SaveRecipeIsGreyedWithoutAnImageAndReportsAFailedWrite) {
  EXPECT_FALSE(Frame().IsMenuItemEnabled(CM_SAVERECIPE));
  NewImage(4, 4);
  EXPECT_TRUE(Frame().IsMenuItemEnabled(CM_SAVERECIPE));
  EXPECT_EQ(Active()->RecipeScript(), "# Graventa recipe, recorded on a new image of 4 X 4 pixels\n");
  user.File(TempPath("no-such-folder/recipe.txt"));
  app->SendCommand(CM_SAVERECIPE);
  EXPECT_NE(MessagesShown().find("Unable to write"), std::string::npos) << MessagesShown();
}

TEST(BatchRecipe, ArgumentStepsThatOpenComeBeforeTheScriptAndTheRestAfter) {
  std::string problem;
  auto script = ParseBatchScript("run Invert\n", problem);
  auto args = ParseBatchArguments({"open", "a.gif", "new", "2", "2", "save", "b.gif", "info"}, problem);
  std::string order;
  for (const TBatchStep& step : AroundScript(*script, *args)) order += step.Verb + " ";
  EXPECT_EQ(order, "open new run save info ");
}

TEST(BatchEach, OutputNamesComeFromThePattern) {
  EXPECT_EQ(EachOutputPath("out/{name}.png", "in/a.b.gif"), "out/a.b.png");
  EXPECT_EQ(EachOutputPath("{name}-{ext}.{ext}", "/x/photo.bmp"), "photo-bmp.bmp");
  EXPECT_EQ(EachOutputPath("o/{name}", "noext"), "o/noext");
}

}  // namespace
