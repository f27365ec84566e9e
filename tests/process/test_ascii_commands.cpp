// "&Ascii I/O": export and import through the file dialogs, the messages of
// files that cannot be written or read, and cancelling either.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process_support.h"
#include "temp_path.h"
#include "write_faults.h"

namespace {

// Runs the ASCII export and import commands with file names queued in advance as the user's
// answers, then checks file bytes, pixels, message boxes and history. A line of the format holds
// row, column and value. AsciiTest supplies a temporary path and removes it afterwards, and
// CancellingStatus takes the place of the progress dialog to cancel at a chosen update. Tests of
// failure compare the state before and after, because a refused or cancelled command must leave
// both the image and an existing file as they were.
std::string Fixture(const char* name) { return std::string(GRAVENTA_FIXTURES) + "/" + name; }

std::string ReadAll(const std::string& path) {
  // Binary mode keeps the carriage returns, which the byte-for-byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteAll(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on file before a
  // command reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// A progress dialog that presses its cancel button at its `at`-th update.
class CancellingStatus : public TStatus {
 public:
  CancellingStatus(TBMProcess* parent, int at) : TStatus(parent, "STATUS"), at_(at) {}
  void Update() override {
    TStatus::Update();
    // The test for equality presses the button once, even if more updates follow.
    if (++updates_ == at_) PressButton(IDCANCEL);
  }

 private:
  // The initializer belongs to updates_ alone; at_ is set by the constructor.
  int at_, updates_ = 0;
};

class AsciiTest : public ProcessTest {
 protected:
  void TearDown() override {
    std::error_code ec;
    // Some tests never create the file; with an error code, removal reports trouble there instead
    // of throwing.
    std::filesystem::remove(path, ec);
    ProcessTest::TearDown();
  }
  std::string path = TempPath("ascii.dat");
};

}  // namespace

TEST_F(AsciiTest, ExportWritesTheTwoByTwoExampleByteForByte) {
  TBMProcess* w = NewImage(4, 2);
  SetPixels(w, [](int c, int r) { return c == 0 ? (r == 0 ? 0 : 10) : c == 1 ? (r == 0 ? 200 : 255) : 1; });
  user.File(path);
  app->SendCommand(CM_EXPORTFILE);
  const std::string text = ReadAll(path);
  // The lines go down each column in turn, and a level is written times 3.5: 10 gives 35.0, 200
  // gives 700.0 and 255 gives 892.5. Each line takes 11 bytes with its line end, so four take 44.
  EXPECT_EQ(text.substr(0, 44), "0 0   0.0\r\n1 0  35.0\r\n0 1 700.0\r\n1 1 892.5\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);  // every column of the padded rows
  EXPECT_EQ(app->Dialogs.size(), 1u);  // the size dialog; no other
  EXPECT_EQ(w->History(), "");
  EXPECT_TRUE(app->MessageBoxes.empty());
}

TEST_F(AsciiTest, ExportSaysWhenItCannotWriteAndRefusesDeepImages) {
  NewImage(4, 2);
  const std::string nowhere = "/nonexistent-dir/x.dat";
  user.File(nowhere);
  app->SendCommand(CM_EXPORTFILE);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text, "Unable to write " + nowhere + ": No such file or directory");

  user.File(Fixture("bmp_magick_24bit_5x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  user.File(path);
  app->SendCommand(CM_EXPORTFILE);
  ASSERT_EQ(app->MessageBoxes.size(), 2u);
  EXPECT_EQ(app->MessageBoxes[1].Text, "24 bit image, decompose to 3 X 8 bit images first");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AsciiTest, ImportRescalesKeepsTheWindowsNameAndSkipsOutsideLines) {
  user.File(Fixture("bmp_magick_8bit_7x3.bmp"));
  app->SendCommand(CM_MDIFILEOPEN);
  TBMProcess* w = Active();
  const std::string name = w->FileName();
  const auto before = Pixels(w);
  // The values run from 0 to 100 and are stretched to 0 to 254, so 50 becomes 127. The third line
  // names row 1000 of a 3-row image and is skipped. Row comes first: "1 3 100" sets column 3 of
  // row 1.
  WriteAll(path, "0 0 0\r\n2 1 50\r\n1000 0 75\r\n1 3 100\r\n");
  user.File(path);
  app->SendCommand(CM_IMPORTFILE);
  EXPECT_TRUE(app->MessageBoxes.empty());
  EXPECT_EQ(Pixel(w, 0, 0), 0);
  EXPECT_EQ(Pixel(w, 1, 2), 127);
  EXPECT_EQ(Pixel(w, 3, 1), 254);
  auto after = Pixels(w);
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  // At most three, not exactly three, since a pixel may already have held its new level.
  EXPECT_LE(changed, 3);
  EXPECT_EQ(w->FileName(), name);
  EXPECT_EQ(w->History(), "");

  user.File(std::nullopt);  // cancelled: the name stays too
  app->SendCommand(CM_IMPORTFILE);
  EXPECT_EQ(w->FileName(), name);
}

TEST_F(AsciiTest, RefusedImportFilesSayWhyAndChangeNoPixel) {
  TBMProcess* w = NewImage(8, 4);
  SetPixels(w, [](int c, int r) { return c + 8 * r; });
  const auto before = Pixels(w);
  struct Case { std::string text; std::string message; };
  const Case cases[] = {
      {"0 0 1\r\n0 1 2\r\n0 2 x\r\n", "Line 3 of " + path + " does not hold a row, a column and a value"},
      {"", path + " holds no row, column and value lines"},
      {"0 0 7\r\n1 1 7\r\n", "Every value in " + path + " is 7"},
  };
  // The first text has two good lines before the bad one, so nothing may be written until the
  // whole file has been checked. The last has equal values, which leave no range to stretch.
  for (const Case& c : cases) {
    app->MessageBoxes.clear();
    WriteAll(path, c.text);
    user.File(path);
    app->SendCommand(CM_IMPORTFILE);
    ASSERT_EQ(app->MessageBoxes.size(), 1u) << c.text;
    // Comparing rfind at position 0 with 0 tests that the message begins with this text; the
    // remark about unchanged pixels is looked for separately.
    EXPECT_EQ(app->MessageBoxes[0].Text.rfind(c.message, 0), 0u) << app->MessageBoxes[0].Text;
    EXPECT_NE(app->MessageBoxes[0].Text.find("no pixel was changed"), std::string::npos);
    EXPECT_EQ(Pixels(w), before) << c.text;
  }
  app->MessageBoxes.clear();
  user.File(TempPath("no-such.dat"));
  app->SendCommand(CM_IMPORTFILE);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text, "Unable to open " + TempPath("no-such.dat"));
}

TEST_F(AsciiTest, ExportThenImportLowersEveryLevelAboveZeroByOne) {
  TBMProcess* w = NewImage(16, 16);
  SetPixels(w, [](int c, int r) { return 16 * r + c; });
  // Both answers are queued now: the export takes the first and the import the second.
  user.File(path).File(path);
  app->SendCommand(CM_EXPORTFILE);
  app->SendCommand(CM_IMPORTFILE);
  const auto after = Pixels(w);
  // The highest level lands on 254, so v becomes v * 254 / 255 with the fraction dropped: 200
  // gives 199.2 and then 199, and 255 gives 254.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(after[v], v == 0 ? 0 : v - 1) << v;
}

TEST_F(AsciiTest, CancelStopsImportWithNoPixelChangedAndExportWithNoFileLeft) {
  TBMProcess* w = NewImage(512, 512);
  SetPixels(w, [](int c, int r) { return (c ^ r) & 0xFF; });
  user.File(path);
  app->SendCommand(CM_EXPORTFILE);
  // On a flat image the rescaled pattern from the file would show at once if the import wrote it.
  SetPixels(w, [](int, int) { return 77; });
  const auto before = Pixels(w);

  // The file is read in blocks of a megabyte, twice: the dialog's title and
  // label are two updates, then one a block. Cancel during the second pass.
  ASSERT_GT(std::filesystem::file_size(path), 3u << 20);  // three blocks a pass
  w->SetProgressDialog(static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(w, 7))));
  user.File(path);
  app->SendCommand(CM_IMPORTFILE);
  EXPECT_EQ(Pixels(w), before);
  EXPECT_EQ(w->ProgressDialog(), nullptr);
  EXPECT_TRUE(app->MessageBoxes.empty());

  // A cancelled export leaves no new file, and an old one as it was.
  const std::string folder = TempPath("ascii-cancelled"), second = folder + "/pixels.dat";
  std::filesystem::create_directories(folder);
  for (const std::string old : {"", "0 0 1.0\r\n"}) {
    if (!old.empty()) WriteAll(second, old);
    // Each round needs a new dialog, because the count of the last one is used up and the window
    // lets go of its dialog when a command ends.
    w->SetProgressDialog(static_cast<TStatus*>(Application->MakeWindow(new CancellingStatus(w, 10))));
    user.File(second);
    app->SendCommand(CM_EXPORTFILE);
    // A file may be there afterwards only if one was written before the export.
    EXPECT_EQ(std::filesystem::exists(second), !old.empty());
    EXPECT_EQ(Disturbed(folder, second, old), "");
    EXPECT_TRUE(app->MessageBoxes.empty());
  }
  std::filesystem::remove_all(folder);
}

TEST_F(AsciiTest, AnExportThatFailsKeepsTheOldFileAndNeverRemovesADevice) {
  TBMProcess* w = NewImage(256, 256);
  SetPixels(w, [](int c, int r) { return c ^ r; });
  const std::string folder = TempPath("export-full"), target = folder + "/pixels.dat", old(900, 'o');
  const ChildOutcome outcome = OnSmallDisk(folder, [&](const char* reason) {
    MakeFile(target, old);
    user.File(target);
    app->SendCommand(CM_EXPORTFILE);
    const std::string told = MessagesShown();
    // Unexpected messages go into the report as they are, so a failed comparison shows them.
    // Whatever Disturbed returns is appended, and both parts have to be right for the report to
    // match.
    return (told == "Unable to write " + target + ": " + reason + "\n" ? "told why\n" : told) +
           Disturbed(folder, target, old);
  });
  EXPECT_EQ(outcome.report, "told why\n");
  std::filesystem::remove_all(folder);

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  user.File("/dev/full");
  app->SendCommand(CM_EXPORTFILE);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text, "Unable to write /dev/full: No space left on device");
  // An export that deleted its failed output, or put a regular file in its place, would fail here.
  EXPECT_EQ(std::filesystem::symlink_status("/dev/full").type(), std::filesystem::file_type::character);
}
