#pragma once
// A task: a named search kept in the product library for both programs to run again, by
// hand or on a schedule (a time of day on chosen weekdays), with what to keep of its rows,
// its post's template and where its export goes; and the rules of its schedule, plain
// functions of the clock's text so that both programs and the tests reckon alike.

#include <cstdint>
#include <optional>
#include <string>

#include "collect/criteria.h"
#include "collect/run_options.h"

namespace ovrindle {

// What a task's export keeps of the rows a run collected.
enum class TaskKeep { All, New, Cheaper, NewOrCheaper };

// The stored and typed names: "all", "new", "cheaper", "new-or-cheaper".
const char* TaskKeepName(TaskKeep keep);
std::optional<TaskKeep> TaskKeepFrom(const std::string& name);
// As the user reads it (UTF-8): 全部, 新商品, 降价, 新商品或降价.
const char* TaskKeepText(TaskKeep keep);

// The weekdays, Monday bit 0 to Sunday bit 6.
inline constexpr unsigned kEveryDay = 0x7F;
inline constexpr unsigned kWorkDays = 0x1F;

struct LibraryTask {
  int64_t id = 0;
  std::string name;  // UTF-8, unique
  SearchCriteria criteria;
  RunOptions options;
  TaskKeep keep = TaskKeep::All;
  std::string post_template;    // UTF-8; empty: the program's own
  std::string export_format;    // "csv", "xml", "json" or "xlsx"
  std::string export_encoding;  // "gbk" or "utf-8"
  std::string export_folder;    // UTF-8, whole path
  std::string export_name;      // UTF-8; "{日期}" stands for the run's day
  std::string posters_folder;   // UTF-8, whole path, "{日期}" as above; empty: no posters
  std::string at;               // "HH:MM"; empty: run by hand only
  unsigned days = kEveryDay;    // with `at`
  std::string created;          // "YYYY-MM-DD HH:MM" on the task clock
  std::string last_slot;        // the last due time taken, "YYYY-MM-DD HH:MM"
  std::string last_run;         // when it last began to run, "YYYY-MM-DD HH:MM"
};

// The task clock's now, "YYYY-MM-DD HH:MM": OVRINDLE_NOW when set (for tests, which set the
// day and hour a run happens at), otherwise the local time.
std::string TaskClockNow();

// "HH:MM" with hours 0..23 and minutes 0..59.
bool IsTimeOfDay(const std::string& text);
// "1-5", "1,3,5", "mon,tue", "mon-fri", "daily" (1 = Monday, 7 = Sunday) as weekday bits;
// nullopt when it is not such a list.
std::optional<unsigned> DaysFrom(const std::string& text);
// The schedule as both programs show it (UTF-8): "每天 08:00", "周一至周五 08:00",
// "周一、周三 08:00", or "手动" without a time.
std::string ScheduleText(const LibraryTask& task);

// The newest scheduled time at or before `now` ("YYYY-MM-DD HH:MM"), within the last week;
// empty when the task has no schedule or `now` cannot be read.
std::string LatestSlot(const LibraryTask& task, const std::string& now);
// The slot the task is due for at `now`: its latest slot when that came after the task was
// made and after the slot it last took; empty when it is not due. Slots missed while no
// program ran come down to the newest one: a task runs once for them.
std::string DueSlot(const LibraryTask& task, const std::string& now);

// The text with every "{日期}" replaced by `day`.
std::string WithDay(std::string text, const std::string& day);

// The export's whole path for a run on `day` ("YYYY-MM-DD"): the folder and the name with
// every "{日期}" replaced by the day.
std::string TaskExportPath(const LibraryTask& task, const std::string& day);

// Where a run on `day` writes the kept rows' posters: the posters folder with every
// "{日期}" replaced by the day; empty when the task makes none.
std::string TaskPostersPath(const LibraryTask& task, const std::string& day);

// The post's path beside an export: the same name with .txt in place of its extension.
std::string TaskPostPath(const std::string& export_path);

}  // namespace ovrindle
