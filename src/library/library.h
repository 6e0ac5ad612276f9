#pragma once
// The product library: every run and every row it collected, kept in an SQLite file as the
// rows arrive, so that no run is lost to a crash and a stopped or killed run can go on
// where it ended; and every product ever collected, with when it was first and last seen
// and each price it had, so that what is new stands out.
//
// A Library is one connection to the file, for one thread at a time. Two programs (or
// two instances) may have it open at once: the file is in WAL mode and a writer waits for
// another one's transaction.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect/criteria.h"
#include "collect/result_table.h"
#include "collect/run_options.h"
#include "library/task.h"

namespace ovrindle {

// The file the programs use: the environment variable OVRINDLE_LIBRARY when it is set,
// otherwise ${XDG_DATA_HOME:-~/.local/share}/Ovrindle/library.sqlite, or on Windows
// %LOCALAPPDATA%\Ovrindle\library.sqlite. Empty when no such folder can be named.
std::string DefaultLibraryPath();

// The schema this program writes. A file with a newer one is left alone.
inline constexpr int kLibrarySchema = 4;

// How a run recorded in the library ended.
enum class RunState {
  Running,   // still running, or killed (see LibraryRun::Interrupted)
  Finished,  // read every page it could
  Stopped,   // the user stopped it
  Resumed,   // its rows were taken up by a later run or into the table; not offered again
  Ignored,   // the user chose not to resume it
  Failed,    // cut short by a list page that could not be fetched (LibraryRun::failure says
             // why); the pages after pages_done can still be collected
  NoData,    // its first page gave no product
};

struct LibraryRun {
  int64_t id = 0;
  std::string program;  // "ovrindle" or "ovrindle-collect"
  std::string started;  // local time, "2026-12-16 20:15:03"
  std::string ended;    // empty while running (or when killed)
  RunState state = RunState::Running;
  bool live = false;  // Running and its process still runs
  SearchCriteria criteria;
  RunOptions options;
  // The collect command's arguments that say where and how it writes (format, encoding,
  // output, hosts), one per element; empty for the window.
  std::vector<std::string> command_args;
  int pages_done = 0;       // list pages whose rows are all in the library
  size_t rows = 0;          // rows in the library
  std::string outcome;      // the outcome lines (UTF-8), one per line; empty when clean
  std::string exported_to;  // the last file its rows were exported to (UTF-8, whole path)
  std::string failure;      // Failed: why page pages_done + 1 could not be fetched (UTF-8)
  std::string task;         // the task it ran for (UTF-8); empty for a run by hand

  // Killed (Running, and its process gone), stopped by the user or cut short by a failed
  // list page: it can go on.
  bool Interrupted() const {
    return (state == RunState::Running && !live) || state == RunState::Stopped ||
           state == RunState::Failed;
  }
};

// The run's state as both programs' histories show it (UTF-8): 进行中, 完成, 已停止（第 k 页）,
// 已中断, 未完成（第 k 页获取失败：reason）, 没有数据, 已恢复, 已忽略.
std::string RunStateText(const LibraryRun& run);

// What taking up an interrupted run gave.
enum class TakeUp {
  Taken,           // the run is now this process's, Running, its rows after pages_done gone
  NotFound,        // no such run (or, for the newest, no interrupted run of the program)
  NotInterrupted,  // finished, resumed, ignored or without data: nothing to take up
  OtherProgram,    // the run belongs to the other program
  Busy,            // another process runs it or took it up first: nothing changed
  Failed,          // the library refused the write (problem() says why)
};

// One row as saved: its page, product id and shop page (GBK, for trying lookups again),
// and its cells and sequence as the table showed them.
struct SavedRow {
  int page = 0;
  std::string item_id;
  std::string shop_page;
  ResultRow row;
};

// What the library knows of a product besides the current run.
struct ProductHistory {
  std::string item_id;
  std::string first_seen;  // local times, as LibraryRun::started
  std::string last_seen;
  int64_t times_seen = 0;  // runs that collected it
  // Each price it had, oldest first, with when it was first seen at that price.
  std::vector<std::pair<std::string, std::string>> prices;  // (when, price)
};

// A product's row in a run, set against the runs before it.
enum class PriceMove { Same, Down, Up };
struct RowMark {
  bool is_new = false;  // no earlier run collected it
  PriceMove price = PriceMove::Same;
  std::string previous_price;  // the price the last earlier run saw; empty when new
  // The lowest price the library has seen for the product, this row's included (the
  // row's own price when new or when the history cannot be read).
  std::string lowest_price;
  // 史低: the product has had at least two prices and this one is at or below every
  // price seen before this run.
  bool lowest_ever = false;
};

class Statement;

class Library {
 public:
  // Opens the file at `path`, creating it and its folder when missing. Null when it cannot
  // be used; `problem` then says why, in Chinese (UTF-8), for the user. A file that is not
  // a database or is damaged is renamed to `<path>.damaged-<time>` (never deleted) and a
  // new library is made in its place; `problem` says so and the result is not null. A file
  // of another program or of a newer schema is left as it is.
  static std::unique_ptr<Library> Open(const std::string& path, std::string* problem);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& path() const;
  // The last failure of a call below, for the user; empty after a success. A call that
  // fails changes nothing.
  const std::string& problem() const;

  // How long a write waits for another program's transaction on the file before it fails
  // (5 s unless set; a test makes it short).
  void SetBusyWait(std::chrono::milliseconds wait);

  // A new run, Running, owned by this process. 0 when it cannot be recorded.
  // `task`: the name of the task it runs for, if any.
  int64_t BeginRun(const std::string& program, const SearchCriteria& criteria,
                   const RunOptions& options, const std::vector<std::string>& command_args,
                   const std::string& task = {});
  // Takes up interrupted run `run` of `program` (0: the newest interrupted one) in this
  // process, finding it and taking it in one write transaction, so that of several
  // processes asking at once one takes it and the others are told Busy. On Taken, `taken`
  // holds the run as it was found (its pages_done and rows are those kept).
  TakeUp TakeUpRun(int64_t run, const std::string& program, LibraryRun* taken);
  // Rows in order, in one transaction, with the products' history; and the pages whose
  // rows are now all in. False when the file refused them (a full disk, say).
  bool AddRows(int64_t run, const std::vector<SavedRow>& rows, int pages_done);
  // The run's end: its state, outcome lines and, for a Failed run, why its page failed.
  bool EndRun(int64_t run, RunState state, int pages_done, const std::string& outcome,
              const std::string& failure = {});
  bool SetState(int64_t run, RunState state);
  bool SetExported(int64_t run, const std::string& path_utf8);
  bool DeleteRun(int64_t run);

  // Reading is whole or fails: a read that cannot go through every row (a damaged page,
  // say) gives nothing (nullopt) and problem() says why; never a short list.
  // Runs, newest first.
  std::optional<std::vector<LibraryRun>> Runs();
  // nullopt with problem() empty: no such run.
  std::optional<LibraryRun> Run(int64_t run);
  // The newest interrupted run of `program`, if any.
  std::optional<LibraryRun> LastInterrupted(const std::string& program);
  std::optional<std::vector<SavedRow>> Rows(int64_t run);

  // The row's product against the runs before `run`: new, its price moved, the lowest price
  // seen (see RowMark).
  RowMark Mark(int64_t run, const std::string& item_id, const std::string& price);
  // True when no run before `run` collected the product (and none since `since`, a local
  // date "YYYY-MM-DD", when given: then products last seen before that day count as new).
  bool IsNew(int64_t run, const std::string& item_id, const std::string& since = {});
  // True when the row's price is lower than the one the last earlier run saw (↓).
  bool IsCheaper(int64_t run, const std::string& item_id, const std::string& price);
  std::optional<ProductHistory> History(const std::string& item_id);

  // Tasks (see task.h). SaveTask adds `task` (setting its id and, when empty, its created
  // time from the task clock) or, with an id, replaces the stored one's fields but its
  // schedule's record (last_slot, last_run). False when another task has the name (problem()
  // says so) or the file refused.
  bool SaveTask(LibraryTask& task);
  bool RenameTask(int64_t id, const std::string& name);
  bool DeleteTask(int64_t id);
  // By name.
  std::optional<std::vector<LibraryTask>> Tasks();
  // nullopt with problem() empty: no task of that name.
  std::optional<LibraryTask> Task(const std::string& name);
  // Finds the first task (by name) due at `now` (see DueSlot) and takes its slot, in one
  // write transaction: of several processes asking at once, one takes it and the others
  // find it not due. nullopt with problem() empty: none is due.
  std::optional<LibraryTask> TakeDueTask(const std::string& now);
  // The task began to run at `when` (the task clock's time).
  bool SetTaskRan(int64_t id, const std::string& when);

 private:
  struct Impl;
  friend class Statement;  // a statement of the connection (the library's own rooms)
  explicit Library(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle
