// Tasks in the product library: their schedule's rules (when a task is due, and that slots
// missed while no program ran come down to one run), their weekday lists and export names,
// and saving, renaming, deleting and taking a due task's slot once.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "library/library.h"
#include "support/files.h"
#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// Checks the schedule, weekday and naming functions against fixed texts, and the stored tasks
// through real library files in a temporary directory. The clock is passed in as text, so no
// result depends on when the tests run. The fixture keeps one library open and opens more on the
// same file where a test must see what was really stored or act as a second program. The schema
// tests close the library, take the file back to an older schema with plain SQL, and reopen it to
// have it upgraded.
struct DueCase {
  const char* name;
  const char* at;
  // One bit for each weekday with Monday lowest: 0x5 is Monday and Wednesday, 0x61 is Monday,
  // Saturday and Sunday.
  unsigned days;
  const char* created;
  // The slot the task last took, or "" if it has taken none. It holds the scheduled time, not the
  // moment the task ran.
  const char* last_slot;
  const char* now;
  const char* due;  // "" when not due
};

class DueSlotTest : public testing::TestWithParam<DueCase> {};

TEST_P(DueSlotTest, IsTheNewestSlotSinceTheTaskLastRan) {
  const DueCase& c = GetParam();
  LibraryTask task;
  task.at = c.at;
  // Days outside the mask have no slots: with work days only and Friday's slot taken, Sunday 09:00
  // finds nothing due, and Monday 08:15 finds Monday 08:00.
  task.days = c.days;
  // Slots before the task was made do not count: one made at 08:30 for 08:00 is not due at 09:00
  // the same day.
  task.created = c.created;
  task.last_slot = c.last_slot;
  // Only the newest open slot is returned. With the 14th taken and the clock at the 18th 09:30,
  // the answer is the 18th 08:00, and the 15th to 17th are dropped. For 23:30 asked at 01:00 on
  // the 18th, it is the 17th 23:30. An unreadable clock gives "", the same as not due.
  EXPECT_EQ(DueSlot(task, c.now), c.due);
}

// 2026-12-18 is a Friday.
INSTANTIATE_TEST_SUITE_P(
    Cases, DueSlotTest,
    testing::Values(
        DueCase{"AtItsTime", "08:00", kEveryDay, "2026-12-17 20:00", "", "2026-12-18 08:00",
                "2026-12-18 08:00"},
        DueCase{"BeforeItsTime", "08:00", kEveryDay, "2026-12-17 20:00", "", "2026-12-18 07:59",
                ""},
        DueCase{"AlreadyTaken", "08:00", kEveryDay, "2026-12-17 20:00", "2026-12-18 08:00",
                "2026-12-18 09:30", ""},
        DueCase{"DaysMissedRunOnceForTheNewest", "08:00", kEveryDay, "2026-12-10 20:00",
                "2026-12-14 08:00", "2026-12-18 09:30", "2026-12-18 08:00"},
        DueCase{"MadeAfterTodaysTime", "08:00", kEveryDay, "2026-12-18 08:30", "",
                "2026-12-18 09:00", ""},
        DueCase{"WeekendSkippedForWorkDays", "08:00", kWorkDays, "2026-12-10 20:00",
                "2026-12-18 08:00", "2026-12-20 09:00", ""},
        DueCase{"MondayAfterTheWeekend", "08:00", kWorkDays, "2026-12-10 20:00", "2026-12-18 08:00",
                "2026-12-21 08:15", "2026-12-21 08:00"},
        DueCase{"YesterdaysSlotWhenTodaysIsLater", "23:30", kEveryDay, "2026-12-16 20:00",
                "2026-12-16 23:30", "2026-12-18 01:00", "2026-12-17 23:30"},
        DueCase{"AcrossTheYear", "06:00", kEveryDay, "2026-12-30 20:00", "", "2027-01-01 06:00",
                "2027-01-01 06:00"},
        DueCase{"WithoutATime", "", kEveryDay, "2026-12-17 20:00", "", "2026-12-18 08:00", ""},
        DueCase{"UnreadableClock", "08:00", kEveryDay, "2026-12-17 20:00", "", "tomorrow", ""}),
    testing_support::CaseName());

struct DaysCase {
  const char* name;
  const char* text;
  // Empty when the text must be refused as a whole; `shown` is then not looked at.
  std::optional<unsigned> days;
  const char* shown;  // the schedule at 08:00 with these days
};

class DaysTest : public testing::TestWithParam<DaysCase> {};

TEST_P(DaysTest, ReadAndShown) {
  const DaysCase& c = GetParam();
  EXPECT_EQ(DaysFrom(c.text), c.days);
  // A refused text has no days to build a schedule from.
  if (!c.days) return;
  LibraryTask task;
  task.at = "08:00";
  task.days = *c.days;
  // The wording comes from the mask, not from what was typed: "sat-sun,1" is shown from Monday on,
  // "1-5" as a range, and "1-7" the same as "daily".
  EXPECT_EQ(ScheduleText(task), c.shown);
}

// Names and numbers may be mixed in one list. One bad item refuses all of it: "mon,xyz" does not
// fall back to Monday, and a trailing comma counts as an empty item.
INSTANTIATE_TEST_SUITE_P(
    Cases, DaysTest,
    testing::Values(DaysCase{"NumberRange", "1-5", kWorkDays, "周一至周五 08:00"},
                    DaysCase{"Names", "mon,wed", 0x5u, "周一、周三 08:00"},
                    DaysCase{"NameRangeAndDay", "sat-sun,1", 0x61u, "周一、周六、周日 08:00"},
                    DaysCase{"Daily", "daily", kEveryDay, "每天 08:00"},
                    DaysCase{"EveryNumber", "1-7", kEveryDay, "每天 08:00"},
                    DaysCase{"BackwardsRange", "5-1", std::nullopt, ""},
                    DaysCase{"UnknownDay", "mon,xyz", std::nullopt, ""},
                    DaysCase{"EmptyItem", "mon,", std::nullopt, ""},
                    DaysCase{"Nothing", "", std::nullopt, ""},
                    DaysCase{"DayEight", "8", std::nullopt, ""}),
    testing_support::CaseName());

TEST(TaskNamesTest, ExportNameTakesTheRunsDay) {
  LibraryTask task;
  task.export_folder = "/home/a/推广";
  task.export_name = "手机-{日期}.xlsx";
  // The folder has no closing slash here, so the join adds one; the next case ends in a slash and
  // must not get a second.
  EXPECT_EQ(TaskExportPath(task, "2026-12-18"), "/home/a/推广/手机-2026-12-18.xlsx");
  task.export_folder = "/home/a/";
  // Every {日期} in the name is replaced, not just the first.
  task.export_name = "{日期}-{日期}.csv";
  EXPECT_EQ(TaskExportPath(task, "2026-12-18"), "/home/a/2026-12-18-2026-12-18.csv");
  // A Windows folder is joined as it is written.
  task.export_folder = "C:\\Users\\a\\推广";
  EXPECT_EQ(TaskExportPath(task, "2026-12-18"), "C:\\Users\\a\\推广\\2026-12-18-2026-12-18.csv");
  // The separator follows the folder's own text, not the drive letter: forward slashes here give a
  // forward slash, backslashes above gave a backslash.
  task.export_folder = "C:/Users/a";
  EXPECT_EQ(TaskExportPath(task, "2026-12-18"), "C:/Users/a/2026-12-18-2026-12-18.csv");
  // The hour needs two digits, the colon is required, and the ranges stop at 23 and 59.
  for (const char* bad : {"8:00", "24:00", "12:60", "12-30", "1200", ""})
    EXPECT_FALSE(IsTimeOfDay(bad)) << bad;
  EXPECT_TRUE(IsTimeOfDay("23:59"));
  for (TaskKeep keep : {TaskKeep::All, TaskKeep::New, TaskKeep::Cheaper, TaskKeep::NewOrCheaper})
    EXPECT_EQ(TaskKeepFrom(TaskKeepName(keep)), keep);
  // An unknown name gives no value instead of a default, so the caller has to decide what to do
  // with it.
  EXPECT_EQ(TaskKeepFrom("some"), std::nullopt);
}

class LibraryTasksTest : public testing::Test {
 protected:
  void SetUp() override { library_ = OpenIt(); }

  // Each call opens another connection to the same file and hands it to the caller, so a test can
  // hold several at once.
  std::unique_ptr<Library> OpenIt() {
    std::string problem;
    auto library = Library::Open((dir_ / "library.sqlite").string(), &problem);
    // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
    // returns one. A failed open therefore reaches the caller as null.
    EXPECT_TRUE(library) << problem;
    return library;
  }

  static LibraryTask Phone(const std::string& name) {
    LibraryTask task;
    task.name = name;
    // These bytes are not valid UTF-8, so reading them back equal shows that the keyword is stored
    // as it is, without conversion.
    task.criteria.Keyword = "\xca\xd6\xbb\xfa";  // 手机 in GBK
    task.criteria.Pid = "42";
    task.criteria.Pages = 3;
    task.criteria.WithSeller = true;
    task.options.parallel = 4;
    task.options.retries = 2;
    task.keep = TaskKeep::NewOrCheaper;
    task.post_template = "{标题} {价格}";
    task.export_format = "xlsx";
    task.export_encoding = "utf-8";
    task.export_folder = "/tmp/推广";
    task.export_name = "手机-{日期}.xlsx";
    task.posters_folder = "/tmp/推广/海报-{日期}";
    task.at = "08:00";
    task.days = kWorkDays;
    // The evening before Friday 2026-12-18, so with work days at 08:00 that Friday's slot is the
    // first one the task can take.
    task.created = "2026-12-17 20:00";
    return task;
  }

  // Declared before library_ and so destroyed after it: the library is closed before its directory
  // object goes.
  testing_support::TempDir dir_{"library-tasks"};
  std::unique_ptr<Library> library_;
};

TEST_F(LibraryTasksTest, SavedTaskReadsBackWholeAndNamesAreUnique) {
  LibraryTask phone = Phone("手机");
  ASSERT_TRUE(library_->SaveTask(phone)) << library_->problem();
  // SaveTask puts the new id into the object it was given. Saving that object again then edits the
  // stored task instead of adding one.
  EXPECT_GT(phone.id, 0);
  // Read by another connection: what is in the file, not what this one remembers.
  const std::optional<LibraryTask> back = OpenIt()->Task("手机");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, phone.id);
  EXPECT_EQ(back->criteria.Keyword, phone.criteria.Keyword);
  EXPECT_EQ(back->criteria.Pages, 3);
  EXPECT_TRUE(back->criteria.WithSeller);
  EXPECT_EQ(back->options.parallel, 4);
  EXPECT_EQ(back->options.retries, 2);
  EXPECT_EQ(back->keep, TaskKeep::NewOrCheaper);
  EXPECT_EQ(back->post_template, phone.post_template);
  EXPECT_EQ(back->export_format, "xlsx");
  EXPECT_EQ(back->export_encoding, "utf-8");
  EXPECT_EQ(back->export_folder, phone.export_folder);
  EXPECT_EQ(back->export_name, phone.export_name);
  EXPECT_EQ(back->posters_folder, phone.posters_folder);
  EXPECT_EQ(TaskPostersPath(*back, "2026-12-18"), "/tmp/推广/海报-2026-12-18");
  EXPECT_EQ(back->at, "08:00");
  EXPECT_EQ(back->days, kWorkDays);
  EXPECT_EQ(back->created, "2026-12-17 20:00");

  LibraryTask again = Phone("手机");
  // This object has no id yet, so saving it means adding a second task of the same name, which is
  // refused.
  EXPECT_FALSE(library_->SaveTask(again));
  EXPECT_EQ(library_->problem(), "已有名为“手机”的任务");
  LibraryTask other = Phone("电脑");
  ASSERT_TRUE(library_->SaveTask(other));
  EXPECT_FALSE(library_->RenameTask(other.id, "手机"));
  EXPECT_EQ(library_->problem(), "已有名为“手机”的任务");
  ASSERT_TRUE(library_->RenameTask(other.id, "平板"));
  const auto tasks = library_->Tasks();
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 2u);
  // The list is not in the order of saving: the task saved second, now renamed, comes first.
  EXPECT_EQ((*tasks)[0].name, "平板");
  EXPECT_EQ((*tasks)[1].name, "手机");

  ASSERT_TRUE(library_->DeleteTask(phone.id));
  EXPECT_FALSE(library_->Task("手机"));
  // Task gives an empty result both for a missing name and for a failed read; an empty problem()
  // marks the first. The text left by the refused rename must be gone by now.
  EXPECT_EQ(library_->problem(), "");
  EXPECT_EQ(library_->Tasks()->size(), 1u);
}

TEST_F(LibraryTasksTest, EditingKeepsTheScheduleRecordAndADueSlotIsTakenOnce) {
  LibraryTask phone = Phone("手机");
  LibraryTask later = Phone("电脑");
  later.at = "10:00";
  ASSERT_TRUE(library_->SaveTask(phone));
  ASSERT_TRUE(library_->SaveTask(later));
  auto second = OpenIt();
  // At 09:00 the 08:00 slot has passed and the 10:00 one has not, so just one of the two tasks can
  // be taken.
  const auto taken = library_->TakeDueTask("2026-12-18 09:00");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->name, "手机");
  // The returned task already carries the slot it took: the scheduled 08:00, not the 09:00 of the
  // call.
  EXPECT_EQ(taken->last_slot, "2026-12-18 08:00");
  // The other connection finds the slot taken, and the other task not yet due.
  EXPECT_FALSE(second->TakeDueTask("2026-12-18 09:00"));
  EXPECT_EQ(second->problem(), "");
  ASSERT_TRUE(library_->SetTaskRan(phone.id, "2026-12-18 09:00"));
  // An edit from the window keeps when it last ran and which slot it took.
  phone.export_name = "phone.csv";
  phone.posters_folder = "";
  // `phone` was filled before the slot was taken, so its own last_slot is still empty. SaveTask
  // must not write that over the stored record, or the 08:00 slot would come due again.
  ASSERT_TRUE(library_->SaveTask(phone));
  const auto edited = library_->Task("手机");
  EXPECT_EQ(edited->export_name, "phone.csv");
  EXPECT_EQ(edited->posters_folder, "");
  EXPECT_EQ(edited->last_slot, "2026-12-18 08:00");
  EXPECT_EQ(edited->last_run, "2026-12-18 09:00");
  // The second connection sees the first one's take: 手机 stays out and 电脑 is handed over. Five
  // minutes later neither has an open slot.
  const auto next = second->TakeDueTask("2026-12-18 10:00");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->name, "电脑");
  EXPECT_FALSE(library_->TakeDueTask("2026-12-18 10:05"));
}

TEST_F(LibraryTasksTest, ARunKeepsItsTaskAndASecondSchemaFileGainsTasks) {
  const int64_t run = library_->BeginRun("ovrindle-collect", {}, {}, {}, "手机");
  ASSERT_GT(run, 0);
  EXPECT_EQ(library_->Run(run)->task, "手机");
  // Closed first, so that the plain connection has the file to itself and the next OpenIt looks at
  // the schema version afresh.
  library_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "library.sqlite").string().c_str(), &db), SQLITE_OK);
  // Takes the file back to the second schema: the run's task column and the tasks table go, and
  // user_version is set to match, since changing the tables does not change that number.
  ASSERT_EQ(sqlite3_exec(db,
                         "ALTER TABLE runs DROP COLUMN task; DROP TABLE tasks; "
                         "PRAGMA user_version = 2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  library_ = OpenIt();
  ASSERT_TRUE(library_);
  // The run itself survives the upgrade. Its task name went with the dropped column, and the
  // column added back reads as "".
  EXPECT_EQ(library_->Run(run)->task, "");
  LibraryTask phone = Phone("手机");
  EXPECT_TRUE(library_->SaveTask(phone)) << library_->problem();
  // The posters folder belongs to a later schema than the third, so reading it back shows that a
  // second-schema file is brought all the way up, not one step.
  EXPECT_EQ(OpenIt()->Task("手机")->posters_folder, phone.posters_folder);
}

TEST_F(LibraryTasksTest, AThirdSchemaFileKeepsItsTasksAndGainsThePostersFolder) {
  LibraryTask phone = Phone("手机");
  ASSERT_TRUE(library_->SaveTask(phone)) << library_->problem();
  // Gives the task a run record too, so that the upgrade is checked on more than the fields a user
  // edits.
  ASSERT_TRUE(library_->SetTaskRan(phone.id, "2026-12-18 09:00"));
  library_.reset();
  // As the third schema left a file: tasks without the posters folder.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "library.sqlite").string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "ALTER TABLE tasks DROP COLUMN posters_folder; PRAGMA user_version = 3",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  library_ = OpenIt();
  ASSERT_TRUE(library_);
  const std::optional<LibraryTask> kept = library_->Task("手机");
  ASSERT_TRUE(kept) << library_->problem();
  EXPECT_EQ(kept->id, phone.id);
  EXPECT_EQ(kept->criteria.Keyword, phone.criteria.Keyword);
  EXPECT_EQ(kept->export_name, phone.export_name);
  EXPECT_EQ(kept->last_run, "2026-12-18 09:00");
  // Tasks from before the column existed read as having no posters folder.
  EXPECT_EQ(kept->posters_folder, "");
  // The copy keeps the stored id, so saving it edits the old task and shows that the added column
  // can be written as well.
  LibraryTask edited = *kept;
  edited.posters_folder = "/tmp/海报";
  ASSERT_TRUE(library_->SaveTask(edited)) << library_->problem();
  EXPECT_EQ(OpenIt()->Task("手机")->posters_folder, "/tmp/海报");
}

}  // namespace
}  // namespace ovrindle
