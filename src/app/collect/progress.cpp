// The command's progress on standard error (see progress.h).

#include "app/collect/progress.h"

#include <unistd.h>

#include <cstdio>

#include "app/language.h"

namespace ovrindle {

ProgressObserver::ProgressObserver(ResultTable& table)
    : ProgressObserver(table, isatty(STDERR_FILENO) == 1) {}

ProgressObserver::ProgressObserver(ResultTable& table, bool terminal)
    : TableObserver(table), table_(table), terminal_(terminal) {}

void ProgressObserver::PageStarted(int page, int pages) {
  page_ = page;
  pages_ = pages;
  Show();
}

void ProgressObserver::RowStarted(const StartedRow& row) {
  TableObserver::RowStarted(row);
  ids.resize(table_.size());
  if (row.row < ids.size()) ids[row.row] = row.item_id;
}

void ProgressObserver::RowCompleted(const CompletedRow& row) {
  TableObserver::RowCompleted(row);
  if (terminal_) Show();
}

void ProgressObserver::Finished(const RunResult&) {
  if (!terminal_) return;
  // The bar counts the pages begun before the current one; at the end the run is done,
  // whichever page it ended on, and the bar is left full.
  finished_ = true;
  if (pages_ > 0) Show();
  std::fputc('\n', stderr);
}

void ProgressObserver::Show() {
  if (!terminal_) {
    // (English says "1 rows so far" as it always has: scripts may read these lines.)
    std::fprintf(
        stderr,
        P_("page %d of %d, %zu rows so far\n", "page %d of %d, %zu rows so far\n", table_.size()),
        page_, pages_, table_.size());
    return;
  }
  constexpr int kWidth = 30;
  const int done = finished_ ? kWidth : pages_ > 0 ? (page_ - 1) * kWidth / pages_ : 0;
  std::fprintf(stderr, "\r[%.*s%.*s] ", done, "##############################", kWidth - done,
               "..............................");
  std::fprintf(stderr, P_("page %d of %d, %zu rows", "page %d of %d, %zu rows", table_.size()),
               page_, pages_, table_.size());
  std::fflush(stderr);
}

}  // namespace ovrindle
