// `graventa-batch --each`: one recipe over many files, in worker processes.
//
// Each worker is a fork of the driver made before any application object
// exists, so every worker starts its own Qt application once and then takes
// file after file. A worker gets the number of its next file on a pipe and
// answers on another one, a line per file; the driver hands out the files
// as workers finish, prints what failed and keeps the count. A worker that
// dies fails only the file it had, and another takes its place.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "app/batch.h"

namespace {

// A file's outcome as a worker reports it: "NUMBER REASON\n", an empty
// reason for a file written.
std::string ResultLine(std::uint32_t file, std::string reason) {
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return std::to_string(file) + " " + reason + "\n";
}

// Moves all `size` bytes at p through `transfer` (read or write), going on
// after interruptions; false when the descriptor ends or fails first.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, Byte* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = transfer(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  return TransferAll(::write, fd, static_cast<const char*>(data), size);
}
bool ReadAll(int fd, void* data, std::size_t size) { return TransferAll(::read, fd, static_cast<char*>(data), size); }

// The steps one file takes: open it, the recipe, save the result.
std::optional<std::string> RunOnFile(TBatchSession& session, const TEachRun& run, const std::string& file,
                                     std::ostringstream& told) {
  const std::string out = EachOutputPath(run.OutPattern, file);
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  auto fail = [&](const std::string& where, const std::string& problem) {
    std::string reason = where + ": " + problem;
    if (!told.str().empty()) reason += " (" + told.str() + ")";
    return reason;
  };
  if (auto problem = session.Run({"open", {file}})) return fail("open", *problem);
  for (const TBatchStep& step : run.Recipe)
    if (auto problem = session.Run(step))
      return fail("recipe line " + std::to_string(step.Line) + " (" + step.Verb + ")", *problem);
  if (auto problem = session.Run({"save", {out}})) return fail("save " + out, *problem);
  return std::nullopt;
}

// A worker: files by number from `tasks` until it closes, an outcome line
// for each on `results`.
[[noreturn]] void WorkerMain(const TEachRun& run, int tasks, int results) {
  std::ostringstream told;
  TBatchSession session(std::cout, told);
  std::uint32_t file = 0;
  while (ReadAll(tasks, &file, sizeof file)) {
    told.str("");
    std::string reason = RunOnFile(session, run, run.Files[file], told).value_or("");
    session.CloseAll();
    std::cout.flush();
    const std::string line = ResultLine(file, reason);
    if (!WriteAll(results, line.data(), line.size())) break;
  }
  std::cout.flush();
  _exit(0);
}

struct TWorker {
  pid_t Pid = -1;
  int Tasks = -1, Results = -1;
  std::string Received;  // what came on `Results` since the last whole line
  long File = -1;        // the file at work, or -1
};

std::string HowItEnded(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "the worker process was lost";
  if (WIFSIGNALED(status)) return "the worker process was killed by signal " + std::to_string(WTERMSIG(status));
  return "the worker process ended with status " + std::to_string(WEXITSTATUS(status));
}

class TEachDriver {
 public:
  TEachDriver(const TEachRun& run, std::ostream& err)
      : run_(run), err_(err), terminal_(isatty(STDERR_FILENO) == 1) {}

  int Run() {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<bool> clashes = OutputClashes();
    for (std::size_t i = 0; i < run_.Files.size(); ++i)
      if (clashes[i]) Report(i, "its output " + EachOutputPath(run_.OutPattern, run_.Files[i]) +
                                    " is also another file's");
      else queue_.push_back(i);

    long jobs = run_.Jobs > 0 ? run_.Jobs : sysconf(_SC_NPROCESSORS_ONLN);
    jobs = std::clamp<long>(jobs, 1, std::max<long>(1, static_cast<long>(queue_.size())));
    signal(SIGPIPE, SIG_IGN);
    std::vector<TWorker> workers;
    for (long j = 0; j < jobs && !queue_.empty(); ++j) workers.push_back(Spawn());
    for (TWorker& w : workers) GiveNext(w);
    while (std::any_of(workers.begin(), workers.end(), [](const TWorker& w) { return w.Results >= 0; })) {
      std::vector<pollfd> fds;
      for (const TWorker& w : workers)
        if (w.Results >= 0) fds.push_back({w.Results, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (TWorker& w : workers)
        for (const pollfd& p : fds)
          if (p.fd == w.Results && p.revents != 0) {
            Hear(w);
            break;
          }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ClearProgress();
    const std::size_t total = run_.Files.size();
    err_ << "graventa-batch: " << total - failed_ << " of " << total << " files written, " << failed_
         << " failed, in " << FormatSeconds(seconds) << " s (" << FormatSeconds(seconds > 0 ? total / seconds : 0)
         << " files/s)\n";
    return failed_ > 0 ? 1 : 0;
  }

 private:
  static std::string FormatSeconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }

  // Files whose output another file's takes too (a.gif and a.png with
  // {name}.png): neither is written.
  std::vector<bool> OutputClashes() const {
    std::map<std::string, std::vector<std::size_t>> byOutput;
    for (std::size_t i = 0; i < run_.Files.size(); ++i)
      byOutput[std::filesystem::path(EachOutputPath(run_.OutPattern, run_.Files[i])).lexically_normal()]
          .push_back(i);
    std::vector<bool> clashes(run_.Files.size(), false);
    for (const auto& [out, files] : byOutput)
      if (files.size() > 1)
        for (std::size_t i : files) clashes[i] = true;
    return clashes;
  }

  TWorker Spawn() {
    int tasks[2], results[2];
    if (pipe(tasks) != 0 || pipe(results) != 0) {
      perror("graventa-batch: pipe");
      std::exit(2);
    }
    std::cout.flush();
    err_.flush();
    const pid_t pid = fork();
    if (pid < 0) {
      perror("graventa-batch: fork");
      std::exit(2);
    }
    if (pid == 0) {
      close(tasks[1]);
      close(results[0]);
      // The other workers' pipes stay with the driver: a worker holding one
      // would keep that worker's tasks from ever ending.
      for (int fd : openPipes_) close(fd);
      WorkerMain(run_, tasks[0], results[1]);
    }
    close(tasks[0]);
    close(results[1]);
    openPipes_.push_back(tasks[1]);
    openPipes_.push_back(results[0]);
    TWorker worker;
    worker.Pid = pid;
    worker.Tasks = tasks[1];
    worker.Results = results[0];
    return worker;
  }

  void Retire(int& fd) {
    openPipes_.erase(std::remove(openPipes_.begin(), openPipes_.end(), fd), openPipes_.end());
    close(fd);
    fd = -1;
  }

  // The next file to the worker; with none left its task pipe closes, and
  // it ends.
  void GiveNext(TWorker& w) {
    if (queue_.empty()) {
      if (w.Tasks >= 0) Retire(w.Tasks);
      return;
    }
    const auto file = static_cast<std::uint32_t>(queue_.front());
    queue_.erase(queue_.begin());
    w.File = file;
    if (!WriteAll(w.Tasks, &file, sizeof file)) queue_.insert(queue_.begin(), file);  // it is gone: Hear sees it
  }

  void Hear(TWorker& w) {
    char buffer[4096];
    const ssize_t n = read(w.Results, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      // The worker is gone: its file fails, and another worker goes on
      // with the rest.
      Retire(w.Results);
      if (w.Tasks >= 0) Retire(w.Tasks);
      const std::string ending = HowItEnded(w.Pid);
      if (w.File >= 0) {
        Report(static_cast<std::size_t>(w.File), ending);
        w.File = -1;
      }
      if (!queue_.empty()) {
        w = Spawn();
        GiveNext(w);
      }
      return;
    }
    w.Received.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = w.Received.find('\n')) != std::string::npos;) {
      const std::string line = w.Received.substr(0, end);
      w.Received.erase(0, end + 1);
      const std::size_t space = line.find(' ');
      const auto file = static_cast<std::size_t>(std::stoul(line.substr(0, space)));
      const std::string reason = space == std::string::npos ? std::string() : line.substr(space + 1);
      w.File = -1;
      if (reason.empty()) {
        ++written_;
        ShowProgress();
      } else {
        Report(file, reason);
      }
      GiveNext(w);
    }
  }

  void Report(std::size_t file, const std::string& reason) {
    ++failed_;
    ClearProgress();
    err_ << run_.Files[file] << ": " << reason << "\n";
    ShowProgress();
  }

  void ShowProgress() {
    if (!terminal_) return;
    err_ << "\r" << written_ + failed_ << "/" << run_.Files.size() << " files";
    if (failed_ > 0) err_ << ", " << failed_ << " failed";
    err_.flush();
    progressShown_ = true;
  }

  void ClearProgress() {
    if (!progressShown_) return;
    err_ << "\r\033[K";
    progressShown_ = false;
  }

  const TEachRun& run_;
  std::ostream& err_;
  const bool terminal_;
  bool progressShown_ = false;
  std::vector<std::size_t> queue_;
  std::vector<int> openPipes_;
  std::size_t written_ = 0, failed_ = 0;
};

}  // namespace

std::string EachOutputPath(const std::string& pattern, const std::string& file) {
  const std::filesystem::path path(file);
  const std::string name = path.stem().string();
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 6, "{name}") == 0) {
      out += name;
      i += 6;
    } else if (pattern.compare(i, 5, "{ext}") == 0) {
      out += ext;
      i += 5;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

int RunEach(const TEachRun& run, std::ostream& err) { return TEachDriver(run, err).Run(); }
