#pragma once
// What a collection run tells while it goes, as typed events in the order things happen: a
// page started, a row started (its product found on the page, its lookups under way), the
// row completed (its cells whole), and the run finished with its outcome. Rows are told one
// at a time, in page order: a row is started and completed before the next one starts,
// however many products are looked up at once. The window, the collect command and the
// product library each take these events their own way.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "collect/result_table.h"
#include "collect/run_outcome.h"

namespace ovrindle {

// Why each lookup of a row failed (UTF-8: "连接中断", "HTTP 500", "请求已取消"...), by
// LookupKind; empty where it did not fail or was not made.
using LookupFailures = std::array<std::string, kLookupKinds>;

// A product of a list page whose row comes next: the row's number in the table (from 0),
// the product id, and its shop hot-list page address (GBK bytes, as the list page gave it;
// empty unless seller details are read), which a later retry of the seller lookups reads.
struct StartedRow {
  size_t row = 0;
  std::string item_id;
  std::string shop_page;
};

// A row whose lookups are done: the row as it goes into the table, numbered, with what
// failed. The cells of lookups that failed are empty; without seller details the seller
// cells stay kUnfilledCell.
struct CompletedRow {
  size_t row = 0;
  std::string item_id;
  std::string shop_page;
  ResultRow values;
  LookupFailures failed{};
};

// The lookups of a row of an earlier run, tried again: the cells they fill (the promotion
// link, and the seller's cells from Column::Seller on when those were tried), and what
// failed again.
struct RetriedRow {
  size_t row = 0;
  std::optional<std::string> promotion_link;
  std::optional<SellerCells> seller;
  LookupFailures failed{};
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Page `page` of `pages` is being worked on.
  virtual void PageStarted(int /*page*/, int /*pages*/) {}
  virtual void RowStarted(const StartedRow& /*row*/) {}
  virtual void RowCompleted(const CompletedRow& row) = 0;
  virtual void RowRetried(const RetriedRow& /*row*/) {}
  // The run's last event: how it went.
  virtual void Finished(const RunResult& /*result*/) {}
};

// An observer that keeps the rows in a ResultTable on the run's thread: a started row is
// put at its number (the rows from there on give way) with its single spaces, and a
// completed one takes its place.
class TableObserver : public RunObserver {
 public:
  explicit TableObserver(ResultTable& table) : table_(table) {}
  void RowStarted(const StartedRow& row) override;
  void RowCompleted(const CompletedRow& row) override;
  void RowRetried(const RetriedRow& row) override;

 private:
  ResultTable& table_;
};

// Puts the cells a retry filled into `row`.
void ApplyRetry(const RetriedRow& retried, ResultRow& row);

}  // namespace ovrindle
