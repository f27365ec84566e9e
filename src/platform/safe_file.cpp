#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Hops through symbolic links before giving up, as the system does.
constexpr int kMostLinks = 40;
// Tries at a unique name before giving up.
constexpr int kNameTries = 100;
// How much of the target's name a hidden name repeats, so that it stays
// within the 255 bytes a name may have.
constexpr std::size_t kNameStem = 200;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that `path` leads to: its symbolic links followed (a link that
// leads nowhere gives the path it names, where the file will be made), or
// "" with `error` set.
std::string FollowLinks(std::string path, int& error) {
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) {
      error = errno;
      return {};
    }
    if (static_cast<std::size_t>(n) == text.size()) {
      error = ENAMETOOLONG;
      return {};
    }
    const std::string to(text.data(), static_cast<std::size_t>(n));
    path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + "/" + to;
  }
  error = ELOOP;
  return {};
}

// A hidden name beside `target` that no file is likely to have.
std::string HiddenName(const std::string& target) {
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) << 32};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += digits[random() % 36];
  return FolderOf(target) + "/." + NameOf(target).substr(0, kNameStem) + "." + suffix + ".new";
}

// Whether open(O_TMPFILE) failed because the system or the file system has
// no unnamed files (a kernel without them takes the flag as O_DIRECTORY).
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

// The stream of Stream(): writes go to the descriptor, and the first error
// is kept, so that the message can say why the file could not be written.
struct TSafeFileStream {
  static ssize_t Write(void* cookie, const char* data, std::size_t size) {
    auto* file = static_cast<TSafeFile*>(cookie);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(file->fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (file->streamError_ == 0) file->streamError_ = n < 0 ? errno : EIO;
        return 0;  // the stream's sign of an error
      }
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }
  // The descriptor stays open: the file closes it.
  static int Close(void*) { return 0; }
};

TSafeFile::TSafeFile(const std::string& path, Temporary temporary) { Open(path, temporary); }

TSafeFile::~TSafeFile() { Abandon(); }

void TSafeFile::Failed(int error) { error_ = "Unable to write " + path_ + ": " + std::strerror(error); }

bool TSafeFile::Open(const std::string& path, Temporary temporary) {
  Abandon();
  path_ = path;
  target_.clear();
  error_.clear();
  streamError_ = 0;
  direct_ = false;
  if (path.empty()) {
    Failed(ENOENT);
    return false;
  }
  int error = 0;
  target_ = FollowLinks(path, error);
  if (error != 0) {
    Failed(error);
    return false;
  }
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    Failed(errno);
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    Failed(EISDIR);
    return false;
  }

  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a socket: never replaced, written as it is. A FIFO
    // is opened without waiting, so that one nobody reads fails at once.
    direct_ = true;
    const bool fifo = S_ISFIFO(st.st_mode);
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
    if (fd_ < 0) {
      Failed(errno);
      return false;
    }
    struct stat opened;
    if (::fstat(fd_, &opened) != 0 || (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
      // Something else took its place in between: touch it not.
      Close();
      Failed(EAGAIN);
      return false;
    }
    if (fifo) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  // The new file, in the target's folder so that the rename cannot fail for
  // crossing file systems. Made with 0666: the system takes the umask off.
  const std::string folder = FolderOf(target_);
  // An unnamed file gets its name through /proc; without it only a
  // privileged process could name it, so a named one is made from the start.
  if (temporary == Temporary::Unnamed && ::access("/proc/self/fd", F_OK) != 0 && ::geteuid() != 0)
    temporary = Temporary::Named;
  if (temporary == Temporary::Unnamed) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && !NoUnnamedFiles(errno)) {
      Failed(errno);
      return false;
    }
  }
  for (int tries = 0; fd_ < 0 && tries < kNameTries; ++tries) {
    const std::string name = HiddenName(target_);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      named_ = name;
    } else if (errno != EEXIST) {
      Failed(errno);
      return false;
    }
  }
  if (fd_ < 0) {
    Failed(EEXIST);
    return false;
  }

  if (exists) {
    // The file keeps its owner and group where this process may give them
    // (root may), and its permission bits.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) {
      const int e = errno;
      Abandon();
      Failed(e);
      return false;
    }
  }
  return true;
}

std::FILE* TSafeFile::Stream() {
  if (fd_ < 0) return nullptr;
  if (!stream_) {
    stream_ = ::fopencookie(this, "w", {nullptr, &TSafeFileStream::Write, nullptr, &TSafeFileStream::Close});
    if (stream_) std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
  }
  return stream_;
}

void TSafeFile::Close() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void TSafeFile::Abandon() {
  // Why a write through the stream failed, before closing it flushes more.
  if (streamError_ != 0 && error_.empty()) Failed(streamError_);
  Close();
  if (!named_.empty()) {
    ::unlink(named_.c_str());
    named_.clear();
  }
}

void TSafeFile::Fail(const std::string& reason) {
  Abandon();
  error_ = "Unable to write " + path_ + ": " + reason;
}

bool TSafeFile::Commit() {
  if (fd_ < 0) {
    if (error_.empty()) Failed(EBADF);
    return false;
  }
  // Any step that fails abandons the new file and says why.
  auto fail = [this](int error) {
    Abandon();
    if (error_.empty()) Failed(error);
    return false;
  };

  if (stream_) {
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    std::fclose(stream_);
    stream_ = nullptr;
    if (streamError_ != 0 || !flushed) return fail(streamError_ != 0 ? streamError_ : EIO);
  }

  if (direct_) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return fail(errno);
    return true;
  }

  // Whole on the disk before it takes the target's name.
  if (::fsync(fd_) != 0) return fail(errno);
  if (named_.empty()) {
    // The unnamed file gets a name beside the target only now, just before
    // the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; named_.empty(); ++tries) {
      if (tries == kNameTries) return fail(EEXIST);
      const std::string name = HiddenName(target_);
      int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, the descriptor itself (which may need privileges).
      if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
      if (linked == 0) named_ = name;
      else if (errno != EEXIST) return fail(errno);
    }
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) return fail(errno);
  if (::rename(named_.c_str(), target_.c_str()) != 0) return fail(errno);
  named_.clear();

  // The rename itself on the disk; a folder that cannot be synced changes
  // nothing of what was written.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

bool WriteFileSafely(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& problem) {
  problem.clear();
  TSafeFile file(path);
  std::FILE* stream = file.Stream();
  if (!stream) {
    problem = file.Error().empty() ? "Unable to write " + path + ": " + std::strerror(ENOMEM) : file.Error();
    return false;
  }
  if (!write(stream)) {
    file.Abandon();
    problem = file.Error();
    return false;
  }
  if (file.Commit()) return true;
  problem = file.Error();
  return false;
}
