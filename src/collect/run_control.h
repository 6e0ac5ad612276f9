#pragma once
// Pause, resume, stop and abort of a collection run: written by the window's thread (or the
// collect command's signal thread) and obeyed by the run at its hold points.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ovrindle {

class RunControl {
 public:
  // Back to running, not paused, not stopped; called when a run starts.
  void Reset();
  // No new request starts and the table does not change until Resume; requests in flight
  // finish.
  void Pause();
  void Resume();
  // Sets Terminated and releases a pause: no new product starts, those in flight finish
  // their rows (their requests get a short grace), then the closing steps run.
  void RequestStop();
  // A stop that also ends every request in flight at once (the window is closing).
  void Abort();

  bool Paused() const;
  bool Terminated() const { return terminated_.load(); }
  bool Aborted() const { return aborted_.load(); }

  // The run's hold point: waits while paused and not stopped. Returns Terminated().
  bool Hold();

  // Called after every change above, on the changing thread, so that a run waiting for
  // the network looks at the new state at once. The run sets it for its own duration; it
  // must be safe to call from any thread.
  void SetListener(std::function<void()> listener);

 private:
  void Changed();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  std::function<void()> listener_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> aborted_{false};
};

}  // namespace ovrindle
