// graventa-batch: runs steps against the program's windows without showing them.
//   graventa-batch open in.gif save out.bmp
//   graventa-batch -f script.txt
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/batch.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::cerr << "usage: graventa-batch STEP... | -f SCRIPT\n"
                 "steps: open PATH | new COLS ROWS | select C0 R0 C1 R1 | run \"MENU TEXT\" [ANSWER...]\n"
                 "       save PATH | undo | redo | info | history | tool NAME | printscale NAME\n"
                 "       print PATH [SCALE] | palette [FIRST [LAST]] | drag | click | readout\n";
    return args.empty() ? 2 : 0;
  }
  std::string problem;
  std::optional<std::vector<TBatchStep>> steps;
  if (args[0] == "-f") {
    if (args.size() != 2) {
      std::cerr << "graventa-batch: -f takes one script file\n";
      return 2;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(args[1], ec)) {
      std::cerr << "graventa-batch: cannot read " << args[1] << ": it is a folder, not a script\n";
      return 2;
    }
    std::ifstream file(args[1]);
    if (!file) {
      std::cerr << "graventa-batch: cannot read " << args[1] << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    steps = ParseBatchScript(text.str(), problem);
  } else {
    steps = ParseBatchArguments(args, problem);
  }
  if (!steps) {
    std::cerr << "graventa-batch: " << problem << "\n";
    return 2;
  }
  return RunBatch(*steps, std::cout, std::cerr);
}
