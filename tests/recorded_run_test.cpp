// The recorded run and its recorder against a real library file: a write that fails while
// the run goes (another connection holding the write lock past the wait, a write refused
// for good) never hangs the run's end, loses no row of the run's table, and leaves the run
// unfinished in the library where rows are missing; the state each kind of run ends in;
// taking a run up once; the one outcome text; whole export paths.

#include "library/recorded_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// Longer than any passing step takes; only a hang reaches it.
constexpr auto kHangBound = std::chrono::seconds(60);
// The library's wait for another connection's lock in these tests.
constexpr auto kShortWait = std::chrono::milliseconds(50);

class RecordedRunTest : public testing::Test {
 protected:
  void SetUp() override {
    library_ = OpenLibrary();
    ASSERT_TRUE(library_);
  }
  void TearDown() override {
    if (other_) sqlite3_close(other_);
  }

  std::string File() const { return (dir_.path() / "library.sqlite").string(); }
  std::unique_ptr<Library> OpenLibrary() {
    std::string problem;
    auto library = Library::Open(File(), &problem);
    EXPECT_TRUE(library) << problem;
    if (library) library->SetBusyWait(kShortWait);
    return library;
  }

  // Another program's connection to the file.
  void Other(const char* sql) {
    if (!other_) {
      ASSERT_EQ(sqlite3_open(File().c_str(), &other_), SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(other_, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other_);
  }

  testing_support::TempDir dir_{"recorded-run"};
  std::unique_ptr<Library> library_;
  sqlite3* other_ = nullptr;
};

// Reports `rows` rows, numbered from `first`.
void ReportRows(RunObserver& observer, size_t first, size_t rows) {
  for (size_t row = first; row < first + rows; ++row) {
    const std::string id = "id" + std::to_string(row);
    observer.RowStarted({row, id, "shop" + id});
    ResultRow values;
    values.Sequence = std::to_string(row + 1);
    values.Cells = {"title " + id, std::to_string(row) + ".50", "pic", "link", " ", " ", " ", " "};
    observer.RowCompleted({row, id, "shop" + id, values, {}});
  }
}

// Reports page `page` of `pages` with `rows` rows, numbered from `first`.
void ReportPage(RunObserver& observer, int page, int pages, size_t first, size_t rows) {
  observer.PageStarted(page, pages);
  ReportRows(observer, first, rows);
}

// Something told from another thread, waited for with a bound.
class Told {
 public:
  LibraryRecorder::Told Hear() {
    return [this](const std::string& problem) {
      std::lock_guard lock(mutex_);
      problems_.push_back(problem);
      heard_.notify_all();
    };
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    return heard_.wait_for(lock, kHangBound, [this] { return !problems_.empty(); });
  }
  std::vector<std::string> Problems() {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<std::string> problems_;
};

// What goes wrong with the library while a run of three pages of three rows goes, once
// page 1 is saved.
struct FaultCase {
  const char* name;
  // The other connection's SQL once page 1 is saved, and before the run's end (empty:
  // none).
  const char* during;
  const char* before_end;
  bool stopped;  // the user stopped the run in page 2
  // Expected:
  bool saved;           // every row and the end are in the library
  size_t rows_saved;    // rows the library holds
  RunState state;       // as the library holds it
  int pages_done;       // as the library holds it
  int first_unsaved;    // as Finish tells
  const char* problem;  // a part of the problem told
};

class RecorderFaultTest : public RecordedRunTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(RecorderFaultTest, NeverHangsNorLosesTheTablesRows) {
  const FaultCase& c = GetParam();
  auto recorded = RecordedRun::Begin(*library_, "ovrindle-collect", {}, {}, {});
  ASSERT_TRUE(recorded);
  ResultTable table;
  TableObserver to_table(table);
  Told told;
  RunObserver& observer = recorded->Record(OpenLibrary(), to_table, told.Hear());

  ReportPage(observer, 1, 3, 0, 3);
  observer.PageStarted(2, 3);  // page 1 is written
  // Page 1 is saved before the fault, as a run's pages are while nothing goes wrong.
  auto saved_rows = [&] {
    return library_->Rows(recorded->id()).value_or(std::vector<SavedRow>{}).size();
  };
  for (int i = 0; i < 6000 && saved_rows() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(saved_rows(), 3u);
  Other(c.during);
  // Pages 2 and 3 while it lasts: their write fails and is told.
  ReportRows(observer, 3, 3);
  ReportPage(observer, 3, 3, 6, 3);
  ASSERT_TRUE(told.Wait());
  if (*c.before_end) Other(c.before_end);

  RunResult result;
  result.outcome = RunOutcome::Collected;
  result.pages_asked = result.pages_read = 3;
  result.stopped = c.stopped;
  // The end in a thread of its own: a hang fails the test instead of stalling it (the
  // program ends there, as nothing it holds could be let go).
  auto ending = std::async(std::launch::async, [&] { return recorded->Finish(result); });
  if (ending.wait_for(kHangBound) != std::future_status::ready) {
    std::fprintf(stderr, "%s: the recorder's Finish hangs\n", c.name);
    std::_Exit(1);
  }
  const RecordEnd end = ending.get();

  // The run's own table has every row, whatever the library took.
  EXPECT_EQ(table.size(), 9u);
  EXPECT_EQ(end.saved, c.saved) << end.problem;
  EXPECT_EQ(end.first_unsaved, c.first_unsaved);
  EXPECT_NE(end.problem.find(c.problem), std::string::npos) << end.problem;
  EXPECT_LE(told.Problems().size(), 1u);  // told once at most
  const auto saved = library_->Run(recorded->id());
  ASSERT_TRUE(saved);
  EXPECT_EQ(library_->Rows(recorded->id())->size(), c.rows_saved);
  EXPECT_EQ(saved->state, c.state);
  EXPECT_EQ(saved->pages_done, c.pages_done);
  EXPECT_EQ(UnsavedText(end).empty(), c.saved);
}

// A trigger refuses the rows of page 2 on (as a full disk refuses writes) without a word
// to the run's end; one on the runs table refuses the end too.
constexpr const char* kRefuseRows =
    "CREATE TRIGGER refuse BEFORE INSERT ON saved_rows WHEN NEW.page >= 2 "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END";
constexpr const char* kRefuseEnd =
    "CREATE TRIGGER refuse_end BEFORE UPDATE OF state ON runs "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END";

INSTANTIATE_TEST_SUITE_P(
    Faults, RecorderFaultTest,
    testing::Values(FaultCase{"LockReleasedBeforeTheEnd", "BEGIN IMMEDIATE", "ROLLBACK", false,
                              true, 9, RunState::Finished, 3, 0, "另一个程序"},
                    FaultCase{"LockNeverReleased", "BEGIN IMMEDIATE", "", false, false, 3,
                              RunState::Running, 1, 2, "另一个程序"},
                    FaultCase{"RowsRefusedForGood", kRefuseRows, "", false, false, 3,
                              RunState::Failed, 1, 2, "资料库"},
                    FaultCase{"RowsRefusedInAStoppedRun", kRefuseRows, "", true, false, 3,
                              RunState::Stopped, 1, 2, "资料库"},
                    FaultCase{"RowsAndEndRefused", kRefuseRows, kRefuseEnd, false, false, 3,
                              RunState::Running, 1, 2, "资料库"}),
    testing_support::CaseName());

// How a run ended, and what its record says.
struct EndCase {
  const char* name;
  RunResult result;
  size_t rows_before;  // rows an earlier part kept
  RunState state;
  int pages_done;
  const char* failure;
};

RunResult Result(RunOutcome outcome, int read, int ended_page, const char* reason, bool stopped) {
  RunResult r;
  r.outcome = outcome;
  r.pages_asked = 5;
  r.pages_read = read;
  r.ended_page = ended_page;
  r.ended_reason = reason;
  r.stopped = stopped;
  return r;
}

class EndStateTest : public RecordedRunTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EndStateTest, RecordTellsHowTheRunEnded) {
  const EndCase& c = GetParam();
  const RunState state = EndState(c.result, c.rows_before > 0);
  EXPECT_EQ(state, c.state);
  const int64_t id = library_->BeginRun("ovrindle", {}, {}, {});
  ASSERT_GT(id, 0);
  auto recorded = std::make_unique<RecordedRun>(id, 0, c.rows_before);
  ResultTable table;
  TableObserver to_table(table);
  RunObserver& observer = recorded->Record(OpenLibrary(), to_table);
  // The rows of the pages the run went through; a stopped one is in the page after.
  for (int page = 1; page <= c.result.pages_read; ++page)
    ReportPage(observer, page, 5, size_t(page - 1) * 2, 2);
  if (c.result.stopped) observer.PageStarted(c.result.pages_read + 1, 5);
  const RecordEnd& end = recorded->Finish(c.result);
  EXPECT_TRUE(end.saved) << end.problem;
  const auto run = library_->Run(recorded->id());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state, c.state);
  EXPECT_EQ(run->pages_done, c.pages_done);
  EXPECT_EQ(run->outcome, OutcomeText(c.result));
  EXPECT_EQ(end.failure, c.failure);
  EXPECT_EQ(run->Interrupted(), c.state == RunState::Stopped || c.state == RunState::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndStateTest,
    testing::Values(
        EndCase{"Finished", Result(RunOutcome::Collected, 5, 0, "", false), 0, RunState::Finished,
                5, ""},
        EndCase{"ListRanOut", Result(RunOutcome::Collected, 2, 3, "", false), 0, RunState::Finished,
                2, ""},
        EndCase{"StoppedInPage3", Result(RunOutcome::Collected, 2, 0, "", true), 0,
                RunState::Stopped, 2, ""},
        EndCase{"FailedAtPage3", Result(RunOutcome::Collected, 2, 3, "HTTP 500", false), 0,
                RunState::Failed, 2, "HTTP 500"},
        EndCase{"NoData", Result(RunOutcome::NoData, 0, 0, "", false), 0, RunState::NoData, 0, ""},
        EndCase{"NothingMoreAfterEarlierRows", Result(RunOutcome::NoData, 0, 0, "", false), 4,
                RunState::Finished, 0, ""}),
    testing_support::CaseName());

TEST_F(RecordedRunTest, OutcomeTextIsTheLinesOneJoin) {
  RunResult r = Result(RunOutcome::Collected, 2, 3, "连接中断", false);
  r.lookups[0] = {12, "HTTP 500"};
  EXPECT_EQ(OutcomeText(r),
            "第 3 页获取失败（连接中断），采集提前结束\n推广链接：12 条未能获取（HTTP 500）");
  EXPECT_EQ(OutcomeText(Result(RunOutcome::Collected, 5, 0, "", false)), "");
}

TEST_F(RecordedRunTest, WholePathsAgainstTheCurrentFolder) {
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  EXPECT_EQ(WholePath("out/../taoke.csv"), (here / "taoke.csv").string());
  // A rooted path keeps its root; on Windows the current drive comes first.
  EXPECT_EQ(WholePath("/tmp/a/./b.csv"), fs::absolute("/tmp/a/b.csv").lexically_normal().string());
  EXPECT_EQ(WholePath("-"), "-");
  EXPECT_EQ(WholePath(""), "");
}

TEST_F(RecordedRunTest, InterruptedRunIsTakenUpOnce) {
  SearchCriteria criteria;
  criteria.Pages = 4;
  auto first = RecordedRun::Begin(*library_, "ovrindle-collect", criteria, {}, {});
  ASSERT_TRUE(first);
  ResultTable table;
  TableObserver to_table(table);
  RunObserver& observer = first->Record(OpenLibrary(), to_table);
  ReportPage(observer, 1, 4, 0, 2);
  ReportPage(observer, 2, 4, 2, 2);
  first->Finish(Result(RunOutcome::Collected, 1, 0, "", true));  // stopped in page 2

  RecordedRun::Taken taken = RecordedRun::TakeUp(*library_, 0, "ovrindle-collect");
  ASSERT_EQ(taken.status, TakeUp::Taken) << taken.problem;
  ASSERT_TRUE(taken.run);
  EXPECT_EQ(taken.run->id(), first->id());
  EXPECT_EQ(taken.rows.size(), 2u);  // page 2's rows go: it is read again
  const RunStart start = taken.run->Start(taken.rows);
  EXPECT_EQ(start.first_page, 2);
  EXPECT_EQ(start.first_row, 2u);
  EXPECT_EQ(start.seen_ids, (std::vector<std::string>{"id0", "id1"}));

  // While this process has it, nobody else takes it.
  auto other = OpenLibrary();
  EXPECT_EQ(RecordedRun::TakeUp(*other, first->id(), "ovrindle-collect").status, TakeUp::Busy);
  EXPECT_EQ(RecordedRun::TakeUp(*other, first->id(), "ovrindle").status, TakeUp::OtherProgram);
  EXPECT_EQ(TakeUpText(TakeUp::Busy, first->id(), ""),
            "第 " + std::to_string(first->id()) + " 次采集正在别处继续，这次不再继续");
}

}  // namespace
}  // namespace ovrindle
