#pragma once
// One recorded run, as both programs keep it in the product library: begun afresh or taken
// up where an interrupted one ended (once, however many processes ask at once), its rows
// saved as they complete (LibraryRecorder), its end written with the state the run's result
// gives, its export's whole path noted; and the one outcome text both programs show and
// the library keeps.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collect/collector.h"
#include "collect/run_observer.h"
#include "library/library.h"
#include "library/recorder.h"

namespace ovrindle {

// The outcome lines (OutcomeLines) as one text, a line break between lines; empty for a
// clean run. What the library keeps, the window shows under its total and the collect
// command prints after its total.
std::string OutcomeText(const RunResult& result);

// The state a run's result gives it: stopped by the user -> Stopped; cut short by a list
// page that could not be fetched -> Failed; nothing collected (and nothing from before)
// -> NoData; otherwise Finished.
RunState EndState(const RunResult& result, bool rows_before);

// `path` (UTF-8) made whole against the current folder, so that a run taken up from another
// folder writes to the same file and the history names it plainly. "-" and "" stay.
std::string WholePath(const std::string& path);

// What the user is told when taking up `run` (0: the newest interrupted one) of `program`
// gave `status` (not Taken); `problem` is the library's for Failed.
std::string TakeUpText(TakeUp status, int64_t run, const std::string& problem);

// What the user is told at the end of a run whose rows or end the library did not all take
// (UTF-8); empty when everything was saved.
std::string UnsavedText(const RecordEnd& end);

class RecordedRun {
 public:
  // A new run of `program` in `library` (for the task named `task`, if any); null when it
  // cannot be recorded
  // (library.problem() says why).
  static std::unique_ptr<RecordedRun> Begin(Library& library, const std::string& program,
                                            const SearchCriteria& criteria,
                                            const RunOptions& options,
                                            const std::vector<std::string>& command_args,
                                            const std::string& task = {});

  // An interrupted run taken up: the run as it was found and the rows it keeps.
  struct Taken {
    TakeUp status = TakeUp::NotFound;
    std::unique_ptr<RecordedRun> run;  // set when Taken
    LibraryRun found;
    std::vector<SavedRow> rows;
    std::string problem;  // the library's, for Failed
  };
  // Takes up run `run` of `program` (0: its newest interrupted one) through
  // Library::TakeUpRun: of several processes asking at once, one gets it, the others Busy.
  static Taken TakeUp(Library& library, int64_t run, const std::string& program);

  RecordedRun(int64_t id, int pages_before, size_t rows_before);
  ~RecordedRun();
  RecordedRun(const RecordedRun&) = delete;
  RecordedRun& operator=(const RecordedRun&) = delete;

  int64_t id() const { return id_; }
  // Pages of the run done before this part (a taken-up run's).
  int PagesBefore() const { return pages_before_; }
  // Where the collection goes on: after the pages done, numbering after `rows`, skipping
  // their products when it skips repeated ones.
  RunStart Start(const std::vector<SavedRow>& rows) const;

  // The observer the run reports to, recording its rows through `writer` (a connection to
  // the library of its own; null: nothing is saved and the end is left to WriteEnd) and
  // passing every report on to `next`. Made on the run's thread, once. `told` hears the
  // first failed write, on the writer's thread.
  RunObserver& Record(std::unique_ptr<Library> writer, RunObserver& next,
                      LibraryRecorder::Told told = {});

  // After the run: the last rows and the run's end written, from its result. Blocks no
  // longer than the library's own waits for its writes. The pages done are those whose
  // rows are all in: a stopped run's page in progress is not done, and is the page its
  // lines and its history name ("读取了 k/n 页", 已停止（第 k 页）).
  const RecordEnd& Finish(const RunResult& result);
  const RecordEnd& End() const { return end_; }
  // The writer connection back, after Finish.
  std::unique_ptr<Library> TakeWriter();
  // The end written through `library` when Record had no connection of its own; true when
  // nothing was left to write or it was written.
  bool WriteEnd(Library& library);

  // Notes that run `run` was exported to `path` (made whole).
  static bool MarkExported(Library& library, int64_t run, const std::string& path);

 private:
  const int64_t id_;
  const int pages_before_;
  const size_t rows_before_;
  bool recorded_ = false;  // Record had a connection
  std::unique_ptr<LibraryRecorder> recorder_;
  RecordEnd end_;
};

}  // namespace ovrindle
