// The headless driver: its grammar, its exit statuses and a round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/batch.h"
#include "platform/profile.h"
#include "temp_path.h"

namespace {
struct Outcome {
  int status;
  std::string out, err;
};

// Parses the words and runs them as one batch. Words that do not parse give status 2, set here,
// with the parser's problem as err and no output; otherwise the status is RunBatch's answer. A
// test can so tell a grammar error from a failed step.
Outcome RunSteps(const std::vector<std::string>& args) {
  std::string problem;
  auto steps = ParseBatchArguments(args, problem);
  if (!steps) return {2, "", problem};
  std::ostringstream out, err;
  const int status = RunBatch(*steps, out, err);
  return {status, out.str(), err.str()};
}

std::string Temp(const std::string& name) {
  return TempPath("batch-" + name);
}
}  // namespace

TEST(BatchScript, MalformedScriptsNameTheLine) {
  std::string problem;
  EXPECT_FALSE(ParseBatchScript("new 4 4\n\nfrobnicate\n", problem));
  EXPECT_EQ(problem, "line 3: unknown step 'frobnicate'");
  EXPECT_FALSE(ParseBatchScript("run \"Fill constant 10\n", problem));
  EXPECT_EQ(problem, "line 1: a quoted word is not closed");
  EXPECT_FALSE(ParseBatchScript("# comment\nselect 1 2 3\n", problem));
  EXPECT_EQ(problem, "line 2: 'select' takes 4 word(s), got 3");

  auto steps = ParseBatchScript("new 8 4\nrun \"BM &Modify/Fill constant\" 10\n", problem);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 2u);
  // The quotes keep the spaces and the slash in one word and are themselves dropped; Words leaves
  // out the step's own name, run.
  EXPECT_EQ((*steps)[1].Words, (std::vector<std::string>{"BM &Modify/Fill constant", "10"}));
  EXPECT_EQ((*steps)[1].Line, 2);
}

TEST(BatchScript, AScriptFileThatCannotBeReadIsRefusedWithTheReason) {
  const std::string folder = Temp("a-folder"), missing = Temp("no-such-script.txt");
  std::filesystem::create_directories(folder);
  struct Case {
    std::string path, problem;
  };
  for (const Case& c : {Case{folder, "cannot read " + folder + ": it is a folder, not a script"},
                        Case{missing, "cannot read " + missing + ": No such file or directory"}}) {
    std::string problem;
    EXPECT_FALSE(ReadBatchScriptFile(c.path, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(BatchRun, InfoDescribesTheActiveWindow) {
  // At 8 bits a bitmap row is padded to a multiple of four bytes, so the asked width 250 becomes
  // 252 in the caption and the size.
  Outcome o = RunSteps({"new", "250", "100", "select", "1", "2", "3", "4", "info"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("caption: new 252X100X8\nsize: 252 x 100\nbits: 8\npalette: 256\nwindow: 1 2 3 4\n"),
            std::string::npos)
      << o.out;
}

TEST(BatchRun, StepsThatCannotRunStopWithStatusOne) {
  // These cases pass the grammar and fail in the run, hence status 1 and not 2: a step without an
  // open window, a path that does not exist, an unknown menu text.
  EXPECT_EQ(RunSteps({"info"}).status, 1);
  EXPECT_EQ(RunSteps({"open", "/nonexistent/x.bmp"}).status, 1);
  EXPECT_EQ(RunSteps({"new", "4", "4", "run", "No such item"}).status, 1);
  // An item that no window handles is no silent success.
  const Outcome unhandled = RunSteps({"new", "4", "4", "run", "&Change title"});
  EXPECT_EQ(unhandled.status, 1);
  EXPECT_NE(unhandled.err.find("nothing handles \"&Change title\""), std::string::npos) << unhandled.err;
  EXPECT_EQ(RunSteps({"new", "4", "4", "select", "0", "0", "9", "9"}).status, 1);
  EXPECT_EQ(RunSteps({"save", Temp("x.bmp")}).status, 1);

  const std::string damaged = Temp("damaged.bmp");
  std::FILE* f = std::fopen(damaged.c_str(), "wb");
  std::fputs("BM not really a bitmap", f);
  std::fclose(f);
  Outcome o = RunSteps({"open", damaged});
  EXPECT_EQ(o.status, 1);
  // It starts with "BM", so it is a bitmap whose header size no header has.
  EXPECT_NE(o.err.find("Graventa: Unable to create Windows 3.0 bitmap from file " + damaged +
                       "\nThe bitmap's header is "),
            std::string::npos)
      << o.err;
  // Without the leading "BM" the file is turned away with a different message than the damaged
  // bitmap above.
  const std::string text = Temp("text.bmp");
  f = std::fopen(text.c_str(), "wb");
  std::fputs("not a bitmap at all", f);
  std::fclose(f);
  o = RunSteps({"open", text});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Graventa: No a windows 3.0 bitmap file"), std::string::npos) << o.err;
}

// The first run reopens its GIF, so its info describes pixels that have already been through that
// format; the second takes them through a BMP and another GIF. The corners of select are
// inclusive: 0 0 9 2 is a block of 10 by 3 in a picture 7 rows high, so a copy turned upside down
// or mirrored would not match.
TEST(BatchRun, GifToBmpAndBackKeepsThePixels) {
  const std::string gif = Temp("a.gif"), bmp = Temp("a.bmp"), gif2 = Temp("b.gif");
  // An asymmetric picture: a bright block in the bottom left corner.
  Outcome first = RunSteps({"new", "30", "7", "select", "0", "0", "9", "2", "run", "Fill constant", "200",
                            "save", gif, "open", gif, "save", bmp, "info"});
  ASSERT_EQ(first.status, 0) << first.err;
  Outcome second = RunSteps({"open", bmp, "save", gif2, "open", gif2, "info"});
  ASSERT_EQ(second.status, 0) << second.err;
  // Without a checksum line find gives npos and substr throws, so the test fails instead of
  // comparing two empty texts.
  auto checksum = [](const std::string& out) { return out.substr(out.find("checksum:")); };
  EXPECT_EQ(checksum(first.out), checksum(second.out));
}

TEST(BatchRun, RunAnswersPromptsAndHistoryListsTheCommands) {
  // The words after a menu text answer its prompts: 10 goes to Fill constant and 128 to Invert. An
  // item is found by its path through the menu or by its own text.
  Outcome o = RunSteps({"new", "8", "8", "run", "BM &Modify/Fill constant", "10", "run", "Invert", "128", "history"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Fill \nInvert \n");

  Outcome refused = RunSteps({"new", "8", "8", "run", "Fill constant", "256"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("refused its answer"), std::string::npos) << refused.err;

  // Invert asks for one value; the word left over fails the step instead of passing unnoticed.
  Outcome leftover = RunSteps({"new", "8", "8", "run", "Invert", "1", "2"});
  EXPECT_EQ(leftover.status, 1);
}

TEST(BatchRun, UndoAndRedoTakeBackAndMakeAgainAndNothingAsksToSave) {
  const std::string undone = Temp("undone.bmp"), redone = Temp("redone.bmp"), blank = Temp("blank.bmp");
  // Two undos take back Invert and then Fill, so undone must hold the blank picture. One redo
  // brings back Fill alone, which is why history at that point lists a single command.
  Outcome o = RunSteps({"new", "8", "8", "save", blank, "run", "Fill constant", "10", "run", "Invert", "128",
                        "undo", "undo", "save", undone, "redo", "history", "redo", "save", redone});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Fill \n");
  EXPECT_EQ(o.err, "");  // the changed window closes at the end without a question
  std::ifstream a(blank, std::ios::binary), b(undone, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));

  Outcome nothing = RunSteps({"new", "8", "8", "undo"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("nothing to undo"), std::string::npos) << nothing.err;
  EXPECT_EQ(RunSteps({"new", "8", "8", "redo"}).status, 1);
}

TEST(BatchRun, TheMouseDragsClicksAndReadsOut) {
  // The mouse counts y downwards from the top, the picture upwards from the bottom. With 200 rows,
  // the drag from 110,70 to 10,20 gives rows 200 - 70 = 130 and 200 - 20 = 180, and its columns
  // are put in rising order; the readout at 5,7 is row 200 - 7 = 193.
  Outcome o = RunSteps({"new", "256", "200", "drag", "110", "70", "10", "20", "info", "readout", "5", "7", "click", "3",
                        "3"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("window: 10 130 110 180"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("readout:   5,193   0"), std::string::npos) << o.out;
}

TEST(BatchRun, EveryGeometryCommandRunsByItsMenuText) {
  // Zoom takes three answers. The last selection covers 10 by 3 pixels, so Cutout leaves a picture
  // of 12 by 3, its row padded to a multiple of four. Show Rectangle runs as well but adds nothing
  // to the history.
  Outcome o = RunSteps({"new", "40", "30", "run", "Pixelate", "2", "run", "Zoom", "2", "1.5", "Interpolate", "run",
                        "Vert Mirror", "run", "Horz Mirror", "run", "Rotate 90", "run", "Translate", "3", "run",
                        "Shear", "10", "select", "0", "0", "9", "2", "run", "Cutout", "run", "Show Rectangle",
                        "info", "history"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("size: 12 x 3"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Pixelate \nZoom \nVertMirror \nHorzMirror \nRotate \nTranslate \nShear \nCutout \n"),
            std::string::npos)
      << o.out;
}

TEST(BatchRun, ToolAndPrintScaleAreChosenInTheOptionsWindow) {
  Outcome o = RunSteps({"new", "8", "8", "info", "tool", "Zoom", "printscale", "maximize", "tool", "&Pasting", "info"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("tool: Windowing\nprint scale: None\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("tool: Pasting\nprint scale: Maximize\n"), std::string::npos) << o.out;

  // A choice of the other group, or of none, is no choice; nor is a step without a window.
  for (const auto& args : {std::vector<std::string>{"new", "8", "8", "tool", "Screen"},
                           std::vector<std::string>{"new", "8", "8", "printscale", "Huge"},
                           std::vector<std::string>{"tool", "Zoom"}}) {
    // The word before the last is the step's name in all three cases. A list of two words opens no
    // window first, so the other message is expected.
    Outcome bad = RunSteps(args);
    EXPECT_EQ(bad.status, 1) << args[args.size() - 2];
    EXPECT_NE(bad.err.find(args.size() > 2 ? "the options have no \"" + args.back() + "\""
                                           : std::string("no image window is open")),
              std::string::npos)
        << bad.err;
  }

  std::string problem;
  EXPECT_FALSE(ParseBatchScript("tool\n", problem));
  EXPECT_EQ(problem, "line 1: 'tool' takes 1 word(s), got 0");
}

TEST(BatchRun, EveryFilterDitherAndTheSpectrumRunByTheirMenuTexts) {
  // Severe, NE, Mild, 3 and Horizontal answer the prompts of the items before them. The history
  // must hold its nineteen names in one unbroken run, in the order of the steps; some differ from
  // the menu texts, as Pwr Spectrum is recorded as FFT.
  Outcome o = RunSteps({"new", "40", "30", "run", "High Pass filter", "Severe", "run", "Edges", "run", "Emboss", "NE",
                        "run", "Sobel H", "run", "Sobel V", "run", "Sobel HV", "run", "Low Pass Filter", "Mild", "run",
                        "Blur", "3", "run", "Smooth", "run", "Vert smooth", "run", "Horz smooth", "run", "Dip",
                        "Horizontal", "run", "Median", "run", "Pwr Spectrum", "run", "Dither4", "run", "Dither3", "run",
                        "Halftone", "run", "Dith Diff", "run", "Dither16", "info", "history"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("bits: 1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("High Pass \nEdges \nEmboss \nSobelH \nSobelV \nSobelHV \nLow Pass \nBlur \nSmooth \n"
                       "Vert smth \nHorz smth \nDip \nMedian \nFFT \nDither4 \nDither3 \nHalftone \nDithDiff \n"
                       "Dith16 \n"),
            std::string::npos)
      << o.out;
}

TEST(BatchRun, PaletteColourAndAsciiCommandsRunByTheirMenuTexts) {
  // These commands change the display palette and leave the colour table alone. Brighten stops at
  // 255 for entry 250 instead of wrapping round. Color adjust with 100 and -60 turns entry 200
  // into red 200 + 100, held at 255, green 200 - 60 = 140 and blue still 200.
  Outcome o = RunSteps({"new", "4", "2", "run", "Brighten", "run", "Brighten", "palette", "250", "run", "Rainbow",
                        "palette", "127", "128", "run", "Restore palette", "run", "Color adjust", "100", "-60",
                        "palette", "200"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "display palette: 256 entries\ncolour table: 256 entries\n"
            "250: display 255 255 255  table 250 250 250\n"
            "display palette: 256 entries\ncolour table: 256 entries\n"
            "127: display   0   1   0  table 127 127 127\n"
            "128: display   0 255   2  table 128 128 128\n"
            "display palette: 256 entries\ncolour table: 256 entries\n"
            "200: display 255 140 200  table 200 200 200\n");

  // An adjustment window left open: the picture has no palette handle.
  o = RunSteps({"new", "4", "2", "run", "Color adjust", "palette", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("256 entries (no palette handle)"), std::string::npos) << o.out;

  const std::string data = Temp("round.dat");
  // One bright pixel, so the exported values have a range to import.
  std::vector<std::string> steps{"new", "4", "2", "select", "0", "0", "0", "0", "run", "Fill constant", "200",
                                 "select", "0", "0", "3", "1", "run", "Bitmap export", data, "run", "Bitmap import", data};
  // Gray scale and Grayscale are two different items. The first five items leave no history entry,
  // nor do export and import; the remaining seven record one command each.
  for (const char* item : {"Gray scale", "Green", "Dim", "Negative", "Update palette", "Grayscale", "Red component",
                           "Green component", "Blue component", "Y (luminance) component", "I component",
                           "Q component"})
    steps.insert(steps.end(), {"run", item});
  steps.push_back("history");
  o = RunSteps(steps);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Fill \nGrayscale \nRedComponent \nGreenComponent \nBlueComponent \nY component \nI component \nQ component \n");
  std::filesystem::remove(data);

  // The word count is right, so the parser lets x through and the step fails in the run.
  EXPECT_EQ(RunSteps({"new", "4", "2", "palette", "x"}).status, 1);
}

TEST(BatchRun, TheOperationsOnSeveralWindowsPickTheirWindowsByCaption) {
  const std::string w = "new 8X4X8";
  std::vector<std::string> steps{"new", "8", "4", "run", "Fill constant", "100", "new", "8", "4", "run",
                                 "Fill constant", "30"};
  // Each operation takes two inputs and an output, chosen by caption; #2 picks the second of two
  // windows with the same caption. The output is also the second input, so its pixels carry over
  // from one operation to the next.
  for (const char* op : {"Add bitmaps", "Subtract", "Multiply", "Divide", "AND", "OR", "XOR", "Min", "Max",
                         "Average", "Compare", "Mask", "Overlay"})
    for (const std::string& word : {std::string("run"), std::string(op), w, w + "#2", w + "#2"}) steps.push_back(word);
  // Later steps name windows that earlier ones made, so the order matters: YIQ2RGB makes the yiq
  // window, RGB to 24bit takes it and makes rgb24bit, and splitting that gives the red and green
  // planes for Animate. The blue plane is the active window when info runs.
  for (const char* word : {"run", "Copy Palette", "new 8X4X8", "new 8X4X8#2", "run", "YIQ2RGB", "new 8X4X8",
                                  "new 8X4X8", "new 8X4X8#2", "run", "RGB to 24bit", "yiq 8X4X8", "new 8X4X8",
                                  "new 8X4X8#2", "run", "24 bit to r,g,b", "rgb24bit 8X4X24", "run", "Animate",
                                  "red 24X4X8", "green 24X4X8", "info"})
    steps.push_back(word);
  Outcome o = RunSteps(steps);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("caption: blue 24X4X8"), std::string::npos) << o.out;

  Outcome missing = RunSteps({"new", "8", "4", "run", "Add bitmaps", "no such window"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("lists no \"no such window\""), std::string::npos) << missing.err;
}

TEST(BatchRun, PrintsToAPdfFileAndGrabsAFrameFromTheSimulatedBoard) {
  const std::string pdf = Temp("page.pdf");
  Outcome o = RunSteps({"new", "256", "256", "info", "print", pdf, "maximize", "run", "Grab Video", "info"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::FILE* f = std::fopen(pdf.c_str(), "rb");
  ASSERT_NE(f, nullptr) << "no PDF at " << pdf;
  // Zeroed and one longer than the four bytes read, so the text is terminated for the comparison.
  char head[5] = {};
  EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
  std::fclose(f);
  std::filesystem::remove(pdf);
  EXPECT_STREQ(head, "%PDF");
  EXPECT_NE(o.out.find("print scale: Maximize"), std::string::npos) << o.out;
  // The grab changed the blank image.
  const size_t first = o.out.find("checksum: "), second = o.out.find("checksum: ", first + 1);
  // If no checksum was printed at all, first is npos and first + 1 wraps to 0; the second search
  // then finds nothing either, and the test stops here, before substr.
  ASSERT_NE(second, std::string::npos) << o.out;
  EXPECT_NE(o.out.substr(first, 27), o.out.substr(second, 27));

  // A device that fills up fails the step, saying why.
  const Outcome full = RunSteps({"new", "8", "8", "print", "/dev/full"});
  // On Linux /dev/full can be opened but fails writes with no space left. The text is the one
  // PrnStop builds: its own sentence, then the printer's LastError on a new line.
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("error: Printing failed: the page did not come out\n"
                          "Unable to write /dev/full: No space left on device\n"),
            std::string::npos)
      << full.err;

  // A frame needs room; a path with a comma cannot be named in the printer entry.
  for (const auto& args : {std::vector<std::string>{"new", "8", "8", "run", "Grab Video"},
                           std::vector<std::string>{"new", "8", "8", "print", "a,b.pdf"}}) {
    // PrnStart cuts the entry at commas, so of a,b.pdf just a would reach CreateDC as the port.
    Outcome bad = RunSteps(args);
    EXPECT_EQ(bad.status, 1) << args.back();
  }
}

TEST(BatchRun, PngTiffAndJpegAreSavedByTheirNamesAndOpenedByTheirContent) {
  const std::string png = Temp("c.png"), tif = Temp("c.TIF"), jpg = Temp("c.jpeg"), disguised = Temp("png.gif");
  Outcome first = RunSteps({"new", "40", "9", "select", "0", "0", "9", "2", "run", "Fill constant", "200",
                            "save", png, "save", tif, "save", jpg, "info"});
  ASSERT_EQ(first.status, 0) << first.err;
  // copy_file throws when the target already exists, so the name must be unused. The copy holds
  // PNG data under a .gif name and still has to open.
  std::filesystem::copy_file(png, disguised);
  auto checksum = [](const std::string& out) { return out.substr(out.find("checksum:")); };
  for (const std::string& path : {png, tif, disguised}) {
    Outcome again = RunSteps({"open", path, "info"});
    ASSERT_EQ(again.status, 0) << path << ": " << again.err;
    EXPECT_EQ(checksum(again.out), checksum(first.out)) << path;
  }
  // JPEG is lossy, so the checksum is not compared.
  EXPECT_EQ(RunSteps({"open", jpg, "info"}).status, 0);

  // The settings file's quality reaches the JPEG writer.
  const std::string settings = Temp("quality.ini"), low = Temp("low.jpg");
  // The settings path outlasts a single run. It is set before the write, so the value lands in the
  // temporary file, and changed again before the ASSERT that could leave the test early, so that
  // quality 5 does not reach the next save.
  SetProfilePath(settings);
  ASSERT_TRUE(WriteProfileString("JPEG", "Quality", "5"));
  Outcome lowQuality = RunSteps({"open", png, "save", low});
  SetProfilePath("");
  ASSERT_EQ(lowQuality.status, 0) << lowQuality.err;
  Outcome sameAt90 = RunSteps({"open", png, "save", Temp("q90.jpg")});
  ASSERT_EQ(sameAt90.status, 0) << sameAt90.err;
  EXPECT_LT(std::filesystem::file_size(low), std::filesystem::file_size(Temp("q90.jpg")));
}

TEST(BatchRun, TheCameraStepOverridesTheSettingForTheRunAndAFailingCameraFallsBackToTheTestPicture) {
  const std::string settings = Temp("camera.ini");
  SetProfilePath(settings);
  ASSERT_TRUE(WriteProfileString("Video", "Camera", "/dev/null"));
  const std::vector<std::string> grab{"new", "256", "256", "run", "Grab Video", "info"};
  const Outcome fromSettings = RunSteps(grab);
  // The step goes first, since it must be in force when Grab Video runs.
  std::vector<std::string> withStep{"camera", "none"};
  withStep.insert(withStep.end(), grab.begin(), grab.end());
  const Outcome fromStep = RunSteps(withStep);
  const Outcome settingsAgain = RunSteps(grab);
  SetProfilePath("");

  // The grab goes on with the test picture: no failed step, and it says why.
  const std::string fellBack = "Grab Video: the test picture (/dev/null is no video device)\n";
  EXPECT_EQ(fromSettings.status, 0) << fromSettings.err;
  EXPECT_EQ(fromSettings.err, fellBack);
  EXPECT_EQ(fromStep.status, 0) << fromStep.err;
  EXPECT_EQ(fromStep.err, "");
  EXPECT_EQ(settingsAgain.err, fellBack) << "the step outlived its run";
  // A camera step without its word is a grammar error, so RunSteps gives 2.
  EXPECT_EQ(RunSteps({"camera"}).status, 2);
}
