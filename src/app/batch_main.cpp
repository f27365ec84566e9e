// graventa-batch: runs steps against the program's windows without showing them.
//   graventa-batch open in.gif save out.bmp
//   graventa-batch -f script.txt
//   graventa-batch -f recipe.txt open in.gif save out.png
//   graventa-batch -f recipe.txt --each --out 'out/{name}.png' [-j N] FILE...
#include <cstdlib>
#include <iostream>

#include "app/batch.h"
#include "platform/runtime.h"

namespace {

// Both the help and the error path print to standard error; the caller's status tells them apart.
int Usage(int status) {
  std::cerr << "usage: graventa-batch STEP...\n"
               "   or: graventa-batch -f SCRIPT [STEP...]\n"
               "   or: graventa-batch -f RECIPE --each --out PATTERN [-j N] FILE...\n"
               "steps: open PATH | new COLS ROWS | select C0 R0 C1 R1 | run \"MENU TEXT\" [ANSWER...]\n"
               "       save PATH | undo | redo | info | history | tool NAME | printscale NAME\n"
               "       print PATH [SCALE] | palette [FIRST [LAST]] | drag | click | readout\n"
               "       camera PATH\n"
               "PATTERN: {name} is the file's name without its extension, {ext} its extension\n";
  return status;
}

// Ends the program with status 2 for a bad command line or script, before any step has run.
int Fail(const std::string& problem) {
  std::cerr << "graventa-batch: " << problem << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this when its application object is created, so it has to be set before any step
  // runs. The 1 replaces a value already in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  // A call without arguments is an error and gives 2, while asking for help gives 0.
  if (args.empty() || args[0] == "-h" || args[0] == "--help") return Usage(args.empty() ? 2 : 0);
  std::string problem;
  if (args[0] != "-f") {
    auto steps = ParseBatchArguments(args, problem);
    if (!steps) return Fail(problem);
    return RunBatch(*steps, std::cout, std::cerr);
  }

  if (args.size() < 2) return Fail("-f takes a script file");
  auto script = ReadBatchScriptFile(args[1], problem);
  if (!script) return Fail(problem);
  std::vector<std::string> rest(args.begin() + 2, args.end());
  // --each counts only directly after the script's path; anywhere else it is parsed as a step.
  if (rest.empty() || rest[0] != "--each") {
    auto steps = ParseBatchArguments(rest, problem);
    if (!steps) return Fail(problem);
    return RunBatch(AroundScript(*script, *steps), std::cout, std::cerr);
  }

  TEachRun each;
  each.Recipe = *script;
  // Starts past --each and takes options in pairs up to the first other argument. With --each
  // --out P -j 4 a.gif b.gif, i goes 1, 3, 5 and the files start at a.gif. An option after the
  // first file is taken as a file.
  std::size_t i = 1;
  for (; i < rest.size() && (rest[i] == "--out" || rest[i] == "-j"); i += 2) {
    // Keeps rest[i + 1] in range, and i from stepping past the end.
    if (i + 1 >= rest.size()) return Fail(rest[i] + " takes a value");
    if (rest[i] == "--out") {
      each.OutPattern = rest[i + 1];
    } else {
      const auto jobs = ParseInteger(rest[i + 1]);
      if (!jobs || *jobs < 1) return Fail("-j takes a number of files at a time, 1 or more");
      each.Jobs = static_cast<int>(*jobs);
    }
  }
  if (each.OutPattern.empty()) return Fail("--each needs --out PATTERN");
  each.Files.assign(rest.begin() + static_cast<long>(i), rest.end());
  if (each.Files.empty()) return Fail("--each needs the files to run the recipe on");
  return RunEach(each, std::cerr);
}
