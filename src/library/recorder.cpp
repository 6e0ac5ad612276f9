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
                                 int pages_done)
    : next_(next),
      run_(run),
      page_(pages_done),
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

void LibraryRecorder::Write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kBatchTime, [this] { return ending_ || page_ended_; });
    page_ended_ = false;
    if (!queued_.empty() && !failed_) {
      std::vector<SavedRow> rows;
      rows.swap(queued_);
      const int pages = pages_done_;
      lock.unlock();
      const bool ok = library_->AddRows(run_, rows, pages);
      lock.lock();
      if (!ok) {
        failed_ = true;
        problem_ = library_->problem();
      }
    }
    if (ending_ && queued_.empty()) return;
  }
}

void LibraryRecorder::SetCaption(const std::string& caption_utf8) {
  next_.SetCaption(caption_utf8);
}

void LibraryRecorder::SetInputsEnabled(bool enabled) {
  next_.SetInputsEnabled(enabled);
}

void LibraryRecorder::ClearTable() {
  next_.ClearTable();
}

void LibraryRecorder::AppendRow() {
  current_ = SavedRow{};
  current_.page = page_;
  next_.AppendRow();
}

void LibraryRecorder::SetItemId(size_t row, const std::string& id) {
  current_.item_id = id;
  next_.SetItemId(row, id);
}

void LibraryRecorder::LookupFailed(size_t row, LookupKind kind, const std::string& reason) {
  next_.LookupFailed(row, kind, reason);
}

void LibraryRecorder::SetShopPage(size_t row, const std::string& address) {
  current_.shop_page = address;
  next_.SetShopPage(row, address);
}

void LibraryRecorder::SetCells(size_t row, Column first, std::vector<std::string> cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    const size_t cell = IndexOf(first) + i;
    if (cell < current_.row.Cells.size()) current_.row.Cells[cell] = cells[i];
  }
  next_.SetCells(row, first, std::move(cells));
}

void LibraryRecorder::SetSequence(size_t row, std::string sequence) {
  current_.row.Sequence = sequence;
  if (writer_.joinable()) {
    std::lock_guard lock(mutex_);
    queued_.push_back(current_);
  }
  next_.SetSequence(row, std::move(sequence));
}

void LibraryRecorder::Post(int message) {
  next_.Post(message);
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

void LibraryRecorder::Finished() {
  next_.Finished();
}

std::unique_ptr<Library> LibraryRecorder::Finish(RunState state, int pages_done,
                                                 const std::string& outcome) {
  {
    std::lock_guard lock(mutex_);
    // A stopped run's last page was cut short: the pages before it are the ones done.
    if (state != RunState::Stopped) pages_done_ = std::max(pages_done_, pages_done);
    ending_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(mutex_);
  if (library_ && run_ > 0 && !failed_) {
    if (!library_->EndRun(run_, state, pages_done_, outcome)) {
      failed_ = true;
      problem_ = library_->problem();
    }
  }
  return std::move(library_);
}

std::string LibraryRecorder::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace ovrindle
