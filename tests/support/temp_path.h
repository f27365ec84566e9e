#pragma once
// A temporary file name of this test process's own: ctest runs tests in
// parallel processes, so fixed names would collide.
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("graventa-" + std::to_string(::getpid()) + "-" + name))
      .string();
}
