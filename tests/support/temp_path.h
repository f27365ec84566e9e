#pragma once
// Temporary files of this test process, in a folder of its own that is removed
// when the process ends: ctest runs tests in parallel processes, so fixed
// names would collide, and nothing is left behind in the temporary folder.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class TestTempFolder {
 public:
  static const std::filesystem::path& Path() {
    static const TestTempFolder folder;
    return folder.path_;
  }

  TestTempFolder(const TestTempFolder&) = delete;
  TestTempFolder& operator=(const TestTempFolder&) = delete;

  ~TestTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  TestTempFolder()
      : path_(std::filesystem::temp_directory_path() / ("graventa-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }

  std::filesystem::path path_;
};

inline std::string TempPath(const std::string& name) { return (TestTempFolder::Path() / name).string(); }
