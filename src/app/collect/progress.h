#pragma once
// The command's progress on standard error while it collects: a bar on a terminal, plain
// lines otherwise; and each row's product id, for what comes after the run.

#include <string>
#include <vector>

#include "collect/run.h"

namespace ovrindle {

class ProgressObserver : public TableObserver {
 public:
  explicit ProgressObserver(ResultTable& table);
  // `terminal`: the bar, redrawn in place, rather than the plain lines.
  ProgressObserver(ResultTable& table, bool terminal);

  void PageStarted(int page, int pages) override;
  void RowStarted(const StartedRow& row) override;
  void RowCompleted(const CompletedRow& row) override;
  void Finished(const RunResult&) override;

  std::vector<std::string> ids;  // each row's product id

 private:
  void Show();

  ResultTable& table_;
  bool terminal_;
  int page_ = 0;
  int pages_ = 0;
  bool finished_ = false;  // the run is over: the bar is drawn full
};

}  // namespace ovrindle
