// Pause, stop and abort of a run, and the points where the run holds for them.

#include "collect/run_control.h"

namespace ovrindle {

void RunControl::Reset() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  terminated_ = false;
  aborted_ = false;
}

void RunControl::Pause() {
  {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  Changed();
}

void RunControl::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  Changed();
}

void RunControl::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    paused_ = false;
  }
  Changed();
}

void RunControl::Abort() {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    terminated_ = true;
    paused_ = false;
  }
  Changed();
}

void RunControl::Changed() {
  changed_.notify_all();
  // Under the lock, so the run cannot take the listener away while it is called.
  std::lock_guard lock(mutex_);
  if (listener_) listener_();
}

void RunControl::SetListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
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

}  // namespace ovrindle
