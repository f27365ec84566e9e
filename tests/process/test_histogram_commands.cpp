// The histogram commands: equalization, the stretch between levels found in
// the histogram, and the local equalization with its progress dialog.
#include <functional>

#include "platform/globalmem.h"
#include "process_support.h"

using HistogramCommandTest = ProcessTest;

TEST_F(HistogramCommandTest, EqualizeMapsByTheCumulativeHistogramOfTheProcessingWindow) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, [](int c, int) { return c < 4 ? 7 : 3; });
  w->SetProcessingRect({0, 0, 3, 3});  // only sevens
  app->SendCommand(CM_HISTEQUAL);
  EXPECT_EQ(w->Histogram()[7], 1.0L);
  EXPECT_EQ(Pixel(w, 0, 0), 255);
  EXPECT_EQ(Pixel(w, 4, 0), 3);  // outside the processing window
  EXPECT_EQ(w->History(), "HistEqual \r\n");

  TBMProcess* half = NewImage(8, 4);
  SetPixels(half, [](int c, int) { return c < 4 ? 0 : 255; });
  app->SendCommand(CM_HISTEQUAL);
  EXPECT_EQ(Pixel(half, 0, 0), 127);
  EXPECT_EQ(Pixel(half, 7, 3), 255);
}

namespace {
// Runs "Stretch Hist." with the threshold on a fresh 256 x 1 image made by
// `value`, after "Histogram" when asked; answers the pixels.
struct StretchCase {
  std::function<int(int)> value;
  bool histogramFirst;
  std::string threshold;
  std::vector<std::pair<int, int>> mappings;  // pixel column -> new value
};
}  // namespace

TEST_F(HistogramCommandTest, StretchUsesTheSecondCountingLevelFromEachEnd) {
  auto ramp = [](int c) { return c; };
  const StretchCase cases[] = {
      // Every level present: Lo = 1, Hi = 254.
      {ramp, true, "0", {{0, 0}, {1, 0}, {2, 1}, {254, 253}, {255, 255}}},
      // Only 99..102: Lo = 100, Hi = 101.
      {[](int c) { return 99 + c % 4; }, true, "0", {{0, 0}, {1, 0}, {2, 127}, {3, 255}}},
      // No histogram calculated yet in the window: it is calculated first.
      {ramp, false, "0", {{0, 0}, {1, 0}, {2, 1}, {254, 253}, {255, 255}}},
      // The threshold counts in thousandths of the total: each level here holds
      // 1/256, about 3.9 thousandths.
      {ramp, true, "3", {{1, 0}, {2, 1}, {254, 253}, {255, 255}}},
      {ramp, true, "4", {{0, 0}, {1, 255}, {128, 255}, {255, 255}}},
      // Exactly two counting levels side by side (Lo = 255, Hi = 254): no ramp.
      {[](int c) { return c < 128 ? 254 : 255; }, true, "0", {{0, 0}, {200, 255}}},
  };
  for (const StretchCase& c : cases) {
    TBMProcess* w = NewImage(256, 1);
    SetPixels(w, [&](int col, int) { return c.value(col); });
    if (c.histogramFirst) app->SendCommand(CM_HISTO);
    user.Answer(c.threshold);
    app->SendCommand(CM_STRHIST);
    EXPECT_EQ(app->Dialogs.back().Caption, "Stretch Histogram");
    EXPECT_EQ(TextOf(app->Dialogs.back(), ID_PROMPT), "Histogram threshold");
    for (const auto& [col, to] : c.mappings)
      EXPECT_EQ(Pixel(w, col, 0), to) << "threshold " << c.threshold << " column " << col;
    EXPECT_EQ(w->History(), "StrHist \r\n");
    w->CloseWindow();
  }
}

// ---------------------------------------------------------------------------
// Local equalization.

namespace {

// The rectangle the local equalization of block size n produces in a
// processing window, everything else being 0.
bool Processed(int c, int r, int n, int firstCol, int firstRow, int lastCol, int lastRow) {
  const int h = n / 2;
  return c >= firstCol + h && c <= lastCol - n && r >= firstRow + h && r <= lastRow - h;
}

}  // namespace

TEST_F(HistogramCommandTest, LocalEqualizationOfAUniformImage) {
  struct Case { int n; int firstCol, firstRow, lastCol, lastRow; };
  const Case cases[] = {
      {3, 0, 0, 11, 7},  {3, 2, 1, 9, 6},  {1, 0, 0, 11, 7},  {1, 3, 2, 5, 2},
      {12, 0, 0, 11, 7},  // no smaller than the width: nothing processed, all 0
      {7, 1, 0, 10, 7},
  };
  for (const Case& c : cases) {
    TBMProcess* w = NewImage(12, 8);
    SetPixels(w, [](int, int) { return 50; });
    w->SetProcessingRect({c.firstCol, c.firstRow, c.lastCol, c.lastRow});
    user.Answer(std::to_string(c.n));
    app->SendCommand(CM_HISTLOCAL);
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 12; ++col)
        EXPECT_EQ(Pixel(w, col, r), Processed(col, r, c.n, c.firstCol, c.firstRow, c.lastCol, c.lastRow) ? 255 : 0)
            << "block " << c.n << " at " << col << "," << r;
    EXPECT_EQ(w->History(), "Histo Local \r\n");
    EXPECT_EQ(w->ProgressDialog(), nullptr);
    w->CloseWindow();
  }
}

TEST_F(HistogramCommandTest, LocalEqualizationRanksEachPixelInItsBlock) {
  TBMProcess* w = NewImage(8, 3);
  SetPixels(w, [](int c, int r) { return 10 * c + r; });  // rises to the right and upwards
  user.Answer("3");
  app->SendCommand(CM_HISTLOCAL);
  // The centre of a 3 x 3 block of distinct values is the fifth smallest:
  // Trunc(5 x 255 / 9) = 141, at columns 1 .. 8 - 3 of row 1.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(Pixel(w, c, 1), c >= 1 && c <= 4 ? 141 : 0) << c;
  EXPECT_EQ(Pixel(w, 2, 0), 0);
  EXPECT_EQ(w->Histogram()[40], 1.0L);  // the counts of the last block stay
}

TEST_F(HistogramCommandTest, LocalEqualizationWithBlockSizeZeroDoesNothing) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, [](int c, int r) { return c + r; });
  const std::vector<std::uint8_t> before = Pixels(w);
  for (const bool cancel : {false, true}) {
    if (cancel) user.Press(IDCANCEL);
    else user.Answer("0");
    app->SendCommand(CM_HISTLOCAL);
    EXPECT_EQ(app->Dialogs.back().Caption, "Histogram Equalize");
    EXPECT_EQ(TextOf(app->Dialogs.back(), ID_PROMPT), "Block size");
  }
  EXPECT_EQ(Pixels(w), before);
  EXPECT_EQ(w->History(), "");
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(HistogramCommandTest, LocalEqualizationWithoutMemoryForItsScratchMatrixSaysSo) {
  TBMProcess* w = NewImage(64, 64);
  SetPixels(w, [](int c, int r) { return c + r; });
  const std::vector<std::uint8_t> before = Pixels(w);
  const std::uint64_t saved = GlobalMaxBlock();
  SetGlobalMaxBlock(1024);
  user.Answer("3");
  app->SendCommand(CM_HISTLOCAL);
  SetGlobalMaxBlock(saved);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Caption, "Error");
  EXPECT_EQ(app->MessageBoxes[0].Style, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_NE(app->MessageBoxes[0].Text.find("memory"), std::string::npos);
  EXPECT_EQ(Pixels(w), before);
  EXPECT_EQ(w->History(), "");
  EXPECT_EQ(w->ProgressDialog(), nullptr);
}

// ---------------------------------------------------------------------------
// The progress dialog.

namespace {

// What a progress dialog was shown, and what happened while it pumped.
struct Watched {
  std::string title, total, label;
  std::vector<std::string> rows;
  bool disposed = false;
};

// A progress dialog that records what it shows and, at its first update of a
// row, does what a person might do meanwhile.
class WatchingStatus : public TStatus {
 public:
  WatchingStatus(TBMProcess* parent, Watched& seen, std::function<void()> meanwhile)
      : TStatus(parent, "STATUS"), seen_(seen), meanwhile_(std::move(meanwhile)) {}
  ~WatchingStatus() override {
    Record();
    seen_.disposed = true;
  }

  void Update() override {
    TStatus::Update();
    Record();
    if (seen_.rows.size() == 1 && meanwhile_) std::exchange(meanwhile_, nullptr)();
  }

 private:
  void Record() {
    seen_.title = GetItemText(ID_STATUSTITLE);
    seen_.total = GetItemText(ID_STATUSTOTAL);
    seen_.label = GetItemText(ID_STATUSLABEL);
    const std::string current = GetItemText(ID_STATUSCURRENT);
    if (!current.empty() && (seen_.rows.empty() || seen_.rows.back() != current)) seen_.rows.push_back(current);
  }

  Watched& seen_;
  std::function<void()> meanwhile_;
};

}  // namespace

TEST_F(HistogramCommandTest, ProgressDialogShowsTheRowsAndIsDisposedAtTheEnd) {
  TBMProcess* w = NewImage(8, 6);
  SetPixels(w, [](int, int) { return 50; });
  Watched seen;
  w->SetProgressDialog(static_cast<TStatus*>(Application->MakeWindow(new WatchingStatus(w, seen, nullptr))));
  ASSERT_NE(w->ProgressDialog(), nullptr);
  user.Answer("3");
  app->SendCommand(CM_HISTLOCAL);

  EXPECT_EQ(seen.title, "Histogram equalize");
  EXPECT_EQ(seen.total, "    6 rows");
  EXPECT_EQ(seen.label, "Current row");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"    1", "    2", "    3", "    4"}));
  EXPECT_TRUE(seen.disposed);
  EXPECT_EQ(w->ProgressDialog(), nullptr);

  // A second run opens a fresh dialog of its own and disposes of it too.
  user.Answer("3");
  app->SendCommand(CM_HISTLOCAL);
  EXPECT_EQ(w->ProgressDialog(), nullptr);
  EXPECT_EQ(w->History(), "Histo Local \r\nHisto Local \r\n");
}

TEST_F(HistogramCommandTest, WhileTheCommandRunsItsWindowTakesNoOtherCommandAndStaysOpenUntilCancelled) {
  TBMProcess* w = NewImage(8, 6);
  SetPixels(w, [](int, int) { return 50; });
  Watched seen;
  std::size_t dialogsMeanwhile = 0;
  bool closedChildren = true, stillContinuing = true, statusOpen = false;
  TStatus* status = nullptr;
  auto meanwhile = [&] {
    const std::size_t dialogs = app->Dialogs.size();
    user.Answer("200");
    app->SendCommand(CM_FILLCONST);  // refused: no prompt, no fill
    w->RouteCommand(CM_INVERT);
    dialogsMeanwhile = app->Dialogs.size() - dialogs;
    w->CloseWindow();  // refused
    closedChildren = Frame().CloseChildren();
    status->PressButton(IDCANCEL);  // the command stops at the next row
    stillContinuing = status->Continue();
    statusOpen = status->IsOpen();
  };
  status = static_cast<TStatus*>(Application->MakeWindow(new WatchingStatus(w, seen, meanwhile)));
  w->SetProgressDialog(status);
  user.Answer("1");
  app->SendCommand(CM_HISTLOCAL);

  EXPECT_EQ(dialogsMeanwhile, 0u);
  EXPECT_FALSE(closedChildren);
  EXPECT_FALSE(stillContinuing);
  EXPECT_TRUE(statusOpen);
  ASSERT_EQ(Windows().size(), 1u);
  EXPECT_FALSE(w->IsBusy());
  // The cancel puts the picture back as it was and logs nothing.
  EXPECT_EQ(w->History(), "");
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Pixel(w, c, r), 50) << c << "," << r;

  // Afterwards the window takes commands again; the answer typed for the
  // refused one is still waiting.
  app->SendCommand(CM_FILLCONST);
  EXPECT_EQ(Pixel(w, 7, 5), 200);
}
