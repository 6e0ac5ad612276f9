#include "collect/run.h"

namespace ovrindle {

void RunControl::Reset() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  terminated_ = false;
  aborted_ = false;
}

void RunControl::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void RunControl::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void RunControl::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    paused_ = false;
  }
  changed_.notify_all();
}

void RunControl::Abort() {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    terminated_ = true;
    paused_ = false;
    // Under the lock, so the run cannot take the listener away while it is called.
    if (abort_listener_) abort_listener_();
  }
  changed_.notify_all();
}

void RunControl::SetAbortListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  abort_listener_ = std::move(listener);
}

bool RunControl::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool RunControl::Hold() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !paused_ || terminated_; });
  return terminated_;
}

void TableObserver::SetCells(size_t row, int first, std::vector<std::string> cells) {
  for (size_t i = 0; i < cells.size(); ++i)
    table_[row].Cells[static_cast<size_t>(first) + i] = std::move(cells[i]);
}

void TableObserver::SetSequence(size_t row, std::string sequence) {
  table_[row].Sequence = std::move(sequence);
}

}  // namespace ovrindle
