// The safe file: the target replaced whole or left byte for byte, its mode,
// owner and links kept, devices and FIFOs written directly and never
// replaced; a full disk, a read-only folder and a kill part-way.
#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "temp_path.h"
#include "write_faults.h"

namespace {

namespace fs = std::filesystem;
using Temporary = TSafeFile::Temporary;

const Temporary kKinds[] = {Temporary::Unnamed, Temporary::Named};
const char* KindName(Temporary kind) { return kind == Temporary::Unnamed ? "unnamed" : "named"; }

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests do not share a folder. It is emptied first because a
    // run that died would have skipped TearDown.
    folder = TempPath(std::string("safe-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string In(const std::string& name) const { return folder + "/" + name; }

  // Every name under the folder, sub-folders' as "sub/name".
  std::set<std::string> Names() const {
    std::set<std::string> names;
    // Links are listed but not followed, and a temporary left behind would appear here as an extra
    // name.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.insert(entry.path().lexically_relative(folder).string());
    return names;
  }

  std::string folder;
};

// Writes `bytes` through a safe file; the error, or "" when committed.
std::string Write(const std::string& path, const std::string& bytes, Temporary kind) {
  TSafeFile file(path, kind);
  std::FILE* stream = file.Stream();
  if (!stream) return file.Error();
  // A short write is not noticed here; it has to come out of Commit, and the full-disk test relies
  // on that.
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  return file.Commit() ? "" : file.Error();
}

unsigned Mode(const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

std::string Bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts each repeat by 1 or 2, so a lost or moved
  // block of 256 shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

TEST_F(SafeFileTest, ReplacesTheFileWholeKeepingItsModeOwnerAndLinks) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* written;  // the path given
    const char* lands;    // the file that must then hold the bytes
    unsigned mode;
    std::set<std::string> names;  // all that the folder then holds
  };
  // 0640 is 0666 less the umask 027 in force during the write. 0644 comes from the 022 in force
  // when the old file was made, and would turn into 0640 if the umask were applied to the
  // replacement.
  const Case cases[] = {
      {"a new file: 0666 less the umask", [] {}, "new.dat", "new.dat", 0640, {"new.dat"}},
      {"an existing file keeps its mode", [&] { MakeFile(In("old.dat"), "old"); fs::permissions(In("old.dat"), fs::perms(0604)); },
       "old.dat", "old.dat", 0604, {"old.dat"}},
      {"a link stays, the file it leads to is replaced",
       [&] { MakeFile(In("real.dat"), "old"); fs::create_symlink("real.dat", In("link.dat")); },
       "link.dat", "real.dat", 0644, {"link.dat", "real.dat"}},
      {"a relative link into another folder",
       [&] {
         fs::create_directories(In("a"));
         fs::create_directories(In("b"));
         MakeFile(In("b/real.dat"), "old");
         // The link's text is resolved from a, where the link lies, not from the working
         // directory.
         fs::create_symlink("../b/real.dat", In("a/link.dat"));
       },
       "a/link.dat", "b/real.dat", 0644, {"a", "a/link.dat", "b", "b/real.dat"}},
      {"a link that leads nowhere makes the file it names",
       [&] { fs::create_symlink(In("made.dat"), In("dangling.dat")); }, "dangling.dat", "made.dat", 0640,
       {"dangling.dat", "made.dat"}},
  };
  // The umask belongs to the whole process, so the old value is kept and put back after the loops.
  // A failed EXPECT does not leave the test, so the restoring line is still reached.
  const mode_t umask = ::umask(027);
  for (const Temporary kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + KindName(kind) + " new file");
      fs::remove_all(folder);
      fs::create_directories(folder);
      ::umask(022);
      c.setUp();
      ::umask(027);
      const std::string bytes = Bytes(100000, 'a');
      EXPECT_EQ(Write(In(c.written), bytes, kind), "");
      // EXPECT_EQ would print both 100000-byte strings on failure.
      EXPECT_TRUE(FileText(In(c.lands)) == bytes);
      EXPECT_EQ(Mode(In(c.lands)), c.mode) << std::oct << Mode(In(c.lands));
      // The two names differ only in the link cases, where the link itself must survive.
      if (std::string(c.written) != c.lands) {
        EXPECT_TRUE(fs::is_symlink(In(c.written)));
      }
      EXPECT_EQ(Names(), c.names);
    }
  }
  ::umask(umask);

  // Root gives the new file the old one's owner and group.
  if (::geteuid() != 0) return;
  MakeFile(In("owned.dat"), "old");
  ASSERT_EQ(::chown(In("owned.dat").c_str(), 12345, 23456), 0);
  // The second round replaces the file made by the first, so the ownership has to carry over
  // twice.
  for (const Temporary kind : kKinds) {
    ASSERT_EQ(Write(In("owned.dat"), "new", kind), "") << KindName(kind);
    struct stat st;
    ASSERT_EQ(::stat(In("owned.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u) << KindName(kind);
    EXPECT_EQ(st.st_gid, 23456u) << KindName(kind);
  }
}

TEST_F(SafeFileTest, AbandonedOrGivenUpTheTargetStaysAndNoFileIsLeft) {
  const std::string target = In("keep.dat"), old = Bytes(900, 'k');
  MakeFile(target, old);
  for (const Temporary kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    {
      TSafeFile file(target, kind);
      std::fputs("half", file.Stream());
      file.Abandon();
      EXPECT_EQ(file.Error(), "");
      EXPECT_FALSE(file.Commit());  // nothing left to commit
    }
    {
      // The destructor runs at the closing brace, before Disturbed looks at the folder, and must
      // discard the 200000 bytes without an Abandon call.
      TSafeFile file(target, kind);
      std::fwrite(Bytes(200000, 'x').data(), 1, 200000, file.Stream());
    }  // never committed
    EXPECT_EQ(Disturbed(folder, target, old), "");
  }
  // A writer that gives up without a failed write (a cancel) says nothing.
  std::string problem = "?";
  EXPECT_FALSE(WriteFileSafely(target, [](std::FILE* f) {
    std::fputs("part", f);
    return false;
  }, problem));
  // The text began as "?", so the call itself emptied it: false with no text means given up, false
  // with a text means failed.
  EXPECT_EQ(problem, "");
  EXPECT_EQ(Disturbed(folder, target, old), "");
}

TEST_F(SafeFileTest, AFullDiskFailsWithItsReasonAndLeavesTheOldFile) {
  for (const Temporary kind : kKinds) {
    const std::string target = In("full.dat");
    // The lambda hands its verdict back as text in outcome.report: one line on the error, then
    // Disturbed's answer, which is empty when the old file is intact.
    const ChildOutcome outcome = OnSmallDisk(folder, [&](const char* reason) {
      const std::string old = Bytes(900, 'o');
      MakeFile(target, old);
      const std::string error = Write(target, Bytes(200000, 'n'), kind);
      const std::string expected = "Unable to write " + target + ": " + reason;
      return (error == expected ? "as expected" : "\"" + error + "\" instead of \"" + expected + "\"") + "\n" +
             Disturbed(folder, target, old);
    });
    EXPECT_EQ(outcome.report, "as expected\n") << KindName(kind);
    fs::remove_all(folder);
  }
}

TEST_F(SafeFileTest, AFolderThatCannotBeWrittenFailsInsteadOfRewritingInPlace) {
  const std::string target = In("writable.dat"), old = Bytes(900, 'r');
  MakeFile(target, old);
  fs::permissions(target, fs::perms(0666));  // the file itself could be rewritten
  for (const Temporary kind : kKinds) {
    const ChildOutcome outcome = InReadOnlyFolder(folder, [&] { return Write(target, "new", kind); });
    // A report that begins with skip: ends the whole test as skipped, not just this round.
    if (outcome.report.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome.report;
    // Missing write permission on the folder gives the first wording, a read-only mount the
    // second.
    EXPECT_TRUE(outcome.report == "Unable to write " + target + ": Permission denied" ||
                outcome.report == "Unable to write " + target + ": Read-only file system")
        << outcome.report;
    EXPECT_EQ(Disturbed(folder, target, old), "") << KindName(kind);
  }
}

TEST_F(SafeFileTest, AProcessKilledPartWayLeavesTheOldFileAndNoOther) {
  // O_TMPFILE creates a file with no name, which vanishes on close, so the probe leaves nothing
  // behind. The test needs such files: after SIGKILL no destructor runs, and a named temporary
  // would stay in the folder.
  const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
  ::close(probe);
  const std::string target = In("killed.dat"), old = Bytes(900, 'q');
  MakeFile(target, old);
  const ChildOutcome outcome = InChild([&] {
    TSafeFile file(target);
    const std::string block = Bytes(1 << 16, 'z');
    for (int i = 0; i < 64; ++i) {
      std::fwrite(block.data(), 1, block.size(), file.Stream());
      // Six blocks of 65536 bytes, 393216 of 4194304, have been handed to the stream by then.
      // SIGKILL cannot be caught, so the process gets no chance to flush, commit or clean up.
      if (i == 5) std::raise(SIGKILL);
    }
    return std::string(file.Commit() ? "committed" : file.Error());
  });
  EXPECT_EQ(outcome.signal, SIGKILL) << outcome.report;
  EXPECT_EQ(Disturbed(folder, target, old), "");
}

TEST_F(SafeFileTest, DevicesAndFifosAreWrittenDirectlyAndNeverReplaced) {
  const std::string fifo = In("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;  // why it fails, or nullptr
    fs::file_type type;  // what the path still is afterwards
  };
  // Opening a FIFO for writing without blocking fails with ENXIO, "No such device or address",
  // while nobody reads it; a blocking open would hang the test.
  const Case cases[] = {
      {"/dev/null", nullptr, fs::file_type::character},
      {"/dev/full", "No space left on device", fs::file_type::character},
      {fifo, "No such device or address", fs::file_type::fifo},  // nobody reads it: no wait
      {folder, "Is a directory", fs::file_type::directory},
      {In("no-such-folder/x.dat"), "No such file or directory", fs::file_type::not_found},
  };
  for (const Case& c : cases) {
    if (c.path.rfind("/dev/", 0) == 0 && !fs::exists(c.path)) continue;
    SCOPED_TRACE(c.path);
    std::string problem;
    // Four bytes can sit in the stdio buffer, so on /dev/full fputs may succeed and the error come
    // only at the flush; it must be reported all the same.
    const bool written = WriteFileSafely(c.path, [](std::FILE* f) { return std::fputs("text", f) >= 0; }, problem);
    EXPECT_EQ(written, c.reason == nullptr);
    EXPECT_EQ(problem, c.reason ? "Unable to write " + c.path + ": " + c.reason : "");
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.type);
  }

  // With a reader, the FIFO gets the bytes.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // One thread holds both ends: the reader was opened without blocking, and seven bytes fit the
  // pipe, so the write does not wait.
  ASSERT_GE(reader, 0);
  std::string problem;
  EXPECT_TRUE(WriteFileSafely(fifo, [](std::FILE* f) { return std::fputs("through", f) >= 0; }, problem)) << problem;
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  ::close(reader);
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(Names(), std::set<std::string>{"fifo"});
}

}  // namespace
