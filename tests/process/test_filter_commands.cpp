// The neighbourhood filters, the dithers and the power spectrum through the
// menu: their dialogs, the frame of the processing window, the history, the
// monochrome window of the 16-level dither, and memory running out.
#include <filesystem>
#include <fstream>

#include "process_support.h"
#include "temp_path.h"

namespace {

using FilterTest = ProcessTest;

std::uint8_t Noise(int c, int r) { return static_cast<std::uint8_t>((c * 37 + r * 91 + c * r * 13) % 251); }

// Every filter row keeps the frame of the processing window and what lies
// outside it, logs its line and closes its progress dialog.
TEST_F(FilterTest, EveryFilterKeepsTheFrameOfTheWindowAndLogsItsLine) {
  for (const TFilterCommand& row : TBMProcess::FilterCommands()) {
    SCOPED_TRACE(row.HistoryName);
    TBMProcess* w = NewImage(16, 12);
    SetPixels(w, Noise);
    const TPixelRect window{2, 3, 12, 9};
    w->SetProcessingRect(window);
    const std::vector<std::uint8_t> before = Pixels(w);
    if (row.Id == CM_BLUR) user.Answer("2");
    app->SendCommand(row.Id);
    const std::vector<std::uint8_t> after = Pixels(w);
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 16; ++c) {
        const bool interior = c > window.FirstCol && c < window.LastCol && r > window.FirstRow && r < window.LastRow;
        if (!interior) { EXPECT_EQ(after[r * 16 + c], before[r * 16 + c]) << c << "," << r; }
      }
    EXPECT_NE(after, before);
    EXPECT_EQ(w->History(), std::string(row.HistoryName) + "\r\n");
    EXPECT_EQ(w->ProgressDialog(), nullptr);
    w->CloseWindow();
  }
}

TEST_F(FilterTest, AWindowOfFewerThanThreeColumnsChangesNothing) {
  TBMProcess* w = NewImage(16, 12);
  SetPixels(w, Noise);
  w->SetProcessingRect({4, 0, 5, 11});
  const std::vector<std::uint8_t> before = Pixels(w);
  for (const TFilterCommand& row : TBMProcess::FilterCommands()) {
    if (row.Id == CM_BLUR) user.Answer("1");
    app->SendCommand(row.Id);
  }
  EXPECT_EQ(Pixels(w), before);
}

TEST_F(FilterTest, DialogsChooseTheMethodAndAreKeptBetweenCommands) {
  TBMProcess* w = NewImage(8, 8);
  SetPixels(w, [](int c, int r) { return c == 3 && r == 3 ? 255 : 0; });
  user.Dialog([](TDialog& d) { d.CheckButton(ID_RAD3, true); d.PressButton(IDOK); });
  app->SendCommand(CM_HIGHPASS);
  EXPECT_EQ(app->Dialogs.back().Caption, "High Pass Filter");
  EXPECT_EQ(w->Choices().HighPass, 3);
  EXPECT_EQ(Pixel(w, 3, 3), 255);  // a lone white pixel stays white for every strength
  user.Press(IDCANCEL);            // a cancelled dialog keeps the method and runs nothing
  app->SendCommand(CM_HIGHPASS);
  EXPECT_EQ(w->Choices().HighPass, 3);
  EXPECT_EQ(w->History(), "High Pass \r\n");
}

TEST_F(FilterTest, TheMedianRemovesALoneWhitePixel) {
  TBMProcess* w = NewImage(8, 8);
  SetPixels(w, [](int c, int r) { return c == 4 && r == 4 ? 255 : 0; });
  app->SendCommand(CM_MEDIAN);
  EXPECT_EQ(Pixel(w, 4, 4), 0);
}

TEST_F(FilterTest, WithoutMemoryForTheScratchImageTheImageIsUntouched) {
  TBMProcess* w = NewImage(64, 64);
  SetPixels(w, Noise);
  const std::vector<std::uint8_t> before = Pixels(w);
  const std::uint64_t saved = GlobalMaxBlock();
  SetGlobalMaxBlock(1024);
  app->SendCommand(CM_SMOOTH);
  SetGlobalMaxBlock(saved);
  ASSERT_EQ(app->MessageBoxes.size(), 1u);
  EXPECT_EQ(app->MessageBoxes[0].Caption, "Error");
  EXPECT_EQ(Pixels(w), before);
  EXPECT_EQ(w->History(), "");
}

TEST_F(FilterTest, TheDithersTurnTheWindowBlackAndWhite) {
  for (unsigned command : {CM_DITHER4, CM_DITHER3, CM_HALFTONE, CM_DITHDIFF}) {
    TBMProcess* w = NewImage(12, 9);
    SetPixels(w, Noise);
    app->SendCommand(command);
    // The halftone changes whole 3 x 3 cells only, from (1, 1) on.
    const bool cells = command == CM_HALFTONE;
    for (int r = cells ? 1 : 0; r < (cells ? 7 : 9); ++r)
      for (int c = cells ? 1 : 0; c < (cells ? 10 : 12); ++c)
        ASSERT_TRUE(Pixel(w, c, r) == 0 || Pixel(w, c, r) == 255) << command << ": " << c << "," << r;
    EXPECT_FALSE(w->History().empty());
    w->CloseWindow();
  }
}

TEST_F(FilterTest, TheSixteenLevelDitherMakesAMonochromeWindowThatRefusesGreyCommands) {
  TBMProcess* w = NewImage(12, 5);
  SetPixels(w, [](int c, int) { return c * 20; });
  app->SendCommand(CM_DITH16);
  EXPECT_EQ(w->PixelWidth(), 64);  // 48 bits padded to whole 4-byte rows
  EXPECT_EQ(w->PixelHeight(), 20);
  EXPECT_EQ(w->BitCount(), 1);
  // No grey levels are left: the pixels are the rows of a 1-bit picture.
  EXPECT_EQ(w->Picture().Pixels.MaxCols, 8);
  EXPECT_EQ(w->Picture().Pixels.MaxRows, 20);
  EXPECT_TRUE(w->ShownBitmap());
  EXPECT_EQ(w->History(), "Dith16 \r\n");

  app->MessageBoxes.clear();
  for (unsigned command : {CM_DITH16, CM_FILLCONST, CM_SMOOTH, CM_ROTATE, CM_FFT, CM_HISTO}) app->SendCommand(command);
  EXPECT_EQ(app->MessageBoxes.size(), 6u);
  EXPECT_EQ(w->History(), "Dith16 \r\n");

  // It saves as a 1-bit BMP file.
  const std::string path = TempPath("dith16.bmp");
  user.File(path);
  app->SendCommand(CM_FILESAVE);
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 14u + 48u + 8u * 20u);
  EXPECT_EQ(bytes[28], 1);
}

TEST_F(FilterTest, TheSpectrumOfASinglePixelIsFlat) {
  TBMProcess* w = NewImage(256, 256);
  SetPixels(w, [](int c, int r) { return c == 0 && r == 0 ? 255 : 0; });
  app->SendCommand(CM_FFT);
  EXPECT_EQ(Pixel(w, 128, 128), 0);
  EXPECT_GE(Pixel(w, 10, 200), 254);
  EXPECT_EQ(w->History(), "FFT \r\n");
  EXPECT_EQ(w->ProgressDialog(), nullptr);
}

}  // namespace
