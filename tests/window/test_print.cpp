// Printing: the tokens of the printer entry, the print scale, the print
// module's failures and its abort box, and pages printed through the PDF
// driver, turned back into pixels with pdftoppm and looked at; a PDF that
// cannot be written whole leaves the file it would have replaced.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "platform/profile.h"
#include "temp_path.h"
#include "window/uprint.h"
#include "write_faults.h"

namespace {

TEST(NextToken, SplitsAtEachDelimiterWithoutSkippingAny) {
  struct Case {
    const char* entry;
    std::vector<const char*> tokens;  // nullptr: no token
  };
  // An entry with n delimiters has n + 1 tokens, empty ones included, so "," gives two empty
  // tokens and "" gives one. After the last token the answer is null, and asking again still gives
  // null.
  const std::vector<Case> cases{
      {"LaserJet,HPPCL,LPT1:", {"LaserJet", "HPPCL", "LPT1:", nullptr}},
      {"", {"", nullptr, nullptr}},
      {"a,,c", {"a", "", "c", nullptr}},
      {"a,b", {"a", "b", nullptr}},
      {"a,b,c,d", {"a", "b", "c", "d", nullptr}},
      {",", {"", "", nullptr}},
  };
  for (const Case& c : cases) {
    // NextToken needs a writable, null-terminated text, hence the copy with one byte more than
    // strlen. The buffer has to live through the whole inner loop, because the calls after the
    // first pass null and continue in the same text.
    std::vector<char> buffer(c.entry, c.entry + std::strlen(c.entry) + 1);
    for (size_t i = 0; i < c.tokens.size(); ++i) {
      const char* token = NextToken(i == 0 ? buffer.data() : nullptr, ',');
      if (!c.tokens[i]) EXPECT_EQ(token, nullptr) << c.entry << " token " << i;
      else EXPECT_STREQ(token, c.tokens[i]) << c.entry << " token " << i;
    }
  }
}

TEST(PrintScaleFactor, WholeFactorsAndAFractionWhenThePictureWouldVanish) {
  struct Case {
    int scale, printerDpi, screenDpi, printable, width;
    double factor;
  };
  // Factors are whole numbers with the remainder dropped, as in 2480 div 100 = 24, so that image
  // pixels stay equal squares. Only where the division would give 0, as 72 div 96 or 2480 div 3000
  // does, is the true fraction used instead.
  const std::vector<Case> cases{
      {1, 300, 96, 2480, 100, 1.0},             // none
      {2, 300, 96, 2480, 100, 3.0},             // screen: 300 div 96
      {2, 72, 96, 600, 100, 0.75},              // a printer coarser than the screen
      {3, 300, 96, 2480, 100, 24.0},            // maximize: 2480 div 100
      {3, 300, 96, 2480, 3000, 2480.0 / 3000},  // wider than the page: fitted
      {3, 300, 96, 2480, 2480, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(PrintScaleFactor(c.scale, c.printerDpi, c.screenDpi, c.printable, c.width), c.factor)
        << "scale " << c.scale << " width " << c.width;
}

// A page rendered to pixels.
struct Page {
  // The pixels lie row after row from the top, three bytes each in the order red, green, blue,
  // with no padding between rows.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  TColorRef At(int x, int y) const {
    // There is no range check, so the point must lie on the page. On a page 114 wide, (12, 5)
    // starts at byte 3 * (5 * 114 + 12) = 1746.
    const std::uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return RGB(p[0], p[1], p[2]);
  }
};

// Colours within 3 levels of each other, channel by channel: a page
// rendered below the printer's resolution may round its colours.
::testing::AssertionResult Looks(TColorRef seen, TColorRef wanted) {
  // Each shift picks out one colour byte. The bytes are made signed before subtracting, since an
  // unsigned difference would wrap instead of going below zero.
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((seen >> shift) & 0xFF) - static_cast<int>((wanted >> shift) & 0xFF)) > 3)
      return ::testing::AssertionFailure() << std::hex << "colour 0x" << seen << " is not 0x" << wanted;
  return ::testing::AssertionSuccess();
}

// The shell finds the program or returns a non-zero status; the tests that look at pages skip
// themselves without it.
bool HavePdftoppm() { return std::system("command -v pdftoppm >/dev/null 2>&1") == 0; }

// The top-left w x h pixels of the PDF's first page at `dpi`.
std::optional<Page> Render(const std::string& pdf, int dpi, int w, int h) {
  const std::string base = TempPath("page");
  // With -singlefile the result is named base.ppm without a page number, which is the name read
  // back below. The -W and -H limits cut out just the corner the test looks at, which keeps the
  // image small.
  const std::string command = "pdftoppm -f 1 -l 1 -singlefile -r " + std::to_string(dpi) + " -x 0 -y 0 -W " +
                              std::to_string(w) + " -H " + std::to_string(h) + " '" + pdf + "' '" + base + "'";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(base + ".ppm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Page page;
  in >> magic >> page.width >> page.height >> maxValue;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // every colour by one byte.
  in.get();
  // If the file could not be opened, width and height are still 0, so this reserves nothing and
  // the check at the end rejects the page.
  page.rgb.resize(3 * static_cast<size_t>(page.width) * page.height);
  in.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
  std::filesystem::remove(base + ".ppm");
  // Checked after the file has been removed, so a bad result leaves nothing behind either. A read
  // that came up short also puts the stream into the failed state.
  if (magic != "P6" || !in) return std::nullopt;
  return page;
}

constexpr TColorRef kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kGreen = RGB(0, 160, 0),
                    kBlue = RGB(0, 0, 255);

// Gives each test its own settings file and its own PDF path, so that the printer entry comes from
// the test and not from the user's settings.
class PrintTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    settings = TempPath("settings.ini");
    pdf = TempPath("print.pdf");
    SetProfilePath(settings);
  }
  void TearDown() override {
    // The profile is turned away from the temporary file before that file is deleted. Removing a
    // file that was never made is no error, so tests that print nothing need no special case.
    SetProfilePath("");
    std::filesystem::remove(settings);
    std::filesystem::remove(pdf);
    AppTest::TearDown();
  }

  // A failed ASSERT in here leaves only this helper; the calling test is marked as failed but runs
  // on.
  void UsePrinter(const std::string& entry) { ASSERT_TRUE(WriteProfileString("windows", "device", entry)); }

  // A cols x rows image: blue, with a red left half and a green 10 x 10
  // square at the top left, in the colours of palette entries 200, 10, 50.
  TBMProcess* ColouredImage(int cols, int rows) {
    TBMProcess* w = NewImage(cols, rows);
    EditPicture(w, [](TPicture& p) {
      // The table stores blue, green, red and a reserved byte in that order, so this entry is pure
      // red and entry 200 is pure blue.
      p.Info.bmiColors[10] = {0, 0, 255, 0};
      p.Info.bmiColors[50] = {0, 160, 0, 0};
      p.Info.bmiColors[200] = {255, 0, 0, 0};
      // The display palette is built from the table, so it has to be renewed after the entries
      // change.
      p.DisplayFromTable(p.PaletteSize());
    });
    // Row 0 is at the bottom, so the top ten rows are those from rows - 10 up. In a 100 x 80
    // image, column 5 of row 75 is green, column 5 of row 40 red and column 60 blue.
    SetPixels(w, [&](int c, int r) { return c < 10 && r >= rows - 10 ? 50 : c < cols / 2 ? 10 : 200; });
    // Rebuilds the shown bitmap, which would otherwise still hold the picture from before the new
    // pixels and colours.
    w->BmpCreate();
    return w;
  }

  // Prints the window at `scale` (1, 2, 3) through the print dialog.
  void Print(TBMProcess* w, int scale) {
    // The answer must be queued before the command is sent, because the dialog runs inside the
    // command.
    user.Dialog([scale](TDialog& d) {
      // Relies on the ids of the three buttons following one another in the order none, screen,
      // maximize: scale 3 checks ID_PRINTNONE + 2.
      d.CheckButton(ID_PRINTNONE + scale - 1, true);
      d.PressButton(IDOK);
    });
    const std::vector<std::uint8_t> before = Pixels(w);
    app->SendCommand(CM_FILEPRINT);
    EXPECT_EQ(Pixels(w), before) << "printing changed the image";
    // Holds after a failed job as well, so callers can print again straight away.
    EXPECT_FALSE(Printing);
  }

  static std::vector<std::uint8_t> Pixels(TBMProcess* w) {
    MatrixLock lock(w->Picture().Pixels);
    // Copies the whole block while it is locked, so the result stays valid after the lock has
    // ended and can be compared later.
    return {w->Picture().Pixels.ArrayAddr, w->Picture().Pixels.ArrayAddr + w->Picture().Pixels.ByteSize()};
  }

  std::string settings, pdf;
};

TEST_F(PrintTest, ThePrintScaleDialogOpensUncheckedAndStoresTheFirstCheckedChoice) {
  TBMProcess* w = NewImage(8, 8);
  UsePrinter("");  // the scale is stored even when the printer then fails
  // The order of the rows matters: 0 presses OK with nothing checked, which has to keep the 3
  // stored by the row before it. The dialog must open unchecked each time, although a scale is
  // already stored.
  for (const auto& [press, expected] : std::vector<std::pair<int, int>>{{ID_PRINTMAXIMIZE, 3}, {0, 3}, {ID_PRINTSCREEN, 2}}) {
    user.Dialog([press](TDialog& d) {
      if (press) d.CheckButton(press, true);
      d.PressButton(IDOK);
    });
    app->SendCommand(CM_FILEPRINT);
    ASSERT_FALSE(app->Dialogs.empty());
    const TDialogRecord& shown = app->Dialogs.back();
    EXPECT_EQ(shown.Resource, "PRINTDLG");
    EXPECT_EQ(shown.Caption, "Print scale");
    EXPECT_TRUE(shown.Checked.empty());
    EXPECT_EQ(w->PrintScale(), expected);
  }
}

TEST_F(PrintTest, AnEmptyOrUnknownPrinterEntryFailsToInitialize) {
  NewImage(8, 8);
  struct Case {
    std::string entry, why;
  };
  // The cases fail one step further on each time: no entry, a driver name that is not known, a PDF
  // driver without its third field, and a queue that does not exist.
  const Case cases[] = {
      {"", "No printer is set"},
      {"Printer,nosuchdriver,LPT1:", "The printer driver \"nosuchdriver\" is not known (cups or pdf)"},
      {"Printer,pdf", "The PDF printer names no file"},
      {"nosuchqueue-xyz,cups,", "The printer cannot be found"},
  };
  for (const auto& [entry, why] : cases) {
    UsePrinter(entry);
    // Emptied for each case so that the count of one below refers to this entry alone.
    app->MessageBoxes.clear();
    app->SendCommand(CM_FILEPRINT);
    ASSERT_EQ(app->MessageBoxes.size(), 1u) << entry;
    EXPECT_EQ(app->MessageBoxes[0].Text, "Printer initialization failed\n" + why +
                                             ": the entry device= in section [windows] of " + ProfilePath() +
                                             " is \"" + entry +
                                             "\"; for example device=PDF,pdf,~/graventa-page.pdf prints into a PDF file")
        << entry;
    EXPECT_EQ(app->MessageBoxes[0].Caption, "error");
    // A start that fails must leave neither a running job nor an abort box behind.
    EXPECT_FALSE(Printing);
    EXPECT_EQ(AbortDlg, nullptr);
  }
}

TEST_F(PrintTest, TheSettingsFileIsMadeOnFirstUseWithAPrinterEntry) {
  ASSERT_FALSE(std::filesystem::exists(settings));
  // The result is ignored: reading an entry is what creates the missing file.
  GetProfileString("windows", "device", "");
  std::ifstream in(settings);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[windows]\n"), std::string::npos);
  // The line break in front requires the entry to stand at the start of a line.
  EXPECT_NE(text.str().find("\ndevice="), std::string::npos);
  // Another entry is added beside it, and read back.
  ASSERT_TRUE(WriteProfileString("windows", "other", "x"));
  // Written in lower case and read in other cases: section and key names are matched without
  // regard to case.
  EXPECT_EQ(GetProfileString("Windows", "OTHER", ""), "x");
}

TEST_F(PrintTest, TheSettingsFileIsReplacedWholeKeepingItsModeAndLink) {
  namespace fs = std::filesystem;
  // The profile path will be a link to a file in this folder, so a write that simply put a new
  // file at the profile path would destroy the link.
  const std::string folder = TempPath("settings-folder"), real = folder + "/graventa.ini";
  const std::string before = "[windows]\ndevice=\n";
  fs::create_directories(folder);
  MakeFile(real, before);
  fs::permissions(real, fs::perms(0600));
  fs::create_symlink(real, settings);
  ASSERT_TRUE(WriteProfileString("windows", "device", "PDF,pdf,x.pdf"));
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
  // The old device line is replaced, not followed by a second one.
  EXPECT_EQ(FileText(real), "[windows]\ndevice=PDF,pdf,x.pdf\n");

  // A folder that cannot be written: no change, and the caller hears so.
  MakeFile(real, before);
  const ChildOutcome outcome = InReadOnlyFolder(folder, [] {
    return std::string(WriteProfileString("windows", "device", "y") ? "written" : "refused");
  });
  // A report that begins with "skip:" carries no result, so there is nothing to compare.
  if (outcome.report.rfind("skip:", 0) != 0) {
    EXPECT_EQ(outcome.report, "refused");
  }
  EXPECT_EQ(Disturbed(folder, real, before), "");
  // The link now points nowhere; TearDown removes the link itself.
  fs::remove_all(folder);
}

TEST_F(PrintTest, PagesShowTheImageAtTheTopLeftAtEachScaleInItsPaletteColours) {
  if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  TBMProcess* w = ColouredImage(100, 80);
  UsePrinter("PDF,pdf," + pdf);
  // The second scale depends on the screen the test runs on, so its resolution is asked for. At 96
  // dots per inch the factor is 300 div 96 = 3.
  const int screenDpi = w->GetDC()->GetDeviceCaps(LOGPIXELSX);
  struct Case {
    int scale;
    double factor;  // printer pixels per image pixel at 300 dots per inch
  };
  for (const Case& c : {Case{1, 1.0}, Case{2, std::max(1, 300 / screenDpi) * 1.0}, Case{3, 24.0}}) {
    SCOPED_TRACE("print scale " + std::to_string(c.scale));
    Print(w, c.scale);
    EXPECT_TRUE(app->MessageBoxes.empty());
    // Rendered at a quarter of the printer's resolution when the picture is large.
    const int dpi = c.factor > 4 ? 75 : 300;
    // Rendered pixels per image pixel: 24 at 75 dots per inch gives 24 * 75 / 300 = 6.
    const double f = c.factor * dpi / 300;
    // Covers 110 x 90 image pixels, ten more each way than the picture, so that the white beside
    // and below it can be checked. At f = 6 that is 664 x 544.
    auto page = Render(pdf, dpi, static_cast<int>(110 * f) + 4, static_cast<int>(90 * f) + 4);
    ASSERT_TRUE(page);
    // Takes image coordinates. Adding a half aims at the middle of a pixel: 99.5 at f = 6 is
    // rendered column 597, inside the last pixel's 594 to 599.
    auto at = [&](double x, double y) { return page->At(static_cast<int>(x * f), static_cast<int>(y * f)); };
    EXPECT_TRUE(Looks(at(0.5, 0.5), kGreen));  // the top-left pixel at the page's corner
    EXPECT_TRUE(Looks(at(5, 5), kGreen));
    EXPECT_TRUE(Looks(at(12, 5), kRed));
    EXPECT_TRUE(Looks(at(25, 40), kRed));
    EXPECT_TRUE(Looks(at(75, 40), kBlue));
    EXPECT_TRUE(Looks(at(99.5, 79.5), kBlue));  // the last pixel
    EXPECT_TRUE(Looks(at(102, 40), kWhite));
    EXPECT_TRUE(Looks(at(50, 82), kWhite));
  }
}

TEST_F(PrintTest, MaximizeFitsAnImageWiderThanThePageToItsWidth) {
  if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  TBMProcess* w = ColouredImage(3000, 40);
  UsePrinter("PDF,pdf," + pdf);
  Print(w, 3);
  EXPECT_TRUE(app->MessageBoxes.empty());
  // 2480 printer pixels wide, 40 * 2480 / 3000 = 33 high.
  auto page = Render(pdf, 300, 2480, 40);
  ASSERT_TRUE(page);
  EXPECT_TRUE(Looks(page->At(20, 16), kRed));
  EXPECT_TRUE(Looks(page->At(2470, 16), kBlue));
  EXPECT_TRUE(Looks(page->At(2470, 31), kBlue));
  EXPECT_TRUE(Looks(page->At(1000, 35), kWhite));
}

TEST_F(PrintTest, AFileThatCannotBeWrittenIsReportedAndLeavesTheImageAlone) {
  TBMProcess* w = ColouredImage(16, 16);
  // The folder does not exist, so the job fails at the start and the text speaks of
  // initialization, unlike the device below, which fails only when written to.
  UsePrinter("PDF,pdf,/nonexistent-folder/page.pdf");
  Print(w, 1);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text.rfind("Printer initialization failed\n", 0), 0u);
  EXPECT_NE(app->MessageBoxes[0].Text.find("/nonexistent-folder/page.pdf"), std::string::npos);

  // A device that fills up in the middle of the job.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  app->MessageBoxes.clear();
  // This device can be opened, but each write reports a full disk.
  UsePrinter("PDF,pdf,/dev/full");
  Print(w, 1);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Text,
            "Printing failed: the page did not come out\nUnable to write /dev/full: No space left on device");
  EXPECT_EQ(app->MessageBoxes[0].Caption, "error");
  // The device must still be a device: putting a finished file in its place, as is done for
  // ordinary files, would turn it into a regular one.
  EXPECT_EQ(std::filesystem::symlink_status("/dev/full").type(), std::filesystem::file_type::character);

  // A device that takes everything.
  app->MessageBoxes.clear();
  UsePrinter("PDF,pdf,/dev/null");
  Print(w, 1);
  EXPECT_TRUE(app->MessageBoxes.empty());
  EXPECT_EQ(std::filesystem::symlink_status("/dev/null").type(), std::filesystem::file_type::character);
}

TEST_F(PrintTest, APrintThatFailsOrIsStoppedLeavesTheOldFileAsItWas) {
  TBMProcess* w = ColouredImage(300, 300);
  SetPixels(w, [](int c, int r) {  // noise, which no PDF compression squeezes below the small disk
    // The unsigned products wrap at 32 bits, which is well defined, so the noise is the same on
    // each run. The top eight bits give a value from 0 to 255.
    std::uint32_t x = static_cast<std::uint32_t>(c) * 73856093u ^ static_cast<std::uint32_t>(r) * 19349663u;
    x = (x ^ (x >> 13)) * 0x5bd1e995u;
    return x >> 24;
  });
  const std::string folder = TempPath("print-failing"), target = folder + "/page.pdf", old(900, 'o');
  UsePrinter("PDF,pdf," + target);
  // Checks no scale, so the stored one is kept, and returns what the user was told. Both failing
  // folders below use it.
  auto print = [&] {
    user.Dialog([](TDialog& d) { d.PressButton(IDOK); });
    app->SendCommand(CM_FILEPRINT);
    return MessagesShown();
  };

  const ChildOutcome full = OnSmallDisk(folder, [&](const char* reason) {
    MakeFile(target, old);
    const std::string told = print();
    const std::string expected =
        "Printing failed: the page did not come out\nUnable to write " + target + ": " + reason + "\n";
    // The report equals "told why\n" only if the message matched in full and the old file was
    // found undisturbed; otherwise it holds the differing text itself.
    return (told == expected ? "told why\n" : told) + Disturbed(folder, target, old);
  });
  EXPECT_EQ(full.report, "told why\n") << "a disk that fills up";

  MakeFile(target, old);
  // Everybody may write the file itself, so a refusal can only come from the folder, where the new
  // file would have to be made.
  std::filesystem::permissions(target, std::filesystem::perms(0666));
  const ChildOutcome readOnly = InReadOnlyFolder(folder, print);
  if (readOnly.report.rfind("skip:", 0) != 0) {
    EXPECT_EQ(readOnly.report.rfind("Printer initialization failed\nUnable to write " + target + ": ", 0), 0u)
        << readOnly.report;
    EXPECT_EQ(Disturbed(folder, target, old), "") << "a read-only folder";
  }

  ASSERT_TRUE(PrnStart("job"));
  // Cancelled before the page is ended, so the job never reaches the point where its output
  // replaces the old file.
  AbortDlg->PressButton(IDCANCEL);
  NewPage();
  PrnStop();
  EXPECT_EQ(Disturbed(folder, target, old), "") << "a stopped job";
  std::filesystem::remove_all(folder);
}

TEST_F(PrintTest, CancelOrEscInTheAbortBoxAbandonsTheJob) {
  UsePrinter("PDF,pdf," + pdf);
  // The Cancel button and Esc arrive under different ids, and both must stop the job.
  for (int button : {int(ID_ABORTCANCEL), int(IDCANCEL)}) {
    ASSERT_TRUE(PrnStart("job"));
    ASSERT_NE(AbortDlg, nullptr);
    EXPECT_EQ(AbortDlg->Caption(), "PRINTING");
    EXPECT_EQ(AbortDlg->GetItemText(ID_ABORTTEXT), "Press esc or select cancel to stop");
    AbortDlg->PressButton(button);
    EXPECT_TRUE(Aborted);
    // The cancel only sets a flag; ending the page on a job so marked leaves a negative Status.
    // PrnStop is still needed to take down the box and end the job.
    NewPage();
    EXPECT_LT(Status, 0);
    PrnStop();
    EXPECT_FALSE(Printing);
    EXPECT_EQ(AbortDlg, nullptr);
    EXPECT_FALSE(std::filesystem::exists(pdf)) << "an abandoned job left its file";
  }
  // Giving up a job is the user's choice and is not reported as an error.
  EXPECT_TRUE(app->MessageBoxes.empty());
  // The next job prints.
  ASSERT_TRUE(PrnStart("job"));
  NewPage();
  PrnStop();
  EXPECT_TRUE(std::filesystem::exists(pdf));
}

}  // namespace
