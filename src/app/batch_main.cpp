// graventa-batch: runs steps against the program's windows without showing them.
//   graventa-batch open in.gif save out.bmp
//   graventa-batch -f script.txt
#include <cstdlib>
#include <iostream>

#include "app/batch.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::cerr << "usage: graventa-batch STEP... | -f SCRIPT\n"
                 "steps: open PATH | new COLS ROWS | select C0 R0 C1 R1 | run \"MENU TEXT\" [ANSWER...]\n"
                 "       save PATH | undo | redo | info | history | tool NAME | printscale NAME\n"
                 "       print PATH [SCALE] | palette [FIRST [LAST]] | drag | click | readout\n"
                 "       camera PATH\n";
    return args.empty() ? 2 : 0;
  }
  std::string problem;
  std::optional<std::vector<TBatchStep>> steps;
  if (args[0] == "-f") {
    if (args.size() != 2) {
      std::cerr << "graventa-batch: -f takes one script file\n";
      return 2;
    }
    steps = ReadBatchScriptFile(args[1], problem);
  } else {
    steps = ParseBatchArguments(args, problem);
  }
  if (!steps) {
    std::cerr << "graventa-batch: " << problem << "\n";
    return 2;
  }
  return RunBatch(*steps, std::cout, std::cerr);
}
