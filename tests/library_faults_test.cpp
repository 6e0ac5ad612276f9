// The library against what goes wrong with its file: damage of several kinds set aside
// once (by one of several programs opening it at once), another database's log beside it,
// a damaged page that a read meets, and a killed run taken up by several programs at once.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/library.h"
#include "support/files.h"

namespace ovrindle {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// Puts SQLite files into a temporary directory, spoils most of them through raw bytes, direct SQL
// or a copied log, then reopens them with Library::Open and checks the returned library, the
// problem text and the files left in the directory. Row and MakeLibrary give predictable contents,
// so row counts and bytes can be compared exactly. A library must be closed before its file is
// altered, which the tests get by letting it go out of scope. The tests with several programs fork
// through InProcesses and bring results back as exit codes or pipe bytes, since a failed
// expectation inside a child would not reach the parent's test result.
SavedRow Row(int page, int n) {
  SavedRow row;
  row.page = page;
  row.item_id = "item" + std::to_string(n);
  row.shop_page = "http://shop/" + std::to_string(n);
  row.row.Sequence = std::to_string(n);
  // The cells come to over 200 characters, mostly from the 120-character link, so that 800 rows
  // fill the many leaf pages that the damaged-page test needs.
  row.row.Cells = {"a product title of a usual length, number " + std::to_string(n),
                   std::to_string(n % 100) + ".50",
                   "http://img/" + std::to_string(n) + ".jpg",
                   "http://s.click/" + std::string(120, 'x'),
                   "seller",
                   "5",
                   "place",
                   "shop"};
  return row;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before the
  // caller goes on to open or read it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test records the failure but
  // carries on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  // Closing the last connection to a WAL database copies the log into the main file, so a caller
  // that reads the file next sees the effect of the SQL.
  sqlite3_close(db);
}

// Files in `dir` whose names start with `prefix` and end with `suffix`, the log files
// ("-wal", "-shm") left out unless asked for.
std::vector<fs::path> Named(const fs::path& dir, const std::string& prefix,
                            const std::string& suffix = {}) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The size check must come first: for a name shorter than the ending the subtraction would
    // wrap round and compare would throw. An empty ending matches any name.
    const auto ends = [&name](const std::string& end) {
      return name.size() >= end.size() &&
             name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    // Searching backwards from position 0 can only match at the start, which makes this a "starts
    // with" test.
    if (name.rfind(prefix, 0) != 0 || !ends(suffix)) continue;
    // Without this a set-aside file and its own log would count as two, and the tests that expect
    // exactly one would fail.
    if (suffix.empty() && (ends("-wal") || ends("-shm"))) continue;
    found.push_back(entry.path());
  }
  return found;
}

class LibraryFaults : public testing::Test {
 protected:
  fs::path File() const { return dir_ / "library.sqlite"; }

  // A library with two finished runs of `rows` rows each, closed (its log in the file).
  void MakeLibrary(int rows) {
    std::string problem;
    auto library = Library::Open(File().string(), &problem);
    ASSERT_TRUE(library) << problem;
    for (int r = 0; r < 2; ++r) {
      const int64_t run = library->BeginRun("ovrindle-collect", {}, {}, {});
      std::vector<SavedRow> saved;
      // Forty rows make a page, so 400 rows give pages 1 to 10. Numbering by r * rows + i keeps
      // items distinct between runs: with 400 rows the second run starts at item400.
      for (int i = 0; i < rows; ++i) saved.push_back(Row(i / 40 + 1, r * rows + i));
      // Keep `rows` a multiple of 40. The last page and rows / 40 then agree (400 rows: page 10
      // and 10), while 60 rows would reach page 2 but pass 1.
      ASSERT_TRUE(library->AddRows(run, saved, rows / 40));
      ASSERT_TRUE(library->EndRun(run, RunState::Finished, rows / 40, ""));
    }
  }

  testing_support::TempDir dir_{"library-faults"};
};

// Damage in its several forms: set aside byte for byte, a new library made in its place.
struct DamageCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ between cases.
  const char* name;
  // A plain function pointer takes only lambdas without captures, so a case has to work from the
  // file path alone.
  void (*damage)(const fs::path& file);
};

// Adds the parameter through WithParamInterface because LibraryFaults already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class DamagedLibrary : public LibraryFaults, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedLibrary, IsSetAsideWholeAndANewOneMade) {
  MakeLibrary(40);
  GetParam().damage(File());
  // Read after the damage and before Open, which moves the file away: the copy set aside must
  // equal the damaged bytes, not the healthy ones.
  const std::string original = ReadFile(File());
  std::string problem;
  auto library = Library::Open(File().string(), &problem);
  ASSERT_TRUE(library) << problem;
  // Open succeeds here and still fills `problem`, so a text in it does not by itself mean failure;
  // the returned pointer decides.
  EXPECT_NE(problem.find("资料库已损坏，已另存为"), std::string::npos) << problem;
  const auto aside = Named(dir_.path(), "library.sqlite.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0]), original);
  const auto runs = library->Runs();
  ASSERT_TRUE(runs) << library->problem();
  EXPECT_TRUE(runs->empty());
  // A positive run id shows that the new library can be written, not just read.
  EXPECT_GT(library->BeginRun("ovrindle", {}, {}, {}), 0) << library->problem();
}

// The first two cases fail on SQLite's file header: 9000 equal bytes lack the text it must begin
// with, and 50 bytes are fewer than the 100 it takes up.
INSTANTIATE_TEST_SUITE_P(
    Forms, DamagedLibrary,
    testing::Values(
        DamageCase{"NotADatabase",
                   [](const fs::path& file) { WriteBytes(file, std::string(9000, '\x5a')); }},
        DamageCase{"CutWithinItsHeader", [](const fs::path& file) { fs::resize_file(file, 50); }},
        // SQLite answers a broken schema text with "SQL logic error", not with damage.
        DamageCase{"BrokenSchemaText",
                   [](const fs::path& file) {
                     // With writable_schema on, SQLite lets the stored table definition be
                     // overwritten as text. The unclosed bracket cannot be parsed the next time a
                     // connection loads the schema.
                     Exec(file,
                          "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = "
                          "'CREATE TABLE runs(' WHERE name = 'runs'");
                   }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryFaults, AnotherDatabasesLogBesideItIsSetAsideAndTheLibraryKept) {
  MakeLibrary(40);
  // Another program's database, its log not yet copied into it.
  const fs::path other = dir_ / "other.sqlite";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    // Otherwise the last close would copy the log into the database and delete it, leaving no log
    // to plant beside the library.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // WAL mode is switched on first, so that the table and its row are written to the log.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA application_id=7; "
                           "CREATE TABLE notes(x); INSERT INTO notes VALUES('theirs')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string foreign = ReadFile(fs::path(other.string() + "-wal"));
  // Stops the test if there was no log content, since the byte comparison at the end would then
  // prove nothing.
  ASSERT_FALSE(foreign.empty());
  // The name is free because MakeLibrary closed its library; copy_file throws if the target
  // exists.
  fs::copy_file(other.string() + "-wal", File().string() + "-wal");
  std::string problem;
  auto library = Library::Open(File().string(), &problem);
  ASSERT_TRUE(library) << problem;
  EXPECT_NE(problem.find("资料库旁有一个不属于它的日志文件，已另存为"), std::string::npos)
      << problem;
  const auto runs = library->Runs();
  ASSERT_TRUE(runs) << library->problem();
  // Had the foreign log been replayed, its pages would have replaced the library's own, and these
  // two runs of 40 rows would not be readable.
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ(library->Rows(runs->at(0).id)->size(), 40u);
  const auto aside = Named(dir_.path(), "library.sqlite.foreign-", "-wal");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0]), foreign);
  EXPECT_TRUE(Named(dir_.path(), "library.sqlite.damaged-").empty());
}

TEST_F(LibraryFaults, AnotherProgramsFileIsLeftAsItWas) {
  Exec(File(), "PRAGMA journal_mode=WAL; PRAGMA application_id=7; CREATE TABLE notes(x)");
  const std::string before = ReadFile(File());
  std::string problem;
  EXPECT_FALSE(Library::Open(File().string(), &problem));
  EXPECT_NE(problem.find("属于别的程序"), std::string::npos) << problem;
  // Open must refuse before it writes anything: one changed byte in the other program's file fails
  // this.
  EXPECT_EQ(ReadFile(File()), before);
}

// Runs `child` in `count` processes started together, and `during` here while they run;
// their exit codes.
template <typename F, typename G = void (*)()>
std::vector<int> InProcesses(
    int count, F child, G during = [] {}) {
  // The pipe is a starting gate. Nothing is ever written to it; the children block in read until
  // the last copy of the write end is closed, which read reports as end of file.
  int go[2];
  if (pipe(go) != 0) return {};
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child inherits a copy of the write end. One left open would keep the gate shut for
      // all of them, the child itself included.
      close(go[1]);
      char byte;
      (void)!read(go[0], &byte, 1);  // the start: the parent closes its end
      // _exit leaves at once, without running the rest of the parent's test, its exit handlers or
      // a second flush of its buffered output. The locals of child() are already destroyed by
      // then, so its library is closed.
      _exit(child());
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  // Called after the gate opens and before any waiting, because the children may block until
  // `during` has done its part; waiting first would then hang.
  during();
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and is given 100, a value none of the children
    // here return.
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }
  return codes;
}

TEST_F(LibraryFaults, ProgramsOpeningOneDamagedFileAtOnceSetItAsideOnce) {
  for (int round = 0; round < 20; ++round) {
    // Clears the last round's files, so that the count of set-aside files below belongs to this
    // round.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    // Length and letter both change with the round (round 3 is 12003 times 'd'), so bytes from
    // another round cannot pass for this one's.
    const std::string original(12000 + round, static_cast<char>('a' + round));
    WriteBytes(File(), original);
    // No library is open in the parent at the fork, as SQLite connections must not be carried into
    // a child; each child opens its own.
    const std::vector<int> codes = InProcesses(4, [this] {
      std::string problem;
      auto library = Library::Open(File().string(), &problem);
      if (!library) {
        std::fprintf(stderr, "opening: %s\n", problem.c_str());
        return 1;
      }
      if (library->BeginRun("ovrindle-collect", {}, {}, {}) > 0) return 0;
      std::fprintf(stderr, "beginning a run: %s\n", library->problem().c_str());
      return 2;
    });
    EXPECT_EQ(codes, std::vector<int>(4, 0)) << round;
    const auto aside = Named(dir_.path(), "library.sqlite.damaged-");
    ASSERT_EQ(aside.size(), 1u) << round;
    EXPECT_EQ(ReadFile(aside[0]), original) << round;
    // Every opener wrote into the one new library.
    std::string problem;
    auto library = Library::Open(File().string(), &problem);
    ASSERT_TRUE(library) << problem;
    EXPECT_EQ(library->Runs()->size(), 4u) << round;
  }
}

TEST_F(LibraryFaults, ADamagedPageInARunsRowsFailsTheReadInsteadOfShorteningIt) {
  MakeLibrary(400);
  int64_t page = 0, page_size = 0, run = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // The dbstat table exists only where SQLite was built with it; elsewhere the prepare fails and
    // the test stops here.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno FROM dbstat WHERE name = 'saved_rows' AND "
                                 "pagetype = 'leaf' ORDER BY pageno",
                                 -1, &q, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<int64_t> leaves;
    while (sqlite3_step(q) == SQLITE_ROW) leaves.push_back(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    // The newest run's id serves only as detail in the message of the last expectation.
    sqlite3_prepare_v2(db, "SELECT max(id) FROM runs", -1, &q, nullptr);
    sqlite3_step(q);
    run = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &q, nullptr);
    sqlite3_step(q);
    page_size = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_close(db);
    ASSERT_GT(leaves.size(), 10u);
    // A leaf from the middle lies away from both ends, and the check above makes sure there are
    // enough leaves for that: 21 leaves give index 10.
    page = leaves[leaves.size() / 2];
  }
  {
    // Opening for reading as well as writing keeps the existing contents; writing alone would
    // empty the file.
    std::fstream file(File(), std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so with pages of 4096 bytes page 3 starts at byte 8192.
    file.seekp((page - 1) * page_size);
    const std::string garbage(static_cast<size_t>(page_size), '\x7f');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  std::string problem;
  auto library = Library::Open(File().string(), &problem);
  ASSERT_TRUE(library) << problem;  // the opening check looks at the ends only
  const auto first = library->Runs();
  ASSERT_TRUE(first);
  bool failed = false;
  for (const LibraryRun& r : *first) {
    const auto rows = library->Rows(r.id);
    if (!rows) {
      // The test does not assume which run owns the damaged page. At least one read must fail, and
      // a read that succeeds must return all 400 rows.
      failed = true;
      EXPECT_NE(library->problem().find("资料库已损坏"), std::string::npos) << library->problem();
    } else {
      EXPECT_EQ(rows->size(), 400u) << r.id;  // whole, or not at all
    }
  }
  EXPECT_TRUE(failed) << run;
}

TEST_F(LibraryFaults, AKilledRunIsTakenUpByOneOfSeveralProgramsAtOnce) {
  int64_t run = 0;
  {
    std::string problem;
    auto library = Library::Open(File().string(), &problem);
    ASSERT_TRUE(library) << problem;
    run = library->BeginRun("ovrindle-collect", {}, {}, {});
    std::vector<SavedRow> rows;
    // Rows 0 to 39 are on page 1 and 40 to 59 on page 2, while AddRows is told 1. The 20 rows of
    // page 2 thus belong to an unfinished page.
    for (int i = 0; i < 60; ++i) rows.push_back(Row(i / 40 + 1, i));
    ASSERT_TRUE(library->AddRows(run, rows, 1));
  }
  for (int round = 0; round < 8; ++round) {
    // Repeated each round, so that the run again names a process that does not exist; the number
    // is far above the process ids Linux gives out.
    Exec(File(), "UPDATE runs SET pid = 2147483000");  // its process killed
    // Each taker stays alive until all have answered, as a program running the run would.
    int answers[2], hold[2];
    // `answers` carries one byte from each taker to the parent; `hold` carries none and keeps the
    // takers alive until the parent closes it.
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(hold), 0);
    std::string got;
    const std::vector<int> codes = InProcesses(
        8,
        [&] {
          close(answers[0]);
          // A write end left open in a taker would keep the read on `hold` from ever ending.
          close(hold[1]);
          std::string problem;
          auto library = Library::Open(File().string(), &problem);
          // A failed open must answer too. If that taker left silently, the parent would wait for
          // an eighth byte while the others, still holding `answers` open, waited for the parent.
          const char took =
              library ? static_cast<char>(library->TakeUpRun(run, "ovrindle-collect", nullptr))
                      : 'x';
          (void)!write(answers[1], &took, 1);
          char byte;
          (void)!read(hold[0], &byte, 1);
          // The library lives until this return, so the run's owner is still running while the
          // others ask for it.
          return 0;
        },
        [&] {
          // With the parent's own copy closed, its read ends instead of hanging if all the takers
          // die early.
          close(answers[1]);
          close(hold[0]);
          char byte;
          while (got.size() < 8 && read(answers[0], &byte, 1) == 1) got += byte;
          close(hold[1]);  // every answer is in: the takers may end
          close(answers[0]);
        });
    EXPECT_EQ(codes, std::vector<int>(8, 0)) << round;
    ASSERT_EQ(got.size(), 8u) << round;
    EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<char>(TakeUp::Taken)), 1) << round;
    // One and seven make up all eight answers, so no taker may report anything else.
    EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<char>(TakeUp::Busy)), 7) << round;
    std::string problem;
    auto library = Library::Open(File().string(), &problem);
    ASSERT_TRUE(library) << problem;
    EXPECT_EQ(library->Rows(run)->size(), 40u) << round;  // page 1's rows, kept
  }
}

}  // namespace
}  // namespace ovrindle
