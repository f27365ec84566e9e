#pragma once
// Writes that go wrong, for the tests of everything that writes files: a disk
// that fills up part-way, a folder that cannot be written, a process killed
// in the middle. Each runs a test's body in a forked child, so that the test
// process keeps its own mounts, privileges and limits; the body answers a
// text that the child hands back (the files it looked at may live on a disk
// that only the child sees).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

struct ChildOutcome {
  int exitCode = -1;  // when the child ended by itself
  int signal = 0;     // the signal that ended it, or 0
  std::string report;
};

// Runs `body` in a forked child, which then ends with status 0; the text the
// body answers comes back as the report.
inline ChildOutcome InChild(const std::function<std::string()>& body) {
  ChildOutcome outcome;
  int channel[2];
  if (::pipe(channel) != 0) return outcome;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string report = body();
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(channel[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no atexit handlers of the test program in the child
  }
  ::close(channel[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) outcome.report.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void MakeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// How `folder` differs from holding `target` with `bytes` and nothing else:
// "" when it does not, else what changed and each stray name.
inline std::string Disturbed(const std::string& folder, const std::string& target, const std::string& bytes) {
  std::string found;
  const std::string now = FileText(target);
  if (now != bytes) found += "the target has " + std::to_string(now.size()) + " other bytes;";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path() != std::filesystem::path(target)) found += " stray " + entry.path().filename().string() + ";";
  return found;
}

// A disk that fills up part-way: runs `body` in a child in which `folder` is
// a 64 KiB tmpfs of its own (in a private mount namespace) when the child may
// mount one; otherwise no file may grow beyond 40 KiB (RLIMIT_FSIZE, with
// SIGXFSZ ignored, so that the write fails instead). `body` is given the
// reason a write that does not fit fails with, in the system's words, and
// makes its files only then (the tmpfs hides what `folder` held).
inline ChildOutcome OnSmallDisk(const std::string& folder, const std::function<std::string(const char*)>& body) {
  std::filesystem::create_directories(folder);
  return InChild([&] {
    const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    if (mounted) return body(std::strerror(ENOSPC));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 40 << 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return body(std::strerror(EFBIG));
  });
}

// A process killed part-way through a write: runs `body` in a child that
// the system kills with SIGXFSZ once a file it writes passes `bytes` (no core
// file is left).
inline ChildOutcome KilledWhenAFilePasses(std::size_t bytes, const std::function<std::string()>& body) {
  return InChild([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return body();
  });
}

// A folder this process may not write into: runs `body` in a child for which
// `folder` is read-only (its mode becomes 0555; a child of root gives up its
// privileges for user and group 65534, or failing that mounts the folder
// read-only). The report is "skip: WHY" when neither works.
inline ChildOutcome InReadOnlyFolder(const std::string& folder, const std::function<std::string()>& body) {
  ::chmod(folder.c_str(), 0555);
  ChildOutcome outcome = InChild([&]() -> std::string {
    if (::geteuid() != 0) return body();
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
        ::setresuid(nobody, nobody, nobody) == 0)
      return body();
    const bool mounted =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (mounted) return body();
    return "skip: neither giving up root nor a read-only mount is allowed here";
  });
  ::chmod(folder.c_str(), 0755);
  return outcome;
}
