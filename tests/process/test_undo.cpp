// Undo, Redo and Cancel over the command tables: every command that changes a
// picture is taken back to the exact bytes, colours, processing window and
// history, and made again; a cancel in any kind of dialog leaves no trace.
#include <set>

#include "process_support.h"

namespace {

// The picture every command starts from: varied levels, a colour table that
// is not a ramp, and a processing window inside it, so that a command whose
// undo kept too little would show.
constexpr TPixelRect kWindow{5, 4, 30, 20};

class UndoTest : public ProcessTest {
 protected:
  TBMProcess* Varied() {
    TBMProcess* w = NewImage(40, 30);
    EditPicture(w, [](TPicture& p) {
      MatrixLock lock(p.Pixels);
      for (std::int32_t r = 0; r < p.Pixels.MaxRows; ++r)
        for (std::int32_t c = 0; c < p.Pixels.MaxCols; ++c)
          p.Pixels.Put(c, r, static_cast<std::uint8_t>((c * 7 + r * 13) % 256));
      for (std::size_t i = 0; i < p.Info.bmiColors.size(); ++i)
        p.Info.bmiColors[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i / 2), 0};
      p.DisplayFromTable(p.PaletteSize());
    });
    w->SetProcessingRect(kWindow);
    return w;
  }

  // Gives the answers the command's dialogs ask for; the others are
  // confirmed as they stand.
  void AnswerFor(unsigned id) {
    static const std::set<unsigned> bytePrompts{CM_BLUR, CM_PIXELATE, CM_TRANSLATE, CM_HISTLOCAL};
    for (const TPointCommand& row : TBMProcess::PointCommands())
      if (row.Id == id && row.Caption) user.Answer("3");
    if (bytePrompts.count(id)) user.Answer("3");
    if (id == CM_SHEAR) user.Answer("10");
    if (id == CM_ZOOM) user.Type({{ID_ED1, "2"}, {ID_ED2, "1.5"}});
    for (const TFilterCommand& row : TBMProcess::FilterCommands())
      if (row.Id == id && row.Parameter == TFilterCommand::Asks::Choice)
        user.Dialog([](TDialog& d) {
          d.CheckButton(ID_RAD2, true);
          d.PressButton(IDOK);
        });
  }

  // Every command of the tables that changes the picture by itself.
  static std::vector<unsigned> ChangingCommands() {
    std::vector<unsigned> ids;
    for (const TPointCommand& row : TBMProcess::PointCommands()) ids.push_back(row.Id);
    for (const TFilterCommand& row : TBMProcess::FilterCommands()) ids.push_back(row.Id);
    for (const TPaletteCommand& row : TBMProcess::PaletteCommands()) ids.push_back(row.Id);
    for (const TColourCommand& row : TBMProcess::ColourCommands()) ids.push_back(row.Id);
    // The grab needs its board, the import and export a file, the colour
    // adjustment its own window: each is tried on its own elsewhere.
    const std::set<unsigned> elsewhere{CM_GRAB, CM_IMPORTFILE, CM_EXPORTFILE, CM_PALADJUST};
    for (const TMethodCommand& row : TBMProcess::MethodCommands())
      if (row.Changes != TChangeScope::Nothing && !elsewhere.count(row.Id)) ids.push_back(row.Id);
    return ids;
  }
};

struct Snapshot {
  TPicture Picture;
  TPixelRect Window;
  std::string History;
  explicit Snapshot(const TBMProcess* w) : Picture(w->Picture()), Window(w->ProcessingRect()), History(w->History()) {}
  bool operator==(const Snapshot& o) const {
    return Picture == o.Picture && Window == o.Window && History == o.History;
  }
};

TEST_F(UndoTest, EveryCommandIsUndoneToTheExactBytesAndRedone) {
  for (unsigned id : ChangingCommands()) {
    TBMProcess* w = Varied();
    // The palette's copies to and from the colour table need a display
    // palette that differs from it.
    if (id == CM_UPDATEPALETTE || id == CM_RESTOREPALETTE) app->SendCommand(CM_NEGPALETTE);
    const Snapshot before(w);
    AnswerFor(id);
    app->SendCommand(id);
    const Snapshot after(w);
    ASSERT_FALSE(after == before) << "command " << id << " changed nothing";
    ASSERT_TRUE(w->CanUndo()) << id;

    app->SendCommand(CM_EDITUNDO);
    EXPECT_TRUE(Snapshot(w) == before) << "undo of command " << id;
    EXPECT_TRUE(w->CanRedo()) << id;
    app->SendCommand(CM_EDITREDO);
    EXPECT_TRUE(Snapshot(w) == after) << "redo of command " << id;
    EXPECT_TRUE(app->MessageBoxes.empty()) << id << ": " << app->MessageBoxes.front().Text;
    delete w;
  }
}

TEST_F(UndoTest, StepsAreTakenBackNewestFirstAndANewCommandEndsTheRedo) {
  TBMProcess* w = NewImage(40, 30);
  w->SetProcessingRect(kWindow);
  const Snapshot start(w);
  user.Answer("10");
  app->SendCommand(CM_FILLCONST);
  const Snapshot filled(w);
  app->SendCommand(CM_VERTMIRROR);
  app->SendCommand(CM_NEGPALETTE);
  EXPECT_EQ(w->History(), "Fill \r\nVertMirror \r\n");

  app->SendCommand(CM_EDITUNDO);
  app->SendCommand(CM_EDITUNDO);
  EXPECT_TRUE(Snapshot(w) == filled);
  app->SendCommand(CM_EDITUNDO);
  EXPECT_TRUE(Snapshot(w) == start);
  EXPECT_FALSE(w->CanUndo());
  app->SendCommand(CM_EDITUNDO);  // nothing left: nothing happens
  EXPECT_TRUE(Snapshot(w) == start);

  app->SendCommand(CM_EDITREDO);
  EXPECT_TRUE(Snapshot(w) == filled);
  app->SendCommand(CM_INVERT);  // cancelled prompt: no step, the redo steps stay
  EXPECT_TRUE(w->CanRedo());
  user.Answer("0");
  app->SendCommand(CM_THRESHOLD);
  EXPECT_FALSE(w->CanRedo());
  delete w;
}

TEST_F(UndoTest, OperationsOnSeveralWindowsAreUndoneInTheWindowTheyChanged) {
  TBMProcess* a = Varied();
  TBMProcess* b = NewImage(40, 30);
  SetPixels(b, [](int c, int) { return c; });
  const Snapshot before(b);
  for (int pick : {0, 0, 1})
    user.Dialog([pick](TDialog& d) {
      d.SelectListItem(ID_LISTBOX, pick);
      d.PressButton(IDOK);
    });
  app->SendCommand(CM_ADDCHILDREN);
  EXPECT_FALSE(Snapshot(b) == before);
  b->Undo();
  EXPECT_TRUE(Snapshot(b) == before);

  for (int pick : {0, 1})
    user.Dialog([pick](TDialog& d) {
      d.SelectListItem(ID_LISTBOX, pick);
      d.PressButton(IDOK);
    });
  app->SendCommand(CM_COPYPALETTE);
  EXPECT_EQ(b->Picture().Info.bmiColors[1].rgbGreen, a->Picture().Info.bmiColors[1].rgbGreen);
  b->Undo();
  EXPECT_TRUE(Snapshot(b) == before);
  delete a;
  delete b;
}

TEST_F(UndoTest, TheColourAdjustmentIsOneStep) {
  TBMProcess* w = Varied();
  const Snapshot before(w);
  w->AdjustDisplayColours(40, -20, 0);
  EXPECT_FALSE(Snapshot(w) == before);
  w->Undo();
  EXPECT_TRUE(Snapshot(w) == before);
  delete w;
}

// A progress dialog whose cancel is pressed once `rows` rows were shown.
class CancellingStatus : public TStatus {
 public:
  CancellingStatus(TBMProcess* parent, int rows) : TStatus(parent, "STATUS"), rows_(rows) {}
  void Update() override {
    TStatus::Update();
    if (!GetItemText(ID_STATUSCURRENT).empty() && --rows_ == 0) PressButton(IDCANCEL);
  }

 private:
  int rows_;
};

TEST_F(UndoTest, ACancelInAnyKindOfDialogLeavesNoTrace) {
  enum class Kind { BytePrompt, Choice, Parameters, Progress };
  struct Case {
    unsigned id;
    Kind kind;
  };
  const Case cases[] = {
      {CM_FILLCONST, Kind::BytePrompt}, {CM_BLUR, Kind::BytePrompt},     {CM_PIXELATE, Kind::BytePrompt},
      {CM_TRANSLATE, Kind::BytePrompt}, {CM_HISTLOCAL, Kind::BytePrompt}, {CM_HIGHPASS, Kind::Choice},
      {CM_EMBOSS, Kind::Choice},        {CM_LOWPASS, Kind::Choice},       {CM_DIP, Kind::Choice},
      {CM_XPANDGRAY, Kind::Parameters}, {CM_ZOOM, Kind::Parameters},      {CM_SHEAR, Kind::Parameters},
      {CM_HISTLOCAL, Kind::Progress},   {CM_MEDIAN, Kind::Progress},      {CM_SOBELHV, Kind::Progress},
      {CM_ZOOM, Kind::Progress},        {CM_SHEAR, Kind::Progress},       {CM_FFT, Kind::Progress},
  };
  for (const Case& c : cases) {
    TBMProcess* w = Varied();
    const Snapshot before(w);
    const std::uint64_t state = w->UndoSteps().State();
    if (c.kind == Kind::Progress) {
      w->SetProgressDialog(static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(w, 2))));
      AnswerFor(c.id);
    } else {
      user.Press(IDCANCEL);
    }
    app->SendCommand(c.id);
    EXPECT_TRUE(Snapshot(w) == before) << "command " << c.id << " kind " << static_cast<int>(c.kind);
    EXPECT_EQ(w->UndoSteps().State(), state) << c.id;
    EXPECT_EQ(w->ProgressDialog(), nullptr) << c.id;
    EXPECT_TRUE(app->MessageBoxes.empty()) << c.id;
    delete w;
  }
}

TEST_F(UndoTest, ACancelPartWayThroughALargePictureLeavesItAsItWas) {
  TBMProcess* w = NewImage(2000, 1500);
  SetPixels(w, [](int c, int r) { return (c ^ r) & 0xFF; });
  const Snapshot before(w);
  w->SetProgressDialog(static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(w, 400))));
  user.Answer("15");
  app->SendCommand(CM_HISTLOCAL);
  EXPECT_TRUE(Snapshot(w) == before);
  delete w;
}

TEST_F(UndoTest, ACancelledJoinClosesTheWindowItMade) {
  for (int i = 0; i < 3; ++i) NewImage(16, 8);
  TBMProcess* red = static_cast<TBMProcess*>(Windows().front());
  red->SetProgressDialog(static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(red, 2))));
  for (int pick : {0, 1, 2})
    user.Dialog([pick](TDialog& d) {
      d.SelectListItem(ID_LISTBOX, pick);
      d.PressButton(IDOK);
    });
  app->SendCommand(CM_COMB24);
  EXPECT_EQ(Windows().size(), 3u);
  for (TWindow* window : Windows()) delete window;
}

}  // namespace
