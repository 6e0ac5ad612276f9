// The rules of a task's schedule and export name (see task.h): the clock, the weekday lists,
// the due time, the schedule's text and the export's path.

#include "library/task.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "library/platform.h"

namespace ovrindle {
namespace {

// Converts between the text a LibraryTask carries and numbers that can be reckoned with: clock
// strings become a day count and minutes, and weekday lists become a bit mask. The only state is
// the constant tables below; TaskClockNow alone reads from outside, the environment or the local
// time. DueSlot takes the newest scheduled time from LatestSlot, which steps back day by day from
// the given clock text, and compares it as text with the times stored in the task. The path
// functions only build strings, with WithDay filling in the day.
struct KeepName {
  TaskKeep keep;
  const char* name;
  const char* text;
};
// All three TaskKeep lookups search this table. An enum value added without a row here would be
// named "all", and so would read back as TaskKeep::All.
constexpr KeepName kKeeps[] = {
    {TaskKeep::All, "all", "全部"},
    {TaskKeep::New, "new", "新商品"},
    {TaskKeep::Cheaper, "cheaper", "降价"},
    {TaskKeep::NewOrCheaper, "new-or-cheaper", "新商品或降价"},
};

// The index is the weekday's bit number, so both arrays must stay in order from Monday.
constexpr const char* kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr const char* kDayTexts[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, which puts the leap day at a year's end: January 2024
  // belongs to 2023.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before a month: 0 for March, 31
  // for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string CivilFromDays(int64_t z) {
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to round down to its era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  char text[48];  // room for any year the types hold; the clock's are four digits
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return text;
}

bool Digits(const std::string& text, size_t at, size_t count, int* value) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// "YYYY-MM-DD HH:MM" as days since 1970 and minutes of the day.
bool ReadClock(const std::string& text, int64_t* day, int* minute) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  // The length is tested first, so the fixed positions read after it are all inside the text.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      !Digits(text, 0, 4, &y) || !Digits(text, 5, 2, &mo) || !Digits(text, 8, 2, &d) ||
      !IsTimeOfDay(text.substr(11)) || !Digits(text, 11, 2, &h) || !Digits(text, 14, 2, &mi) ||
      mo < 1 || mo > 12 || d < 1 || d > 31)
    return false;
  *day = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  *minute = h * 60 + mi;
  return true;
}

// One weekday of a list: 1..7 or its English short name; -1 when neither.
int DayIndex(const std::string& word) {
  if (word.size() == 1 && word[0] >= '1' && word[0] <= '7') return word[0] - '1';
  for (int i = 0; i < 7; ++i)
    if (word == kDayNames[i]) return i;
  return -1;
}

}  // namespace

const char* TaskKeepName(TaskKeep keep) {
  for (const KeepName& k : kKeeps)
    if (k.keep == keep) return k.name;
  return "all";
}

std::optional<TaskKeep> TaskKeepFrom(const std::string& name) {
  for (const KeepName& k : kKeeps)
    if (name == k.name) return k.keep;
  return std::nullopt;
}

const char* TaskKeepText(TaskKeep keep) {
  for (const KeepName& k : kKeeps)
    if (k.keep == keep) return k.text;
  return "全部";
}

std::string TaskClockNow() {
  // An empty variable counts as unset. A set one is returned unchecked; LatestSlot answers with an
  // empty slot if it cannot be read.
  if (const char* set = std::getenv("OVRINDLE_NOW"); set && *set) return set;
  const std::tm local = LocalTimeNow();
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

bool IsTimeOfDay(const std::string& text) {
  int h = 0, m = 0;
  return text.size() == 5 && text[2] == ':' && Digits(text, 0, 2, &h) && Digits(text, 3, 2, &m) &&
         h < 24 && m < 60;
}

std::optional<unsigned> DaysFrom(const std::string& text) {
  if (text == "daily") return kEveryDay;
  unsigned days = 0;
  size_t start = 0;
  // The <= lets an empty last item be read, so "1," and "" are refused by DayIndex instead of
  // passing.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const size_t dash = part.find('-');
    const int from = DayIndex(part.substr(0, dash));
    const int to = dash == std::string::npos ? from : DayIndex(part.substr(dash + 1));
    // Also catches an unknown end day, as -1 is below any start. A range cannot wrap past Sunday:
    // "fri-mon" is refused, while "1-5" sets bits 0 to 4.
    if (from < 0 || to < from) return std::nullopt;
    for (int d = from; d <= to; ++d) days |= 1u << d;
    start = end + 1;
  }
  if (days == 0) return std::nullopt;
  return days;
}

std::string ScheduleText(const LibraryTask& task) {
  if (task.at.empty()) return "手动";
  const unsigned days = task.days & kEveryDay;
  if (days == kEveryDay) return "每天 " + task.at;
  if (days == kWorkDays) return "周一至周五 " + task.at;
  std::string text;
  for (int d = 0; d < 7; ++d)
    if (days & (1u << d)) text += (text.empty() ? "" : "、") + std::string(kDayTexts[d]);
  return text + " " + task.at;
}

std::string LatestSlot(const LibraryTask& task, const std::string& now) {
  int64_t day = 0;
  int minute = 0;
  int at_hour = 0, at_minute = 0;
  if (!IsTimeOfDay(task.at) || (task.days & kEveryDay) == 0 || !ReadClock(now, &day, &minute))
    return {};
  Digits(task.at, 0, 2, &at_hour);
  Digits(task.at, 3, 2, &at_minute);
  const int at = at_hour * 60 + at_minute;
  // Eight days are tried, since today's slot may still lie ahead. For a Monday task at 08:00 asked
  // on Monday at 07:00, back = 0 is skipped (480 > 420) and back = 7 finds last Monday.
  for (int back = 0; back <= 7; ++back) {
    const int64_t d = day - back;
    const int weekday = static_cast<int>(((d + 3) % 7 + 7) % 7);  // 1970-01-01: a Thursday
    if ((task.days & (1u << weekday)) == 0) continue;
    if (back == 0 && at > minute) continue;
    return CivilFromDays(d) + " " + task.at;
  }
  return {};
}

std::string DueSlot(const LibraryTask& task, const std::string& now) {
  // A slot equal to `created` or `last_slot` is not due, so a slot already taken does not run
  // again. Nothing is recorded here: the caller has to store the slot it takes.
  const std::string slot = LatestSlot(task, now);
  // The texts order as the times they name.
  if (slot.empty() || slot <= task.created || slot <= task.last_slot) return {};
  return slot;
}

std::string WithDay(std::string text, const std::string& day) {
  static const std::string kDate = "{日期}";
  // The search resumes after the inserted day, so the inserted text is never itself searched.
  for (size_t at = text.find(kDate); at != std::string::npos;
       at = text.find(kDate, at + day.size()))
    text.replace(at, kDate.size(), day);
  return text;
}

std::string TaskExportPath(const LibraryTask& task, const std::string& day) {
  const std::string name = WithDay(task.export_name, day);
  if (task.export_folder.empty()) return name;
  const char last = task.export_folder.back();
  if (last == '/' || last == '\\') return task.export_folder + name;
  // Joined as the folder is written: a Windows folder of backslashes gets one more.
  const bool backslashes = task.export_folder.find('\\') != std::string::npos &&
                           task.export_folder.find('/') == std::string::npos;
  return task.export_folder + (backslashes ? "\\" : "/") + name;
}

std::string TaskPostersPath(const LibraryTask& task, const std::string& day) {
  return WithDay(task.posters_folder, day);
}

std::string TaskPostPath(const std::string& export_path) {
  const size_t name = export_path.find_last_of("/\\");
  // A dot in a folder's name or at the start of the file's name after a separator is no extension:
  // "/out.d/list" becomes "/out.d/list.txt", and "/out/.csv" becomes "/out/.csv.txt".
  const size_t dot = export_path.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (name == std::string::npos || dot > name + 1);
  return (has_extension ? export_path.substr(0, dot) : export_path) + ".txt";
}

}  // namespace ovrindle
