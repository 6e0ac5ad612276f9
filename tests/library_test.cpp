/*
 * Runs the SQLite library of collecting runs through its public calls, on a fresh file in a
 * temporary directory for each test that needs one. Most tests begin a run, add rows, end it and
 * then read back marks, price history, rows or the run's own record. Where a state cannot be
 * reached that way, such as a dead process, an older schema or a held lock, a second SQLite
 * connection to the same file sets it up. Other cases drive the recorder that saves rows while a
 * table receives them, the text shown for a run's state, and the filter that keeps new or cheaper
 * rows.
 */
#include "library/library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "collect/run_observer.h"
#include "library/keep.h"
#include "library/recorder.h"
#include "support/files.h"
#include "support/named_cases.h"

namespace ovrindle {
namespace {

SavedRow Row(int page, const std::string& id, const std::string& price) {
  SavedRow row;
  row.page = page;
  row.item_id = id;
  row.shop_page = "http://shop/" + id;
  row.row.Cells = {"title " + id, price, "pic", "link", " ", " ", " ", " "};
  return row;
}

// Googletest makes a new fixture object for each test, so no runs or products carry over from one
// to the next. library_ is declared after dir_ and thus destroyed before it, which closes the
// library while its directory object still exists.
class LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    library_ = Library::Open(File(), &problem);
    ASSERT_TRUE(library_) << problem;
    EXPECT_EQ(problem, "");
  }

  // Library::Open and the raw connections of the tests all take this path, so they work on one and
  // the same file.
  std::string File() const { return (dir_ / "lib" / "library.sqlite").string(); }

  // A run that saved these rows (numbered in order) and finished.
  int64_t Collected(std::vector<SavedRow> rows) {
    // A run id above zero means that the run was begun; the later calls need it.
    const int64_t run = library_->BeginRun("ovrindle-collect", {}, {}, {});
    EXPECT_GT(run, 0) << library_->problem();
    // Overwrites whatever Sequence the caller set, which is why the rows are taken by value: the
    // caller's copies keep their own.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].row.Sequence = std::to_string(i + 1);
    // One page is reported done whatever the rows say, so callers pass rows of page 1 only.
    EXPECT_TRUE(library_->AddRows(run, rows, 1)) << library_->problem();
    EXPECT_TRUE(library_->EndRun(run, RunState::Finished, 1, ""));
    return run;
  }

  // Changes the file behind the library's back, through a connection of its own that is closed
  // again before returning. A failed ASSERT here leaves only this helper, not the test that called
  // it, though the test is still marked as failed.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  testing_support::TempDir dir_{"library"};
  std::unique_ptr<Library> library_;
};

// A mark compares a price with the one known from earlier runs, not with what the current run has
// saved itself. Without that, the second pass of the loop would find A's own 8.00 in the library
// and report Same in place of Down from 10.00.
TEST_F(LibraryTest, MarksAndHistoryFollowChangingPrices) {
  const int64_t first = Collected({Row(1, "A", "10.00"), Row(1, "B", "20.00")});
  EXPECT_TRUE(library_->Mark(first, "A", "10.00").is_new);

  // Before the second run saves its rows and after: the same marks.
  const int64_t second = library_->BeginRun("ovrindle", {}, {}, {});
  for (bool saved : {false, true}) {
    const RowMark a = library_->Mark(second, "A", "8.00");
    EXPECT_FALSE(a.is_new) << saved;
    EXPECT_EQ(a.price, PriceMove::Down) << saved;
    EXPECT_EQ(a.previous_price, "10.00") << saved;
    EXPECT_EQ(library_->Mark(second, "B", "20.00").price, PriceMove::Same) << saved;
    EXPECT_TRUE(library_->Mark(second, "C", "5.00").is_new) << saved;
    EXPECT_TRUE(library_->IsNew(second, "C")) << saved;
    EXPECT_FALSE(library_->IsNew(second, "A")) << saved;
    // Saved at the end of the first pass only, so the second pass asks the same questions with the
    // rows in place. C stays new there, since no earlier run had it.
    if (!saved) {
      ASSERT_TRUE(library_->AddRows(
          second, {Row(1, "A", "8.00"), Row(1, "B", "20.00"), Row(1, "C", "5.00")}, 1));
    }
  }
  // The previous price is that of the latest earlier run: 12.00 is held against 8.00 from the
  // second run, not 10.00 from the first.
  const int64_t third = Collected({Row(1, "A", "12.00")});
  const RowMark up = library_->Mark(third, "A", "12.00");
  EXPECT_EQ(up.price, PriceMove::Up);
  EXPECT_EQ(up.previous_price, "8.00");
  // C was saved by the second run, so for the third it is known even though that run did not meet
  // it.
  EXPECT_FALSE(library_->IsNew(third, "C"));

  const auto history = library_->History("A");
  ASSERT_TRUE(history);
  // Sightings count runs, while the price list grows only on a change. A was in three runs at
  // three prices; B was in two runs at 20.00 and so has a single entry.
  EXPECT_EQ(history->times_seen, 3);
  ASSERT_EQ(history->prices.size(), 3u);
  EXPECT_EQ(history->prices[0].second, "10.00");
  EXPECT_EQ(history->prices[1].second, "8.00");
  EXPECT_EQ(history->prices[2].second, "12.00");
  const auto b = library_->History("B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->times_seen, 2);
  EXPECT_EQ(b->prices.size(), 1u);  // its price never changed
  // A product that no run has saved gives no history at all, rather than an empty one.
  EXPECT_FALSE(library_->History("Z"));
}

TEST_F(LibraryTest, SinceADayCountsProductsLastSeenBeforeItAsNew) {
  Collected({Row(1, "A", "1.00"), Row(1, "B", "2.00")});
  // Each run of a test happens now, so an old sighting has to be written in by hand. B keeps its
  // present date and serves as the contrast.
  Sql("UPDATE products SET last_seen = '2020-05-01 08:00:00' WHERE item_id = 'A'");
  const int64_t run = library_->BeginRun("ovrindle-collect", {}, {}, {});
  // Last seen on 2020-05-01, before the given day, so A counts as new again. The next line gives
  // that very day, and a sighting on the day itself is not before it.
  EXPECT_TRUE(library_->IsNew(run, "A", "2021-01-01"));
  EXPECT_FALSE(library_->IsNew(run, "A", "2020-05-01"));  // seen that day
  EXPECT_FALSE(library_->IsNew(run, "B", "2021-01-01"));
  // Without a day, one earlier sighting is enough to make a product known, however long ago it
  // was.
  EXPECT_FALSE(library_->IsNew(run, "A"));
  // Once this run saved it, the day it was seen before this run still counts.
  ASSERT_TRUE(library_->AddRows(run, {Row(1, "A", "1.00")}, 1));
  EXPECT_TRUE(library_->IsNew(run, "A", "2021-01-01"));
}

TEST_F(LibraryTest, RunsKeepTheirRowsCriteriaAndOptions) {
  SearchCriteria criteria;
  // These bytes are not valid UTF-8. The criteria have to come back byte for byte, so storage that
  // checked or converted the text would fail the comparison below.
  criteria.Keyword = "\xB0\xFC\xD3\xCA";  // 包邮 in GBK
  criteria.Pages = 7;
  criteria.WithSeller = true;
  criteria.Pid = "123456789";
  RunOptions options;
  options.parallel = 16;
  // 0.25 has an exact binary form, so the value read back can be compared with plain equality.
  options.rate = 0.25;
  options.dedupe = true;
  const int64_t run =
      library_->BeginRun("ovrindle-collect", criteria, options, {"--pid", "123456789"});
  std::vector<SavedRow> rows = {Row(1, "A", "1.00"), Row(2, "B", "2.00")};
  // GBK bytes in a cell as well, because rows are stored apart from the criteria and must keep
  // their bytes too.
  rows[1].row.Cells[4] = "seller \xD5\xC5";
  // Row leaves the numbers out, and the rows are compared whole further down, so they are numbered
  // before saving.
  rows[0].row.Sequence = "1";
  rows[1].row.Sequence = "2";
  ASSERT_TRUE(library_->AddRows(run, rows, 2));
  ASSERT_TRUE(library_->SetExported(run, "/tmp/taoke.csv"));

  const auto saved = library_->Run(run);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->criteria, criteria);
  EXPECT_EQ(saved->options.parallel, 16);
  EXPECT_EQ(saved->options.rate, 0.25);
  EXPECT_TRUE(saved->options.dedupe);
  EXPECT_EQ(saved->command_args, (std::vector<std::string>{"--pid", "123456789"}));
  EXPECT_EQ(saved->rows, 2u);
  EXPECT_EQ(saved->pages_done, 2);
  EXPECT_EQ(saved->exported_to, "/tmp/taoke.csv");
  // EndRun has not been called, so the run still counts as running, and its process is this one.
  // That makes it live and therefore not interrupted.
  EXPECT_TRUE(saved->live);  // this process runs it
  EXPECT_FALSE(saved->Interrupted());
  const auto back = library_->Rows(run);
  ASSERT_TRUE(back) << library_->problem();
  ASSERT_EQ(back->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*back)[i].row, rows[i].row) << i;
    EXPECT_EQ((*back)[i].item_id, rows[i].item_id) << i;
    EXPECT_EQ((*back)[i].shop_page, rows[i].shop_page) << i;
    EXPECT_EQ((*back)[i].page, rows[i].page) << i;
  }

  // A second run, begun later, shows that Runs lists the newest first.
  const int64_t newer = Collected({Row(1, "C", "3.00")});
  const auto runs = library_->Runs();
  ASSERT_TRUE(runs) << library_->problem();
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].id, newer);
  ASSERT_TRUE(library_->DeleteRun(run));
  // The rows go with their run. Asking for the rows of a deleted run still succeeds and gives an
  // empty list, which is why the result can be dereferenced here.
  EXPECT_EQ(library_->Rows(run)->size(), 0u);
  EXPECT_EQ(library_->Runs()->size(), 1u);
}

// Follows one run from being killed through being taken up, stopped and finally ignored. Rows are
// saved as they come, so a killed run can hold rows of a page it never completed; taking it up
// drops those, because that page is read again from its start.
TEST_F(LibraryTest, KilledRunIsTakenUpWithoutItsUnfinishedPage) {
  const int64_t run = library_->BeginRun("ovrindle-collect", {}, {}, {});
  // One page is reported done, yet C belongs to page 2: it is the row of the unfinished page.
  ASSERT_TRUE(library_->AddRows(run, {Row(1, "A", "1"), Row(1, "B", "1"), Row(2, "C", "1")}, 1));
  EXPECT_FALSE(library_->LastInterrupted("ovrindle-collect"));  // still running here
  // The run is still stored as running; only its process id no longer fits a live process. The
  // statement has no WHERE clause, which is fine while the file holds a single run.
  Sql("UPDATE runs SET pid = 2147483000");                      // as if its process was killed
  const auto killed = library_->LastInterrupted("ovrindle-collect");
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->id, run);
  EXPECT_EQ(killed->pages_done, 1);
  // Looking for an interrupted run changes nothing, so all three rows are still counted. They are
  // cut down only by TakeUpRun.
  EXPECT_EQ(killed->rows, 3u);
  // Interrupted runs are looked up by command name, so one program is not offered the run of
  // another.
  EXPECT_FALSE(library_->LastInterrupted("ovrindle"));

  LibraryRun found;
  // Id 0 asks for the command's interrupted run without naming it.
  ASSERT_EQ(library_->TakeUpRun(0, "ovrindle-collect", &found), TakeUp::Taken);
  EXPECT_EQ(found.id, run);
  EXPECT_EQ(found.pages_done, 1);
  // Three rows were saved with page 1 done; C from page 2 is removed, which leaves A and B.
  EXPECT_EQ(found.rows, 2u);
  const auto taken = library_->Run(run);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->live);
  EXPECT_EQ(taken->rows, 2u);
  EXPECT_EQ(library_->Rows(run)->size(), 2u);
  // Taken: this process runs it now, and no one takes it again.
  EXPECT_EQ(library_->TakeUpRun(run, "ovrindle-collect", &found), TakeUp::Busy);
  // Page 2 is read again in full, C included. As the old C was dropped, the total becomes 2 + 2 =
  // 4; had it been kept, C would be there twice and the count 5.
  ASSERT_TRUE(library_->AddRows(run, {Row(2, "C", "1"), Row(2, "D", "1")}, 2));
  ASSERT_TRUE(library_->EndRun(run, RunState::Stopped, 2, "line\n"));
  const auto stopped = library_->LastInterrupted("ovrindle-collect");
  ASSERT_TRUE(stopped);  // a stopped run can go on too
  EXPECT_EQ(stopped->rows, 4u);
  EXPECT_EQ(stopped->outcome, "line\n");
  // Ignoring a run takes it out of the search for good reason: a stopped run would otherwise be
  // offered again at each start.
  ASSERT_TRUE(library_->SetState(run, RunState::Ignored));
  EXPECT_FALSE(library_->LastInterrupted("ovrindle-collect"));
}

// The events of a run of two pages of two rows, through the recorder to a table.
void ReportTwoPages(RunObserver& observer, bool stop_in_second) {
  // Counts across both pages, so ids and shops run on from id0 without starting over on page 2.
  size_t row = 0;
  for (int page = 1; page <= 2; ++page) {
    observer.PageStarted(page, 2);
    // When stopped, page 2 ends after one of its two rows, so rows 0, 1 and 2 are reported, three
    // in all.
    for (int k = 0; k < (page == 2 && stop_in_second ? 1 : 2); ++k, ++row) {
      const std::string id = "id" + std::to_string(row);
      const std::string shop = "shop" + std::to_string(row);
      observer.RowStarted({row, id, shop});
      ResultRow values;
      values.Sequence = std::to_string(row + 1);
      values.Cells = {"title",    std::to_string(row) + ".50", "pic", "link", "nick", "5", "place",
                      "shop link"};
      observer.RowCompleted({row, id, shop, values, {}});
    }
  }
  // Sent in both cases. Whether the run was stopped is told to the recorder separately, through
  // Finish.
  observer.Finished({});
}

// The recorder sits between the source of the events and the table's observer: it passes the
// events on and saves the rows as well. Table and library must therefore end up with the same rows
// in the same order, also when the run stops inside a page.
TEST_F(LibraryTest, RecorderSavesTheRowsTheTableGets) {
  for (bool stopped : {false, true}) {
    std::string problem;
    // The recorder takes ownership of the library it writes to, so it gets an instance of its own;
    // library_ stays open on the same file to read the result.
    auto own = Library::Open(File(), &problem);
    ASSERT_TRUE(own) << problem;
    const int64_t run = own->BeginRun("ovrindle", {}, {}, {});
    ResultTable table;
    TableObserver observer(table);
    LibraryRecorder recorder(std::move(own), run, observer);
    ReportTwoPages(recorder, stopped);
    // Called once the events are through. It is given 2 in both passes, although the stopped run
    // has to be saved with only one page done.
    const RecordEnd end = recorder.Finish(stopped ? RunState::Stopped : RunState::Finished, 2, "");
    EXPECT_TRUE(end.saved);
    ASSERT_TRUE(recorder.TakeLibrary());
    EXPECT_EQ(recorder.problem(), "");
    const auto read = library_->Rows(run);
    ASSERT_TRUE(read) << library_->problem();
    const std::vector<SavedRow>& rows = *read;
    ASSERT_EQ(rows.size(), table.size()) << stopped;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].row, table[i]) << i;
      EXPECT_EQ(rows[i].item_id, "id" + std::to_string(i));
      EXPECT_EQ(rows[i].shop_page, "shop" + std::to_string(i));
      // Two rows to a page: rows 0 and 1 lie on page 1, the rest on page 2.
      EXPECT_EQ(rows[i].page, i < 2 ? 1 : 2);
    }
    const auto saved = library_->Run(run);
    ASSERT_TRUE(saved);
    // A stopped run's page is not done: taking it up reads that page again.
    EXPECT_EQ(saved->pages_done, stopped ? 1 : 2);
    EXPECT_EQ(saved->state, stopped ? RunState::Stopped : RunState::Finished);
  }
}

TEST_F(LibraryTest, WritesBlockedByAnotherInstanceAreToldAndChangeNothing) {
  const int64_t run = Collected({Row(1, "A", "1.00")});
  // Closes the fixture's own connection first, so that it holds nothing in the file while the
  // checkpoint runs and the lock is taken.
  library_.reset();
  // Moves what the write-ahead log holds into the database file and cuts the log to zero length,
  // so the test starts from a settled file.
  Sql("PRAGMA wal_checkpoint(TRUNCATE)");
  std::string problem;
  // Another instance holds the write lock for longer than a write waits.
  sqlite3* db = nullptr;
  // Opened without the create flag: a wrong path fails here instead of quietly making an empty
  // file and locking that.
  ASSERT_EQ(sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto blocked = Library::Open(File(), &problem);
  // The lock may be met while opening or only at the first write. Either is accepted, as long as
  // the message says that another program is in the way.
  if (blocked) {
    EXPECT_FALSE(blocked->AddRows(run, {Row(1, "B", "2.00")}, 1));
    EXPECT_NE(blocked->problem().find("另一个程序"), std::string::npos) << blocked->problem();
  } else {
    EXPECT_NE(problem.find("另一个程序"), std::string::npos) << problem;
  }
  // Frees the lock before the library is opened again; otherwise that open could be blocked as
  // well.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  library_ = Library::Open(File(), &problem);
  ASSERT_TRUE(library_);
  // Only A is left, so the refused write of B left no trace.
  EXPECT_EQ(library_->Rows(run)->size(), 1u);
}

// Each state as both histories show it.
struct StateCase {
  // Becomes the last part of the test's name, so it may hold only letters and digits.
  const char* name;
  RunState state;
  // Tells apart two runs that are both stored as Running: live is in progress, not live was
  // interrupted.
  bool live;
  int pages_done;
  const char* failure;
  const char* text;
};

class RunStateTextTest : public testing::TestWithParam<StateCase> {};

// The record is filled in by hand, so no library file is needed. The page named is the one after
// the last page done: stopped with 2 done gives page 3, failed with 0 done gives page 1. Other
// states name no page, and a failure adds its reason.
TEST_P(RunStateTextTest, TellsTheStateAndThePageItEndedIn) {
  const StateCase& c = GetParam();
  LibraryRun run;
  run.state = c.state;
  run.live = c.live;
  run.pages_done = c.pages_done;
  run.failure = c.failure;
  EXPECT_EQ(RunStateText(run), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    States, RunStateTextTest,
    testing::Values(StateCase{"Running", RunState::Running, true, 2, "", "进行中"},
                    StateCase{"Killed", RunState::Running, false, 2, "", "已中断"},
                    StateCase{"Finished", RunState::Finished, false, 5, "", "完成"},
                    StateCase{"Stopped", RunState::Stopped, false, 2, "", "已停止（第 3 页）"},
                    StateCase{"Failed", RunState::Failed, false, 0, "连接超时",
                              "未完成（第 1 页获取失败：连接超时）"},
                    StateCase{"NoData", RunState::NoData, false, 0, "", "没有数据"},
                    StateCase{"Resumed", RunState::Resumed, false, 1, "", "已恢复"},
                    StateCase{"Ignored", RunState::Ignored, false, 1, "", "已忽略"}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, NewStatesAndTheFailureAreKeptAndAFailedRunCanGoOn) {
  const int64_t failed = library_->BeginRun("ovrindle-collect", {}, {}, {});
  // B is on page 2 while one page is done, so the failure below belongs to page 2 and B is the row
  // to be dropped.
  ASSERT_TRUE(library_->AddRows(failed, {Row(1, "A", "1"), Row(2, "B", "1")}, 1));
  ASSERT_TRUE(library_->EndRun(failed, RunState::Failed, 1, "", "服务器无响应"));
  const int64_t empty = library_->BeginRun("ovrindle-collect", {}, {}, {});
  ASSERT_TRUE(library_->EndRun(empty, RunState::NoData, 0, ""));
  // Closing and opening again makes sure that the states and the reason are read from the file,
  // not from anything the old object remembered.
  library_.reset();
  std::string problem;
  library_ = Library::Open(File(), &problem);
  ASSERT_TRUE(library_) << problem;
  EXPECT_EQ(library_->Run(empty)->state, RunState::NoData);
  // The empty run was begun later, but a run that found no data has nothing to go on with, so the
  // failed one before it is given.
  const auto back = library_->LastInterrupted("ovrindle-collect");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, failed);
  EXPECT_EQ(back->state, RunState::Failed);
  EXPECT_EQ(back->failure, "服务器无响应");
  EXPECT_EQ(RunStateText(*back), "未完成（第 2 页获取失败：服务器无响应）");

  // Taken up: the page that failed is read again, its rows gone; the reason goes with it.
  LibraryRun taken;
  ASSERT_EQ(library_->TakeUpRun(failed, "ovrindle-collect", &taken), TakeUp::Taken);
  EXPECT_EQ(taken.pages_done, 1);
  EXPECT_EQ(taken.rows, 1u);
  EXPECT_EQ(library_->Run(failed)->failure, "");
}

// Sets up one run for each reason to refuse: another program's, a finished one, one without data,
// one that is running, and an id that does not exist.
TEST_F(LibraryTest, TakingUpTellsWhyARunCannotBeTaken) {
  const int64_t window = library_->BeginRun("ovrindle", {}, {}, {});
  // Stopped, so it could be taken up if the command matched; the mismatch is the only thing that
  // stands in the way.
  ASSERT_TRUE(library_->EndRun(window, RunState::Stopped, 0, ""));
  const int64_t done = Collected({Row(1, "A", "1")});
  const int64_t empty = library_->BeginRun("ovrindle-collect", {}, {}, {});
  ASSERT_TRUE(library_->EndRun(empty, RunState::NoData, 0, ""));
  const int64_t running = library_->BeginRun("ovrindle-collect", {}, {}, {});
  LibraryRun taken;
  // A value no run has, so that a refused call writing to its output would show.
  taken.id = -1;
  EXPECT_EQ(library_->TakeUpRun(window, "ovrindle-collect", &taken), TakeUp::OtherProgram);
  EXPECT_EQ(library_->TakeUpRun(done, "ovrindle-collect", &taken), TakeUp::NotInterrupted);
  EXPECT_EQ(library_->TakeUpRun(empty, "ovrindle-collect", &taken), TakeUp::NotInterrupted);
  // Begun by this very process and not ended, so it is live and cannot be taken a second time.
  EXPECT_EQ(library_->TakeUpRun(running, "ovrindle-collect", &taken), TakeUp::Busy);
  EXPECT_EQ(library_->TakeUpRun(running + 100, "ovrindle-collect", &taken), TakeUp::NotFound);
  // No interrupted run of the command: the window's does not count.
  EXPECT_EQ(library_->TakeUpRun(0, "ovrindle-collect", &taken), TakeUp::NotFound);
  EXPECT_EQ(taken.id, -1);  // untouched unless taken
  // A refusal is an answer, not an error, so no problem is recorded.
  EXPECT_EQ(library_->problem(), "");
  EXPECT_EQ(library_->Run(window)->state, RunState::Stopped);
  EXPECT_EQ(library_->Run(done)->state, RunState::Finished);
}

// The file is first made with the present schema and then cut back by hand. Opening it has to add
// what is gone without losing the run or its rows.
TEST_F(LibraryTest, AFileOfTheFirstSchemaIsRaisedInPlaceKeepingItsRuns) {
  const int64_t run = Collected({Row(1, "A", "1.00"), Row(1, "B", "2.00")});
  library_.reset();
  // As the first schema made it: runs without a failure or task column, no tasks,
  // user_version 1.
  Sql("ALTER TABLE runs DROP COLUMN failure; ALTER TABLE runs DROP COLUMN task; "
      "DROP TABLE tasks; PRAGMA user_version = 1");
  std::string problem;
  library_ = Library::Open(File(), &problem);
  ASSERT_TRUE(library_) << problem;
  // Raising the schema counts as a normal open and leaves no message.
  EXPECT_EQ(problem, "");
  ASSERT_EQ(library_->Rows(run)->size(), 2u);
  // Writes to the column that was dropped above, so it works only if opening the file put that
  // column back.
  ASSERT_TRUE(library_->EndRun(run, RunState::Failed, 0, "", "reason"));
  EXPECT_EQ(library_->Run(run)->failure, "reason");
  library_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), kLibrarySchema);
  // A statement left open would make sqlite3_close refuse and keep the connection, so it is
  // finalized first.
  sqlite3_finalize(q);
  sqlite3_close(db);
}

}  // namespace
}  // namespace ovrindle

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// A product's prices run after run, and the mark of the last one.
struct LowestCase {
  const char* name;
  std::vector<std::string> prices;  // one run each, the last one marked
  // The last price against the one just before it, not against the lowest.
  PriceMove move;
  std::string lowest_price;
  // Takes more than equalling the lowest price: an earlier price must have been higher. 10.00 and
  // 10.00 again is no low, while 10.00, 8.00, 8.00 still is.
  bool lowest_ever;  // 史低
};

// The parameter comes through WithParamInterface because LibraryTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class LowestPriceTest : public LibraryTest, public testing::WithParamInterface<LowestCase> {};

TEST_P(LowestPriceTest, MarksTheLowestPriceSeen) {
  const LowestCase& c = GetParam();
  // Saves every price but the last as a finished run. Writing i + 1 < size keeps the last one out,
  // and with a single price the loop does not run at all, which makes the product new.
  for (size_t i = 0; i + 1 < c.prices.size(); ++i) Collected({Row(1, "A", c.prices[i])});
  // Marked as the row arrives (the window's way) and once the run has saved it (the
  // command's): the same either way.
  const int64_t run = library_->BeginRun("ovrindle-collect", {}, {}, {});
  ASSERT_GT(run, 0);
  const std::string& price = c.prices.back();
  const RowMark arriving = library_->Mark(run, "A", price);
  ASSERT_TRUE(library_->AddRows(run, {Row(1, "A", price)}, 1));
  const RowMark saved = library_->Mark(run, "A", price);
  for (const RowMark& mark : {arriving, saved}) {
    EXPECT_EQ(mark.is_new, c.prices.size() == 1);
    EXPECT_EQ(mark.price, c.move);
    EXPECT_EQ(mark.lowest_price, c.lowest_price);
    EXPECT_EQ(mark.lowest_ever, c.lowest_ever);
  }
  // Asked after the row is saved, so this call too must look past the run's own price.
  EXPECT_EQ(library_->IsCheaper(run, "A", price), c.move == PriceMove::Down);
}

// 6.00, 12.00, 8.00 is Down, since 8 is below 12, but no low, since 6 was seen. With 9.00, 10.00,
// 8.50 a comparison as text would put "8.50" after "10.00" and call it dearer. A blank price
// counts as no move and leaves the lowest at 8.00.
INSTANTIATE_TEST_SUITE_P(
    Series, LowestPriceTest,
    testing::Values(
        LowestCase{"FirstSightingIsNotALow", {"10.00"}, PriceMove::Same, "10.00", false},
        LowestCase{"SamePriceAgainIsNotALow", {"10.00", "10.00"}, PriceMove::Same, "10.00", false},
        LowestCase{"CheaperThanEver", {"10.00", "8.00"}, PriceMove::Down, "8.00", true},
        LowestCase{"StaysAtItsLow", {"10.00", "8.00", "8.00"}, PriceMove::Same, "8.00", true},
        LowestCase{"BackDownToItsLow", {"8.00", "12.00", "8.00"}, PriceMove::Down, "8.00", true},
        LowestCase{
            "CheaperButNotTheLowest", {"6.00", "12.00", "8.00"}, PriceMove::Down, "6.00", false},
        LowestCase{"DearerThanBefore", {"8.00", "10.00"}, PriceMove::Up, "8.00", false},
        LowestCase{"ComparedAsNumbers", {"9.00", "10.00", "8.50"}, PriceMove::Down, "8.50", true},
        LowestCase{
            "RowWithoutAPriceNeitherDownNorLow", {"8.00", " "}, PriceMove::Same, "8.00", false}),
    testing_support::CaseName());

}  // namespace
}  // namespace ovrindle

namespace ovrindle {
namespace {

// Which rows a filter keeps of a run with a new product (N), a cheaper one (C), one at its
// price (S), a dearer one (D) and a row without a product id (X).
struct KeepCase {
  const char* name;
  // Written as whether new products are wanted, the day since which they count as new, and whether
  // drops are wanted.
  KeepFilter filter;
  std::vector<std::string> titles;  // kept, in order
  // Empty when no filter is active.
  std::string count;
};

// Uses the library fixture because being new or cheaper is decided from earlier runs, which have
// to be saved first.
class KeepTest : public LibraryTest, public testing::WithParamInterface<KeepCase> {};

TEST_P(KeepTest, KeepsNewOrCheaperRowsNumberedFromOne) {
  // The earlier run sets the price that each product is compared with; N is left out so that it is
  // new in the next one.
  Collected({Row(1, "C", "10.00"), Row(1, "S", "10.00"), Row(1, "D", "10.00")});
  const int64_t run = Collected(
      {Row(1, "N", "5.00"), Row(1, "C", "9.00"), Row(1, "S", "10.00"), Row(1, "D", "11.00")});
  ResultTable table;
  const auto saved_rows = library_->Rows(run);
  ASSERT_TRUE(saved_rows);
  for (const SavedRow& saved : *saved_rows) table.Insert(table.size(), saved.row);
  // Goes into the table only, not into the library. With an empty id its title is "title ", which
  // is how the expected lists show it.
  table.Insert(table.size(), Row(1, "", "1.00").row);
  // Carries on from the four saved rows, so the unfiltered case also reads 1 to 5.
  table[table.size() - 1].Sequence = "5";
  // Matched to the table by position, so the order has to follow the rows above; the empty string
  // stands for the row without an id.
  const std::vector<std::string> ids = {"N", "C", "S", "D", ""};
  const KeepCase& c = GetParam();
  const std::vector<KeptRow> kept = KeepRows(*library_, run, table, ids, c.filter);
  std::vector<std::string> titles;
  for (size_t i = 0; i < kept.size(); ++i) {
    titles.push_back(kept[i].row.cell(Column::Title));
    // An active filter numbers afresh; none keeps the run's numbers.
    EXPECT_EQ(kept[i].row.Sequence, std::to_string(i + 1));
  }
  EXPECT_EQ(titles, c.titles);
  EXPECT_EQ(KeptCountText(c.filter, kept.size()), c.count);
  for (const KeptRow& k : kept) {
    if (k.item_id != "C") continue;
    EXPECT_EQ(k.mark.previous_price, "10.00");
  }
}

// A row without an id cannot be looked up and counts as new, so it is kept wherever new ones are:
// new or cheaper gives N, C and that row, three in all. With a day in 2999 each earlier sighting
// lies before it, so all five rows pass as new.
INSTANTIATE_TEST_SUITE_P(
    Filters, KeepTest,
    testing::Values(
        KeepCase{"None", {}, {"title N", "title C", "title S", "title D", "title "}, ""},
        KeepCase{"OnlyNew", {true, "", false}, {"title N", "title "}, "新商品 2 条"},
        KeepCase{"OnlyDrops", {false, "", true}, {"title C"}, "降价商品 1 条"},
        KeepCase{"NewOrCheaper",
                 {true, "", true},
                 {"title N", "title C", "title "},
                 "新商品或降价 3 条"},
        KeepCase{"SinceAFutureDayWithDrops",
                 {true, "2999-01-01", true},
                 {"title N", "title C", "title S", "title D", "title "},
                 "新商品或降价 5 条"}),
    testing_support::CaseName());

}  // namespace
}  // namespace ovrindle
