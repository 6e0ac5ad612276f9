// Replacing a file whole: what is left after success, failure and a killed process, and
// what becomes of links, pipes, permissions and owners.

#include "export/write_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "support/files.h"
#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

namespace fs = std::filesystem;

using testing_support::ReadFile;

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

#ifndef _WIN32

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

void WriteOld(const fs::path& path, mode_t mode = 0644) {
  std::ofstream(path) << "old";
  chmod(path.c_str(), mode);
}

mode_t Mode(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class WriteFileTest : public testing::Test {
 protected:
  void SetUp() override { chmod(dir_.c_str(), 0755); }

  // Runs fn in a child process without root's power over permissions (as nobody when
  // the test runs as root); returns fn's result, or -1 when the child did not finish.
  static int Unprivileged(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0))
        _exit(100);
      _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const testing_support::TempDir scratch_{"write"};
  const fs::path& dir_ = scratch_.path();
  const std::string bytes_ = "new,content,\r\n";
};

TEST_F(WriteFileTest, ReplacesWholeKeepingModeAndLeavesNothingElse) {
  for (Staging staging : {Staging::Unnamed, Staging::Named}) {
    SCOPED_TRACE(staging == Staging::Unnamed ? "unnamed" : "named");
    const fs::path old_file = dir_ / "taoke.csv", new_file = dir_ / "new.csv";
    WriteOld(old_file, 0640);
    ASSERT_FALSE(WriteFileWhole(old_file.string(), bytes_, staging));
    EXPECT_EQ(ReadFile(old_file), bytes_);
    EXPECT_EQ(Mode(old_file), 0640u);

    const mode_t mask = umask(022);
    ASSERT_FALSE(WriteFileWhole(new_file.string(), bytes_, staging));
    umask(mask);
    EXPECT_EQ(ReadFile(new_file), bytes_);
    EXPECT_EQ(Mode(new_file), 0644u);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"new.csv", "taoke.csv"}));
    fs::remove(old_file);
    fs::remove(new_file);
  }
}

TEST_F(WriteFileTest, KilledWriteLeavesNothingBehind) {
  const int probe = open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system has no unnamed files";
  close(probe);
  const fs::path target = dir_ / "taoke.csv";
  WriteOld(target);
  // The child may write 4 KiB; the 1 MiB write past that kills it with SIGXFSZ mid-file.
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0}, small{4096, 4096};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &small);
    WriteFileWhole(target.string(), std::string(1 << 20, 'x'));
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"taoke.csv"});
  EXPECT_EQ(ReadFile(target), "old");
}

// A process killed between naming its staging file and the rename leaves the whole export
// under ".NAME.XXXXXX". The next write to that name removes it; a staging file that a
// writer still holds (locked) stays, and so does any other hidden file.
TEST_F(WriteFileTest, LeftStagingFileGoesWithTheNextWrite) {
  for (Staging staging : {Staging::Unnamed, Staging::Named}) {
    SCOPED_TRACE(staging == Staging::Unnamed ? "unnamed" : "named");
    const fs::path target = dir_ / "taoke.csv";
    WriteOld(target);
    WriteOld(dir_ / ".taoke.csv.Ab3xYz");    // left by a killed write
    WriteOld(dir_ / ".taoke.csv.held01");    // a write going on in another process
    WriteOld(dir_ / ".taoke.csv.toolong1");  // not a staging file's name
    WriteOld(dir_ / ".other.csv.Ab3xYz");    // another file's
    const int held = open((dir_ / ".taoke.csv.held01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_FALSE(WriteFileWhole(target.string(), bytes_, staging));
    EXPECT_EQ(ReadFile(target), bytes_);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"taoke.csv", ".taoke.csv.held01",
                                                    ".taoke.csv.toolong1", ".other.csv.Ab3xYz"}));
    close(held);
    for (const auto& name : Entries(dir_)) fs::remove(dir_ / name);
  }
}

// The check made before a run: the errors the write would give, without writing.
TEST_F(WriteFileTest, CheckWritableFindsWhatTheWriteWouldFind) {
  EXPECT_FALSE(CheckWritable((dir_ / "new.csv").string()));
  EXPECT_FALSE(fs::exists(dir_ / "new.csv"));
  const auto missing = CheckWritable((dir_ / "missing" / "x.csv").string());
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("No such file or directory"), std::string::npos) << *missing;
  const auto folder = CheckWritable(dir_.string());
  ASSERT_TRUE(folder);
  EXPECT_NE(folder->find("Is a directory"), std::string::npos) << *folder;
  EXPECT_FALSE(CheckWritable("/dev/null"));
  // A folder that takes no new file: refused, unless the file is there and writable.
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  WriteOld(locked / "taoke.csv");
  chmod(locked.c_str(), 0555);
  EXPECT_EQ(Unprivileged([&] { return CheckWritable((locked / "new.csv").string()) ? 1 : 0; }), 1);
  EXPECT_EQ(Unprivileged([&] { return CheckWritable((locked / "taoke.csv").string()) ? 1 : 0; }),
            geteuid() == 0 ? 1 : 0);
  chmod(locked.c_str(), 0755);
}

struct LinkCase {
  const char* name;
  // Links to make, each name -> target, in order; the file is written through `path`.
  std::vector<std::pair<std::string, std::string>> links;
  std::string path;
  std::string written;  // the regular file that gets the bytes; empty for an error
};

class LinkTest : public WriteFileTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, WritesTheFileTheLinkNamesAndKeepsTheLink) {
  const LinkCase& c = GetParam();
  fs::create_directories(dir_ / "sub");
  WriteOld(dir_ / "sub" / "real.csv");
  for (const auto& [link, target] : c.links) fs::create_symlink(target, dir_ / link);

  const auto error = WriteFileWhole((dir_ / c.path).string(), bytes_);
  for (const auto& [link, target] : c.links) {
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
    EXPECT_EQ(fs::read_symlink(dir_ / link), target) << link;
  }
  if (c.written.empty()) {
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(std::strerror(ELOOP)), std::string::npos) << *error;
    EXPECT_EQ(ReadFile(dir_ / "sub" / "real.csv"), "old");
  } else {
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(ReadFile(dir_ / c.written), bytes_);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / c.written)));
  }
  // Nothing but the links and the files they name.
  std::set<std::string> expected = {"sub"};
  for (const auto& link : c.links)
    if (link.first.find('/') == std::string::npos) expected.insert(link.first);
  if (!c.written.empty() && c.written.find('/') == std::string::npos) expected.insert(c.written);
  EXPECT_EQ(Entries(dir_), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    testing::Values(
        LinkCase{"ToAFile", {{"link.csv", "sub/real.csv"}}, "link.csv", "sub/real.csv"},
        LinkCase{"Dangling", {{"link.csv", "sub/missing.csv"}}, "link.csv", "sub/missing.csv"},
        LinkCase{"RelativeChain",
                 {{"sub/inner.csv", "real.csv"}, {"outer.csv", "sub/inner.csv"}},
                 "outer.csv",
                 "sub/real.csv"},
        LinkCase{"ChainToNothing", {{"a.csv", "b.csv"}, {"b.csv", "c.csv"}}, "a.csv", "c.csv"},
        LinkCase{"Loop", {{"a.csv", "b.csv"}, {"b.csv", "a.csv"}}, "a.csv", ""},
        LinkCase{"ItsOwnTarget", {{"self.csv", "self.csv"}}, "self.csv", ""}),
    testing_support::CaseName());

TEST_F(WriteFileTest, PipeIsWrittenThrough) {
  // A FIFO (as /dev/stdout or a process substitution would be) keeps being a FIFO.
  const fs::path fifo = dir_ / "pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  EXPECT_FALSE(WriteFileWhole(fifo.string(), bytes_));
  reader.join();
  EXPECT_EQ(received, bytes_);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(WriteFileTest, DescriptorLinkToAPipeIsWrittenThrough) {
  // /dev/stdout is a link to /proc/self/fd/1, whose own link names no file ("pipe:[…]").
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_FALSE(WriteFileWhole("/proc/self/fd/" + std::to_string(ends[1]), bytes_));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, bytes_);
}

struct ReadOnlyFolderCase {
  const char* name;
  mode_t file_mode;
  bool written;  // in place; otherwise refused with the old content kept
};

class ReadOnlyFolderTest : public WriteFileTest,
                           public testing::WithParamInterface<ReadOnlyFolderCase> {};

TEST_P(ReadOnlyFolderTest, WritableFileIsWrittenInPlace) {
  const ReadOnlyFolderCase& c = GetParam();
  const fs::path target = dir_ / "taoke.csv";
  WriteOld(target, c.file_mode);
  chmod(dir_.c_str(), 0555);
  for (Staging staging : {Staging::Unnamed, Staging::Named}) {
    const int result = Unprivileged([&] {
      const auto error = WriteFileWhole(target.string(), bytes_, staging);
      if (!error) return 0;
      return error->find(std::strerror(EACCES)) != std::string::npos ? 1 : 2;
    });
    EXPECT_EQ(result, c.written ? 0 : 1);
    EXPECT_EQ(ReadFile(target), c.written ? bytes_ : "old");
    EXPECT_EQ(Mode(target), c.file_mode);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"taoke.csv"});
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFolderTest,
                         testing::Values(ReadOnlyFolderCase{"WritableFile", 0666, true},
                                         ReadOnlyFolderCase{"ReadOnlyFile", 0444, false}),
                         testing_support::CaseName());

TEST_F(WriteFileTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  for (Staging staging : {Staging::Unnamed, Staging::Named}) {
    const fs::path target = dir_ / "taoke.csv";
    WriteOld(target, 0604);
    ASSERT_EQ(chown(target.c_str(), kNobody, kNogroup), 0);
    ASSERT_FALSE(WriteFileWhole(target.string(), bytes_, staging));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadFile(target), bytes_);
  }
}

#else
// Windows replaces the target with MoveFileEx.

// A target another program holds open without sharing deletion cannot be replaced: the
// write fails with the reason, the old content stays, and no temporary file is left.
TEST(WriteFileWindows, TargetHeldOpenElsewhereKeepsItsContent) {
  const testing_support::TempDir dir("held");
  const fs::path target = dir / "taoke.csv";
  std::ofstream(target, std::ios::binary) << "old";
  {
    std::ifstream holder(target, std::ios::binary);  // shares reading and writing only
    ASSERT_TRUE(holder.is_open());
    const auto error = WriteFileWhole(target.string(), "new");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"taoke.csv"});
  ASSERT_FALSE(WriteFileWhole(target.string(), "new"));
  EXPECT_EQ(ReadFile(target), "new");
}

// A device is written in place, never replaced.
TEST(WriteFileWindows, DeviceIsWrittenInPlace) {
  EXPECT_FALSE(WriteFileWhole("NUL", "new"));
}

// Paths are UTF-8: a Chinese folder and file name reach the system as themselves.
TEST(WriteFileWindows, ChinesePathIsUtf8) {
  const testing_support::TempDir dir("utf8");
  const std::string name = "淘宝客.csv";
  ASSERT_FALSE(WriteFileWhole(dir.path().string() + "\\" + name, "new"));
  EXPECT_EQ(ReadFile(dir / fs::path(u8"淘宝客.csv")), "new");
}
#endif

}  // namespace
}  // namespace ovrindle
