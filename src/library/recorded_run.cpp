// One recorded run: begin or take up, record, finish, mark exported, and the one outcome
// text, for the window and the collect command alike.
#include "library/recorded_run.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ovrindle {

// Carries one run from its start in the library to its written end, and turns results and failures
// into the texts users see. A run comes from Begin or TakeUp, which fix its id and the pages and
// rows it already has; Start turns those into the point where collecting goes on. Record puts a
// recorder between the collector and the next observer, and Finish derives the state and outcome
// from the result and keeps them in end_. WriteEnd reads end_, so it belongs after Finish.
std::string OutcomeText(const RunResult& result) {
  std::string text;
  for (const std::string& line : OutcomeLines(result)) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The order decides: a stopped run is Stopped even when a page also failed. NoData needs both no
// data now and no earlier rows, so a taken-up run with 40 rows that finds nothing more ends
// Finished.
RunState EndState(const RunResult& result, bool rows_before) {
  if (result.stopped) return RunState::Stopped;
  if (result.ended_page > 0 && !result.ended_reason.empty()) return RunState::Failed;
  if (result.outcome == RunOutcome::NoData && !rows_before) return RunState::NoData;
  return RunState::Finished;
}

std::string WholePath(const std::string& path) {
  if (path.empty() || path == "-") return path;
  namespace fs = std::filesystem;
  std::error_code ec;
  // With an error code, a failure does not throw and the path is returned as given.
  const fs::path whole = fs::absolute(fs::u8path(path), ec);
  if (ec) return path;
  const std::u8string text = whole.lexically_normal().u8string();
  // In C++20 u8string() holds char8_t, so the bytes are copied one by one into a std::string.
  return std::string(text.begin(), text.end());
}

std::string TakeUpText(TakeUp status, int64_t run, const std::string& problem) {
  const std::string which =
      run > 0 ? "第 " + std::to_string(run) + " 次采集" : std::string("中断的采集");
  switch (status) {
    case TakeUp::Taken:
      return {};
    case TakeUp::NotFound:
      return run > 0 ? "资料库中没有" + which : std::string("资料库中没有中断的采集可以继续");
    case TakeUp::NotInterrupted:
      return which + "没有中断，--export-run 可以再次导出它";
    case TakeUp::OtherProgram:
      return which + "是在窗口中进行的，请在窗口中恢复";
    case TakeUp::Busy:
      return which + "正在别处继续，这次不再继续";
    case TakeUp::Failed:
      return problem;
  }
  return problem;
}

std::string UnsavedText(const RecordEnd& end) {
  if (end.saved || end.problem.empty()) return {};
  std::string text = end.problem + "；这次的数据没有全部存入资料库";
  if (end.first_unsaved > 0)
    text += "（第 " + std::to_string(end.first_unsaved) + " 页起未存入，这次采集可以继续）";
  return text;
}

std::unique_ptr<RecordedRun> RecordedRun::Begin(Library& library, const std::string& program,
                                                const SearchCriteria& criteria,
                                                const RunOptions& options,
                                                const std::vector<std::string>& command_args,
                                                const std::string& task) {
  const int64_t id = library.BeginRun(program, criteria, options, command_args, task);
  if (id == 0) return nullptr;
  return std::make_unique<RecordedRun>(id, 0, 0);
}

RecordedRun::Taken RecordedRun::TakeUp(Library& library, int64_t run, const std::string& program) {
  Taken taken;
  taken.status = library.TakeUpRun(run, program, &taken.found);
  if (taken.status == TakeUp::Failed) taken.problem = library.problem();
  if (taken.status != TakeUp::Taken) return taken;
  std::optional<std::vector<SavedRow>> rows = library.Rows(taken.found.id);
  if (!rows) {
    // Its rows cannot be read: it is left interrupted, as it was, for another time.
    taken.status = TakeUp::Failed;
    taken.problem = library.problem();
    // TakeUpRun has already marked the run running under this process; without this write others
    // would find it Busy while this process lives.
    library.EndRun(taken.found.id, RunState::Stopped, taken.found.pages_done, taken.found.outcome);
    return taken;
  }
  taken.rows = std::move(*rows);
  taken.run =
      std::make_unique<RecordedRun>(taken.found.id, taken.found.pages_done, taken.rows.size());
  return taken;
}

RecordedRun::RecordedRun(int64_t id, int pages_before, size_t rows_before)
    : id_(id), pages_before_(pages_before), rows_before_(rows_before) {
  end_.pages_done = pages_before;
}

RecordedRun::~RecordedRun() = default;

RunStart RecordedRun::Start(const std::vector<SavedRow>& rows) const {
  RunStart start;
  // With 3 pages done and 60 rows kept, collecting starts at page 4 with first_row 60.
  start.first_page = pages_before_ + 1;
  start.first_row = rows.size();
  for (const SavedRow& row : rows) start.seen_ids.push_back(row.item_id);
  return start;
}

RunObserver& RecordedRun::Record(std::unique_ptr<Library> writer, RunObserver& next,
                                 LibraryRecorder::Told told) {
  // Noted before the move below, which leaves writer null.
  recorded_ = writer != nullptr;
  recorder_ = std::make_unique<LibraryRecorder>(std::move(writer), id_, next, pages_before_,
                                                std::move(told));
  return *recorder_;
}

const RecordEnd& RecordedRun::Finish(const RunResult& result) {
  const RunState state = EndState(result, rows_before_ > 0);
  // A part that ends early never lowers the count: 5 pages before and 3 read give 5.
  const int pages_done = std::max(pages_before_, result.pages_read);
  const std::string failure = state == RunState::Failed ? result.ended_reason : std::string();
  const std::string outcome = OutcomeText(result);
  if (recorder_) {
    // The recorder's answer may differ from what was passed: if rows from page 4 on stay unsaved,
    // a run that would have finished comes back Failed with at most 3 pages done.
    end_ = recorder_->Finish(state, pages_done, outcome, failure);
  } else {
    end_ = RecordEnd{};
    end_.state = state;
    end_.pages_done = pages_done;
    end_.outcome = outcome;
    end_.failure = failure;
  }
  return end_;
}

std::unique_ptr<Library> RecordedRun::TakeWriter() {
  return recorder_ ? recorder_->TakeLibrary() : nullptr;
}

bool RecordedRun::WriteEnd(Library& library) {
  // With a connection of its own, the recorder has already tried to write the end, so true here
  // does not mean saved; end_.saved tells that.
  if (recorded_ || end_.saved) return true;
  end_.saved = library.EndRun(id_, end_.state, end_.pages_done, end_.outcome, end_.failure);
  if (!end_.saved && end_.problem.empty()) end_.problem = library.problem();
  return end_.saved;
}

bool RecordedRun::MarkExported(Library& library, int64_t run, const std::string& path) {
  return library.SetExported(run, WholePath(path));
}

}  // namespace ovrindle
