#pragma once
// A collection run: from a snapshot of the criteria it fetches list pages one after
// another, parses each, looks up every product's promotion link (and, if asked, its
// seller's details) and reports one row per product. It runs on its own thread, reports
// through a RunObserver and obeys a RunControl (pause, resume, stop, abort).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collect/criteria.h"
#include "collect/result_table.h"
#include "collect/run_options.h"
#include "text/settings.h"

namespace ovrindle {

// Window notifications posted at the end of a run.
inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_NODATA = WM_USER + 1234;     // 2258: the first page gave nothing
inline constexpr int WM_COLLECTED = WM_USER + 5678;  // 6702: at least one page was processed

// The window's title, and the caption while a run is active (UTF-8).
inline constexpr const char* kWindowTitle = "Ovrindle V1.1(修正版)";
inline constexpr const char* kRunningCaption = "正在采集数据。。。。";

// Pause, resume and stop, written by the window's thread and obeyed by the run at its
// hold points (before every request, every row and the closing steps).
class RunControl {
 public:
  // Back to running, not paused, not stopped; called when a run starts.
  void Reset();
  void Pause();
  void Resume();
  // Sets Terminated and releases a pause.
  void RequestStop();
  // A stop that also aborts the request in flight (the window is closing).
  void Abort();

  bool Paused() const;
  bool Terminated() const { return terminated_.load(); }
  bool Aborted() const { return aborted_.load(); }

  // The run's hold point: waits while paused and not stopped. Returns Terminated().
  bool Hold();

  // Called (on the aborting thread) by Abort, to wake the request in flight; the run sets
  // it for its own duration. Must be safe to call from any thread.
  void SetAbortListener(std::function<void()> listener);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  std::function<void()> abort_listener_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> aborted_{false};
};

// What the run reports, in the order it makes the changes.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void SetCaption(const std::string& caption_utf8) = 0;
  virtual void SetInputsEnabled(bool enabled) = 0;
  virtual void ClearTable() = 0;
  // A row of eight single spaces at the end of the table.
  virtual void AppendRow() = 0;
  // The product id of a row, reported right after the row is appended (the window opens
  // the product's item page with it).
  virtual void SetItemId(size_t /*row*/, const std::string& /*id*/) {}
  // Cells first .. first + cells.size() - 1 of a row.
  virtual void SetCells(size_t row, int first, std::vector<std::string> cells) = 0;
  virtual void SetSequence(size_t row, std::string sequence) = 0;
  // WM_NODATA or WM_COLLECTED.
  virtual void Post(int message) = 0;
  // Progress, for the collect command: page `page` of `pages` is being fetched.
  virtual void PageStarted(int /*page*/, int /*pages*/) {}
  // The run's last report.
  virtual void Finished() {}
};

// An observer that applies the reports straight to a ResultTable on the run's thread.
class TableObserver : public RunObserver {
 public:
  explicit TableObserver(ResultTable& table) : table_(table) {}
  void SetCaption(const std::string&) override {}
  void SetInputsEnabled(bool) override {}
  void ClearTable() override { table_.Clear(); }
  void AppendRow() override { table_.Append(); }
  void SetCells(size_t row, int first, std::vector<std::string> cells) override;
  void SetSequence(size_t row, std::string sequence) override;
  void Post(int message) override { posted.push_back(message); }

  std::vector<int> posted;

 private:
  ResultTable& table_;
};

// How a run ended. NoData: the first page gave nothing (nothing was collected); `failure`
// then says why when the page could not be fetched (the host and what went wrong), and is
// empty when the page came but held no product. Collected: at least one page was processed.
enum class RunOutcome { Collected, NoData };
struct RunResult {
  RunOutcome outcome = RunOutcome::NoData;
  std::string failure;
};

// The collection components that live as long as the window: the two HTTP clients (their
// cookie stores included), the three matchers and the page table. One run at a time.
class Collector {
 public:
  explicit Collector(Settings settings);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // The run's body, on the calling thread; returns after the closing steps. The criteria
  // are a snapshot taken at Start, already cleaned by NormalizeCriteria.
  RunResult CollectData(const SearchCriteria& criteria, RunControl& control,
                        RunObserver& observer, const RunOptions& options = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle
