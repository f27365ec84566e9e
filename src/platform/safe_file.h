#pragma once
// Writing a file whole or not at all. Everything the program writes goes
// through here, so that nothing the user made is lost:
//
//   - The new contents go to a new file in the target's folder (an unnamed
//     one where the system offers it, else a hidden file with a unique name),
//     which Commit flushes, syncs and renames over the target once it is
//     whole. A process killed part-way leaves no trace with the unnamed file.
//   - Any failure, and Abandon, leaves the target byte for byte as it was and
//     no stray file in the folder. A folder in which no new file can be made
//     (read-only, or no permission) is a failure: the target is never
//     rewritten in place.
//   - A new target gets mode 0666 less the umask; an existing one keeps its
//     permission bits (and, where allowed, its owner and group).
//   - A symbolic link stays: the file it leads to is replaced.
//   - A target that exists and is no regular file (a terminal, /dev/null, a
//     FIFO, a socket) is never removed or replaced: it is written directly,
//     and the errors of that write are reported. A FIFO that nobody reads is
//     refused at once rather than waited on. A folder is refused.
//
// Error() then says "Unable to write PATH: REASON", REASON being the
// system's word for what went wrong ("No space left on device").
#include <cstdio>
#include <functional>
#include <string>

class TSafeFile {
 public:
  // Where the new contents wait until Commit: an unnamed file is given its
  // name only just before the rename; a named one (the way where the system
  // has no unnamed files) exists, hidden, while it is written.
  enum class Temporary { Unnamed, Named };

  TSafeFile() = default;
  // Opens a new file for `path` (see Open).
  explicit TSafeFile(const std::string& path, Temporary temporary = Temporary::Unnamed);
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;
  // Abandons what was not committed.
  ~TSafeFile();

  // Opens the new file that will replace `path`; false (with Error) when it
  // cannot be made. Abandons a file still open.
  bool Open(const std::string& path, Temporary temporary = Temporary::Unnamed);
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the target is written directly (it is a device, a FIFO...).
  bool Direct() const { return direct_; }

  // A stream on the new file, made on first use; it belongs to this object.
  // nullptr when the file is not open.
  std::FILE* Stream();
  // The new file's descriptor, for writers of their own (-1 when not open).
  // Do not close it; do not mix it with Stream().
  int Descriptor() const { return fd_; }

  // Records that writing failed for `reason` and abandons the file.
  void Fail(const std::string& reason);
  // Puts the new file in the target's place: flushes the stream, checks
  // that every write reached the file, syncs it and renames it over the
  // target. False (with Error, and the target untouched) when any step
  // fails. The file is closed either way.
  bool Commit();
  // Closes and removes the new file; the target stays as it was.
  void Abandon();

  // "Unable to write PATH: REASON" after a failure, "" otherwise.
  const std::string& Error() const { return error_; }

 private:
  friend struct TSafeFileStream;
  void Failed(int error);
  void Close();

  std::string path_;    // as the caller named it (for messages)
  std::string target_;  // the file that is replaced: the path with its links followed
  std::string named_;   // the new file's name while it has one
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int streamError_ = 0;  // the first error of a write through the stream
  bool direct_ = false;
  std::string error_;
};

// Writes the file at `path` whole or not at all: `write` fills the stream
// and answers whether it finished (false gives up: a cancel, or a failed
// write). Answers true when the file was put in place; false with `problem`
// set ("Unable to write PATH: REASON", or "" when `write` gave up with no
// failed write, as on a cancel).
bool WriteFileSafely(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& problem);
