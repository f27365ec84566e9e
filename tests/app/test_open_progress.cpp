// Opening a file with the progress dialog: its rows are counted, and its
// cancel stops the reading and leaves no window behind.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "process/progress_dialog.h"

namespace {

struct Seen {
  std::string title, total;
  std::vector<std::string> rows;
  bool disposed = false;
};

// A progress dialog that records what it shows and presses its cancel
// button once it has shown `cancelAt` rows (0: never). An update comes before
// its text is set, so the last text is recorded as the dialog goes.
class CancellingStatus : public TStatus {
 public:
  CancellingStatus(TWindowsObject* parent, Seen& seen, int cancelAt)
      : TStatus(parent, "STATUS"), seen_(seen), cancelAt_(cancelAt) {}
  ~CancellingStatus() override {
    Record();
    seen_.disposed = true;
  }

  void Update() override {
    TStatus::Update();
    Record();
    if (cancelAt_ > 0 && static_cast<int>(seen_.rows.size()) == cancelAt_) PressButton(IDCANCEL);
  }

 private:
  void Record() {
    seen_.title = GetItemText(ID_STATUSTITLE);
    seen_.total = GetItemText(ID_STATUSTOTAL);
    const std::string row = GetItemText(ID_STATUSCURRENT);
    if (!row.empty() && (seen_.rows.empty() || seen_.rows.back() != row)) seen_.rows.push_back(row);
  }

  Seen& seen_;
  int cancelAt_;
};

const std::string kFixtures = GRAVENTA_FIXTURES;

}  // namespace

TEST_F(AppTest, AnOpenShowsItsRowsAndItsCancelLeavesNoWindow) {
  struct Case {
    const char* file;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"/bmp_magick_8bit_7x3.bmp", {"    1", "    2", "    3"}},
      {"/gif_magick_7x5.gif", {"    1", "    2", "    3", "    4", "    5"}},
  };
  for (const Case& c : cases) {
    for (int cancelAt : {0, 1, 2}) {
      Seen seen;
      Frame().OpenProgressFrom = 0;  // every picture counts as large
      Frame().OpenStatus =
          static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(app->MainWindow, seen, cancelAt)));
      ASSERT_NE(Frame().OpenStatus, nullptr);
      user.File(kFixtures + c.file);
      app->SendCommand(CM_MDIFILEOPEN);

      EXPECT_EQ(seen.title, "Open") << c.file;
      EXPECT_EQ(seen.total, "    " + std::to_string(c.rows.size()) + " rows") << c.file;
      EXPECT_TRUE(seen.disposed) << c.file;
      EXPECT_TRUE(app->MessageBoxes.empty()) << c.file;
      if (cancelAt == 0) {
        EXPECT_EQ(seen.rows, c.rows) << c.file;
        ASSERT_EQ(Windows().size(), 1u) << c.file;
        EXPECT_EQ(Active()->FileName(), kFixtures + c.file);
        Active()->CloseWindow();
      } else {
        // The reading stops at the next row: no window, nothing left over.
        EXPECT_EQ(seen.rows, std::vector<std::string>(c.rows.begin(), c.rows.begin() + cancelAt + 1)) << c.file;
        EXPECT_TRUE(Windows().empty()) << c.file;
        EXPECT_EQ(ImageCount, 0) << c.file;
      }
    }
  }
}

TEST_F(AppTest, ASmallPictureOpensWithoutTheProgressDialog) {
  Seen seen;
  Frame().OpenStatus = static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(app->MainWindow, seen, 1)));
  user.File(kFixtures + "/bmp_magick_8bit_7x3.bmp");
  app->SendCommand(CM_MDIFILEOPEN);
  EXPECT_EQ(seen.title, "");
  EXPECT_TRUE(seen.rows.empty());
  EXPECT_TRUE(seen.disposed);
  EXPECT_EQ(Windows().size(), 1u);
}
