#pragma once
// The headless driver: runs a list of steps against the program's own windows
// and commands, answering dialogs from the step's words.
//
//   open PATH                     File > Open with PATH
//   new COLS ROWS                 File > New with that size
//   select C0 R0 C1 R1            the processing window (row 0 = bottom row)
//   run "MENU TEXT" [ANSWER ...]  a menu command to the active window ("Grab Video"
//                                 shows a few live frames, then clicks)
//   camera PATH                   the camera Grab Video takes from then on: a device
//                                 path, "none" for the test picture, "" for the first
//                                 camera found (without the step: the settings' choice)
//   save PATH                     File > Save as PATH (".bmp" writes BMP, else GIF)
//   drag X1 Y1 X2 Y2              a double click at (X1, Y1), then a drag to (X2, Y2)
//   click X Y                     a left click (client positions, as the user sees them)
//   readout X Y                   the right button held at (X, Y): prints the read-out
//   tool NAME                     the mouse tool, chosen in the options window
//   printscale NAME               the print scale, chosen in the options window
//   undo, redo                    Edit > Undo and Redo
//   info                          caption, size, bits, palette, window, checksum,
//                                 tool, print scale
//   history                       the process history of the active window
//   palette [FIRST [LAST]]        the display palette and the colour table,
//                                 an entry a line (all, one, or a range)
//
// A recipe (File > Save recipe...) is such a script without its open and
// save: it runs on the image that is active when it starts.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TBatchStep {
  std::string Verb;
  std::vector<std::string> Words;
  int Line = 0;  // script line, or argument position
};

// Splits a script into steps, one per line (blank lines and lines starting
// with '#' are skipped; words may be double-quoted). On a malformed line,
// answers nothing and puts the reason, naming the line, in `problem`.
std::optional<std::vector<TBatchStep>> ParseBatchScript(const std::string& text, std::string& problem);
// The steps of the script file at `path`; a folder, a file that cannot be
// read or a malformed script answers nothing, with the reason in `problem`.
std::optional<std::vector<TBatchStep>> ReadBatchScriptFile(const std::string& path, std::string& problem);
// The same for steps given as program arguments: a verb starts a new step.
std::optional<std::vector<TBatchStep>> ParseBatchArguments(const std::vector<std::string>& args,
                                                           std::string& problem);

// The steps of `graventa-batch -f SCRIPT STEP...`: the steps given as
// arguments frame the script, those that open an image (open, new) at their
// head before it and the rest after it, so that
//   graventa-batch -f recipe.txt open in.gif save out.png
// runs the recipe on in.gif.
std::vector<TBatchStep> AroundScript(const std::vector<TBatchStep>& script, const std::vector<TBatchStep>& arguments);

class TBatchRun;

// One application that runs steps, one at a time, for as long as it lives.
class TBatchSession {
 public:
  // Message boxes go to `err` as "CAPTION: TEXT"; what info and history
  // print goes to `out`.
  TBatchSession(std::ostream& out, std::ostream& err);
  ~TBatchSession();
  // Runs the step; answers the reason it could not, or nothing.
  std::optional<std::string> Run(const TBatchStep& step);
  // Closes every image window, unasked.
  void CloseAll();

 private:
  std::unique_ptr<TBatchRun> run_;
};

// Runs the steps; message boxes go to `err` as "CAPTION: TEXT", what info and
// history print goes to `out`. Answers 0 when every step ran, 1 when a step
// could not (running stops there).
int RunBatch(const std::vector<TBatchStep>& steps, std::ostream& out, std::ostream& err);

// `graventa-batch -f RECIPE --each --out PATTERN [-j N] FILE...`: the recipe
// on each file, saved under the pattern.
struct TEachRun {
  std::vector<TBatchStep> Recipe;
  std::string OutPattern;
  std::vector<std::string> Files;
  int Jobs = 0;  // files at a time; 0: one per core
};
// The output path of `file`: the pattern with {name} replaced by the file's
// name without its folders and extension, {ext} by its extension (no dot).
std::string EachOutputPath(const std::string& pattern, const std::string& file);
// Runs the recipe on every file, `Jobs` worker processes at a time: each
// file is opened, the recipe run on it and the result saved (whole or not
// at all). A failing file stops no other: it gets a line "FILE: REASON" on
// `err`; a summary line ends the run. On a terminal a progress line shows
// meanwhile. Answers 0 when every file was written, 1 when any failed.
// Call it before any application object exists: the workers are forked.
int RunEach(const TEachRun& run, std::ostream& err);
