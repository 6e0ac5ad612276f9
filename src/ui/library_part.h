#pragma once
// The window's part for the product library: its connection (opened when first needed,
// never when turned off), a run's record (RecordedRun, its rows saved by a recorder on the
// worker's side, its end written off the window's thread), the marks on the rows, the offer
// to take up the program's last run when it was cut short, 历史记录 with opening and
// exporting runs again, and the note under the table telling, once each, what the library
// could not do.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collect/collector.h"
#include "export/export.h"
#include "library/library.h"
#include "ui/run_worker.h"

class QLabel;
class QWidget;

namespace ovrindle {

class Dialogs;
class ResultTableModel;
class ResultsView;
class RecordedRun;

class LibraryPart : public QObject {
  Q_OBJECT

 public:
  // What the part asks of the window it is in.
  struct Window {
    std::function<bool()> run_active;
    // True when nothing unexported would be lost, or the user agreed to lose it.
    std::function<bool()> may_drop_rows;
    // A run of the library laid back: its criteria in the inputs.
    std::function<void(const SearchCriteria&)> show_criteria;
    // What collects the pages of a run taken up, from `start` on.
    std::function<RunBody(const RunStart& start)> continue_body;
    // A run taken up: its criteria and options become the window's, and it goes on.
    std::function<void(RunBody body, const SearchCriteria&, const RunOptions&)> go_on;
    // Exports `table` through the save dialog; `exported` hears the file written.
    std::function<bool(const ResultTable&, SellerColumns,
                       std::function<void(const QString&)> exported)>
        export_table;
    // The note under the table was shown or hidden.
    std::function<void()> lay_out;
  };

  LibraryPart(QWidget& window, ResultTableModel& model, ResultsView& results, Dialogs& dialogs,
              bool enabled, Window asks);
  ~LibraryPart() override;

  bool Enabled() const { return enabled_; }
  // 保存到资料库 in 采集选项; turned off, the part lets go of the file (a run in progress
  // still finishes its record through its own connection).
  void SetEnabled(bool enabled);
  // The connection: null when the library is turned off or cannot be used (then the note
  // tells why, once).
  Library* Open();
  // The library's run whose rows the table holds; 0 when none.
  int64_t TableRun() const { return table_run_; }
  // The note under the table ("libraryNote"), placed by the window.
  QLabel* Note() const { return note_; }
  std::optional<ProductHistory> History(const std::string& item_id);

  // A new run of the window: `body` recorded as a new run of the library when it is on and
  // can be used, otherwise `body` as it is. The table's rows are those of this run now.
  // `task`: the name of the task it runs for, if any.
  RunBody Recorded(RunBody body, const SearchCriteria& criteria, const RunOptions& options,
                   const std::string& task = {});
  // The worker's thread has ended: the run's end is taken up (and a run to go on with,
  // chosen in its end box, goes on).
  void WorkerFinished();
  // The run that just ended was cut short by a failed list page and is in the library: its
  // end box may offer 继续.
  bool MayGoOn(const RunResult& result) const;
  // 继续 in the end box: the run that just ended goes on once its record is written.
  void GoOnAfterRun();
  // The library's marks on row `row` of the table.
  void MarkRow(qsizetype row);
  // At the program's start: offers to take up the program's newest run when it was cut
  // short (older ones are not asked about).
  void OfferResume();
  // 历史记录 (Ctrl+H).
  void ShowHistory();
  // The window's rows of run `run` were exported to `file`.
  void Exported(int64_t run, const QString& file);
  void TellProblem(const std::string& problem);

 private:
  struct Job;
  RunBody Record(RunBody body, std::shared_ptr<Job> job);
  void LayRows(const std::vector<SavedRow>& rows, int64_t run);
  // Takes up interrupted run `run` and goes on with it (or only lays its rows back when
  // every page was done).
  void GoOn(int64_t run);
  bool OpenRun(int64_t run);
  void ExportRun(int64_t run);

  QWidget& window_;
  ResultTableModel& model_;
  ResultsView& results_;
  Dialogs& dialogs_;
  Window asks_;
  bool enabled_ = true;
  std::unique_ptr<Library> library_;
  int64_t table_run_ = 0;
  std::shared_ptr<Job> job_;
  int64_t go_on_after_ = 0;   // the run to go on with once its record is written
  int64_t finished_run_ = 0;  // the last run whose record was written
  QStringList told_problems_;
  QLabel* note_ = nullptr;
};

}  // namespace ovrindle
