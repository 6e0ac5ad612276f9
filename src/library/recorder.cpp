// The library's recorder: a run's completed rows queued and written by a thread of its own,
// and what is left written once more at the run's end.
#include "library/recorder.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace ovrindle {

namespace {
// The longest a completed row waits before it is written.
constexpr auto kBatchTime = std::chrono::milliseconds(200);
}  // namespace

LibraryRecorder::LibraryRecorder(std::unique_ptr<Library> library, int64_t run, RunObserver& next,
                                 int pages_done, Told told)
    : next_(next),
      run_(run),
      page_(pages_done),
      told_(std::move(told)),
      library_(std::move(library)),
      pages_done_(pages_done) {
  if (library_ && run_ > 0) writer_ = std::thread([this] { Write(); });
}

LibraryRecorder::~LibraryRecorder() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

bool LibraryRecorder::WriteQueued(std::unique_lock<std::mutex>& lock) {
  if (queued_.empty()) return true;
  // The rows stay queued while they are written: what the library refuses is still here,
  // and rows completed meanwhile are added after them.
  const std::vector<SavedRow> rows = queued_;
  const int pages = pages_done_;
  lock.unlock();
  const bool ok = library_->AddRows(run_, rows, pages);
  const std::string problem = ok ? std::string() : library_->problem();
  lock.lock();
  if (ok) {
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(rows.size()));
  } else if (problem_.empty()) {
    problem_ = problem.empty() ? std::string("资料库写入失败") : problem;
  }
  return ok;
}

void LibraryRecorder::Write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kBatchTime, [this] { return ending_ || page_ended_; });
    page_ended_ = false;
    if (!WriteQueued(lock)) {
      // Told once; the writer ends, the rows wait for the run's end in memory.
      failed_ = true;
      const std::string problem = problem_;
      lock.unlock();
      if (told_) told_(problem);
      return;
    }
    if (ending_ && queued_.empty()) return;
  }
}

void LibraryRecorder::RowStarted(const StartedRow& row) {
  next_.RowStarted(row);
}

void LibraryRecorder::RowCompleted(const CompletedRow& row) {
  if (library_ && run_ > 0) {
    std::lock_guard lock(mutex_);
    queued_.push_back(SavedRow{page_, row.item_id, row.shop_page, row.values});
  }
  next_.RowCompleted(row);
}

void LibraryRecorder::RowRetried(const RetriedRow& row) {
  next_.RowRetried(row);
}

void LibraryRecorder::PageStarted(int page, int pages) {
  // The rows come in page order: the pages before this one are complete.
  if (page > 1) {
    {
      std::lock_guard lock(mutex_);
      pages_done_ = std::max(pages_done_, page - 1);
      page_ended_ = true;
    }
    wake_.notify_all();
  }
  page_ = page;
  next_.PageStarted(page, pages);
}

void LibraryRecorder::Finished(const RunResult& result) {
  next_.Finished(result);
}

int LibraryRecorder::PagesDone() const {
  std::lock_guard lock(mutex_);
  return pages_done_;
}

RecordEnd LibraryRecorder::Finish(RunState state, int pages_done, const std::string& outcome,
                                  const std::string& failure) {
  {
    std::lock_guard lock(mutex_);
    // A stopped run's last page was cut short: the pages before it are the ones done.
    if (state != RunState::Stopped) pages_done_ = std::max(pages_done_, pages_done);
    ending_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();

  std::unique_lock lock(mutex_);
  RecordEnd end;
  end.state = state;
  end.pages_done = pages_done_;
  end.outcome = outcome;
  end.failure = failure;
  if (!library_ || run_ <= 0) {
    end.problem = problem_;
    return end;
  }
  // Once more for what a failed write left: the lock may be free again, the disk may have
  // room.
  const bool rows_saved = WriteQueued(lock);
  if (!rows_saved) {
    // Only the pages whose rows are all saved count: the run stays unfinished, and taking
    // it up collects the rest again.
    int first = queued_.front().page;
    int last = first;
    for (const SavedRow& row : queued_) {
      first = std::min(first, row.page);
      last = std::max(last, row.page);
    }
    end.first_unsaved = first;
    end.last_unsaved = last;
    end.pages_done = std::min(end.pages_done, first - 1);
    // A run that would have ended whole can be taken up: it failed at its first unsaved
    // page. A stopped one stays stopped, from there.
    if (end.state != RunState::Stopped) {
      end.state = RunState::Failed;
      end.failure = problem_;
    }
  }
  const bool ended = library_->EndRun(run_, end.state, end.pages_done, end.outcome, end.failure);
  if (!ended && problem_.empty()) problem_ = library_->problem();
  end.saved = rows_saved && ended;
  end.problem = problem_;
  return end;
}

std::unique_ptr<Library> LibraryRecorder::TakeLibrary() {
  std::lock_guard lock(mutex_);
  return std::move(library_);
}

std::string LibraryRecorder::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace ovrindle
