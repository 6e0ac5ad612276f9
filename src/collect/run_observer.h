#pragma once
// What a collection run reports, in the order it makes the changes: the window applies
// the reports to itself, the collect command to a table of its own.

#include <cstddef>
#include <string>
#include <vector>

#include "collect/result_table.h"
#include "collect/run_outcome.h"
#include "text/identity.h"

namespace ovrindle {

// Window notifications posted at the end of a run.
inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_NODATA = WM_USER + 1234;     // 2258: the first page gave nothing
inline constexpr int WM_COLLECTED = WM_USER + 5678;  // 6702: at least one page was processed

// The caption while a run is active (UTF-8); kWindowTitle (text/identity.h) once it ends.
inline constexpr const char* kRunningCaption = "正在采集数据。。。。";

// Rows are reported one at a time, in page order: a row is appended, its cells set and
// its sequence number given before the next row is appended, however many products are
// looked up at once.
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
  // A lookup of a row failed and left its cells empty: why, in UTF-8 ("连接中断", "HTTP 500",
  // "请求已取消"...). Reported after the row's SetItemId and before its SetCells.
  virtual void LookupFailed(size_t /*row*/, LookupKind /*kind*/, const std::string& /*reason*/) {}
  // The row's shop hot-list page address (GBK bytes, as the list page gave it), reported
  // with SetItemId when seller details are read: what a later retry of the row's seller
  // lookups fetches.
  virtual void SetShopPage(size_t /*row*/, const std::string& /*address*/) {}
  // The cells of a row from column `first` on, one for each of `cells`.
  virtual void SetCells(size_t row, Column first, std::vector<std::string> cells) = 0;
  virtual void SetSequence(size_t row, std::string sequence) = 0;
  // WM_NODATA or WM_COLLECTED.
  virtual void Post(int message) = 0;
  // Progress, for the collect command: page `page` of `pages` is being worked on.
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
  void SetCells(size_t row, Column first, std::vector<std::string> cells) override;
  void SetSequence(size_t row, std::string sequence) override;
  void Post(int message) override { posted.push_back(message); }

  std::vector<int> posted;

 private:
  ResultTable& table_;
};

}  // namespace ovrindle
