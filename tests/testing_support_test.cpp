// The shared test helpers: the scratch folder goes away whatever the test did inside it,
// and a child's outputs and end come back whole.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/files.h"
#include "support/named_cases.h"
#include "support/printers.h"

namespace ovrindle::testing_support {
namespace {

using testing_support::PrintTo;

namespace fs = std::filesystem;

// Kept at namespace scope because EXPECT_FATAL_FAILURE runs its statement inside a static
// function, which cannot reach a test's local variables.
fs::path left_behind;  // a folder of a scope that has ended

void FailInsideAScratchFolder() {
  const TempDir dir("failing");
  // Noted before the assertion: a failed ASSERT_TRUE returns from the function at once, and the
  // TempDir destructor runs on the way out.
  left_behind = dir.path();
  std::ofstream(dir / "file") << "x";
  ASSERT_TRUE(false) << "failed on purpose";
}

TEST(TempDir, GoneAfterAFailedAssertion) {
  EXPECT_FATAL_FAILURE(FailInsideAScratchFolder(), "failed on purpose");
  // An empty path does not exist either, so without this check the next line could pass with
  // nothing tested.
  ASSERT_FALSE(left_behind.empty());
  EXPECT_FALSE(fs::exists(left_behind)) << left_behind;
}

TEST(TempDir, GoneWithFoldersWithoutPermissions) {
  fs::path path;
  {
    const TempDir dir("locked");
    path = dir.path();
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    fs::create_directories(dir / "a" / "b");
    std::ofstream(dir / "a" / "b" / "file") << "x";
    fs::create_symlink("/", dir / "a" / "root");  // never followed
    // With mode 0 the folder b cannot be listed, and with 0555 nothing can be removed from a, so
    // for a user other than root the clean-up has to restore permissions before it deletes.
    chmod((dir / "a" / "b").c_str(), 0);
    chmod((dir / "a").c_str(), 0555);
  }
  EXPECT_FALSE(fs::exists(path)) << path;
  // A clean-up that went through a/root would have reached the real root folder.
  EXPECT_TRUE(fs::exists("/bin"));
}

TEST(TempDir, EachFolderIsNew) {
  // Both live at once under one label, so the label alone cannot be the folder's name.
  const TempDir a("same"), b("same");
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
  EXPECT_EQ(a.path().filename().string().rfind("ovrindle-same-", 0), 0u) << a.path();
}

TEST(ReadFile, WholeFileOrNothing) {
  const TempDir dir;
  // The length is given because the text holds a NUL; without it the string would end after "a".
  const std::string bytes("a\0b\r\n\xff", 6);
  std::ofstream(dir / "f", std::ios::binary) << bytes;
  EXPECT_EQ(ReadFile(dir / "f"), bytes);
  EXPECT_EQ(ReadFile(dir / "missing"), "");
}

struct ChildCase {
  const char* name;
  const char* script;  // for /bin/sh -c
  // The exit status, or 128 plus the signal number for a child that a signal ended: 137 for kill
  // -9.
  int status;
  std::string out, err;
};

class ChildTest : public testing::TestWithParam<ChildCase> {};

TEST_P(ChildTest, GivesOutputsAndStatus) {
  const ChildCase& c = GetParam();
  const ChildResult r = RunChild({"/bin/sh", "-c", c.script});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ChildTest,
    testing::Values(
        ChildCase{"Success", "printf out; printf err >&2", 0, "out", "err"},
        ChildCase{"ExitStatus", "echo a; exit 3", 3, "a\n", ""},
        ChildCase{"Signal", "printf x; kill -9 $$", 128 + 9, "x", ""},
        // Nothing waits on the keyboard.
        ChildCase{"InputIsEmpty", "cat; echo end", 0, "end\n", ""},
        // Much more than a pipe holds, on both outputs at once: neither side waits forever.
        ChildCase{"MuchOnBothOutputs",
                  "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789"
                  "012345678901234567890123456789; echo e0123456789012345678901234567890123456789"
                  "012345678901234567890123456789 >&2; i=$((i+1)); done",
                  0,
                  [] {
                    std::string s;
                    // Each line is 70 digits and a newline, so 2000 lines make 142,000 bytes,
                    // while a Linux pipe holds 65,536 by default.
                    for (int i = 0; i < 2000; ++i)
                      s += "0123456789012345678901234567890123456789012345678901234567890123456789"
                           "\n";
                    return s;
                  }(),
                  [] {
                    std::string s;
                    // The leading e makes this output 144,000 bytes and would show a mix-up of the
                    // two.
                    for (int i = 0; i < 2000; ++i)
                      s += "e0123456789012345678901234567890123456789012345678901234567890123456789"
                           "\n";
                    return s;
                  }()}),
    testing_support::CaseName());

TEST(RunChild, EnvironmentIsTheOneGiven) {
  setenv("OVRINDLE_SUPPORT_PROBE", "inherited", 1);
  EXPECT_EQ(RunChild({"/bin/sh", "-c", "printf %s \"$OVRINDLE_SUPPORT_PROBE\""}).out, "inherited");
  std::vector<std::string> env = EnvironmentWithout("OVRINDLE_SUPPORT_");
  for (const std::string& entry : env) EXPECT_NE(entry.rfind("OVRINDLE_SUPPORT_", 0), 0u);
  // The form ${NAME-unset} prints "unset" only for a variable that does not exist; an empty one
  // would print nothing.
  EXPECT_EQ(RunChild({"/bin/sh", "-c", "printf %s \"${OVRINDLE_SUPPORT_PROBE-unset}\""}, env).out,
            "unset");
  env.push_back("OVRINDLE_SUPPORT_PROBE=given");
  EXPECT_EQ(RunChild({"/bin/sh", "-c", "printf %s \"$OVRINDLE_SUPPORT_PROBE\""}, env).out, "given");
  unsetenv("OVRINDLE_SUPPORT_PROBE");
}

TEST(RunChild, MissingProgramSaysWhy) {
  const ChildResult r = RunChild({"/nonexistent/program"});
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find("No such file or directory"), std::string::npos) << r.error;
  EXPECT_NE(RunChild({}).error, "");
}

// A child that hangs is killed at its limit, whether it keeps its outputs open or not.
TEST(RunChild, HangingChildIsKilledAtItsLimit) {
  // The first script holds the pipes open, so reading them must time out; the second closes them,
  // so reading ends at once and the wait for the exit must time out. With exec the sleep takes
  // over the shell's process and no grandchild is left.
  for (const char* script : {"exec sleep 60", "exec >&- 2>&-; exec sleep 60"}) {
    const ChildResult r =
        RunChild({"/bin/sh", "-c", script}, std::nullopt, std::chrono::seconds(1));
    EXPECT_EQ(r.status, -2) << script;
    EXPECT_NE(r.error.find("did not end within 1 s"), std::string::npos) << r.error;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the forked copy from running the test program's
    // exit handlers.
    _exit(127);
  }
  EXPECT_EQ(WaitForChild(pid, std::chrono::seconds(1)), -2);
  // Signal 0 only asks whether the process exists. A killed child that nobody has waited for still
  // counts, so -1 shows that it was reaped too.
  EXPECT_EQ(kill(pid, 0), -1);  // gone, not left running
}

TEST(Printers, ShowTheFieldsThatDiffer) {
  SearchCriteria c;
  EXPECT_EQ(testing::PrintToString(c), "{}");
  c.Keyword = "a\"\xCA\xD6";
  c.CreditToIndex = 3;
  c.MallOnly = true;
  EXPECT_EQ(testing::PrintToString(c),
            R"({Keyword="a\"\xCA\xD6", CreditToIndex=3, MallOnly=true})");

  ListItem item;
  item.id = "42";
  item.price = "1.50";
  EXPECT_EQ(testing::PrintToString(item), R"({id="42", price="1.50"})");

  ResultRow result;
  // Cells[1] prints under the name price. Unlike the two types above, a ResultRow prints its
  // unchanged fields as well.
  result.Cells[1] = "9";
  EXPECT_EQ(testing::PrintToString(result),
            R"({Sequence="", title=" ", price="9", picture=" ", promotion=" ", seller=" ", )"
            R"(credit=" ", location=" ", shop=" "})");
  EXPECT_EQ(testing::PrintToString(MatcherKind::Seller), "Seller");
}

}  // namespace
}  // namespace ovrindle::testing_support
