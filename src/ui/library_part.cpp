// The window's product-library part: recording the window's runs, marks, the resume offer,
// 历史记录 and the library's note under the table.
#include "ui/library_part.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <thread>
#include <utility>

#include "library/recorded_run.h"
#include "text/messages.h"
#include "ui/dialogs.h"
#include "ui/library_views.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/results_view.h"
#include "ui/utf8_text.h"

namespace ovrindle {

namespace {
constexpr const char* kProgram = "ovrindle";
}  // namespace

// A run's record: the recorded run, the connection its recorder writes through, and the
// thread that writes its end once the run's body has returned, so that the worker ends
// (and the window shows the run's end) as soon as it would without the library. Joined by
// the window's thread before it reads the end.
struct LibraryPart::Job {
  ~Job() { Join(); }
  void Join() {
    if (finisher.joinable()) finisher.join();
  }

  std::unique_ptr<RecordedRun> recorded;
  std::unique_ptr<Library> writer;  // handed to the recorder on the worker's thread
  std::thread finisher;
  QPointer<LibraryPart> part;  // told of a failed write, on its own thread
};

LibraryPart::LibraryPart(QWidget& window, ResultTableModel& model, ResultsView& results,
                         Dialogs& dialogs, bool enabled, Window asks)
    : QObject(&window),
      window_(window),
      model_(model),
      results_(results),
      dialogs_(dialogs),
      asks_(std::move(asks)),
      enabled_(enabled) {
  // What the library could not do: a line under the table, until the user closes it.
  note_ = new QLabel(&window);
  note_->setObjectName(QStringLiteral("libraryNote"));
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::RichText);
  note_->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8e1; color: #1f2328; border: 1px solid #c9a227; "
                     "padding: 2px 4px; }"));
  note_->hide();
  connect(note_, &QLabel::linkActivated, this, [this] {
    note_->hide();
    asks_.lay_out();
  });
}

LibraryPart::~LibraryPart() {
  // The record's end is written before the part goes.
  if (job_) job_->Join();
}

void LibraryPart::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) {
    library_.reset();
    table_run_ = 0;
  }
}

Library* LibraryPart::Open() {
  if (!enabled_) return nullptr;
  if (library_) return library_.get();
  const std::string path = DefaultLibraryPath();
  if (path.empty()) {
    TellProblem("找不到存放资料库的文件夹");
    return nullptr;
  }
  std::string problem;
  library_ = Library::Open(path, &problem);
  if (!problem.empty()) TellProblem(problem);
  return library_.get();
}

std::optional<ProductHistory> LibraryPart::History(const std::string& item_id) {
  if (!library_) return std::nullopt;
  return library_->History(item_id);
}

void LibraryPart::TellProblem(const std::string& problem) {
  const QString text = QString::fromStdString(problem).trimmed();
  // Each problem once: the runs go on without a word more.
  if (text.isEmpty() || told_problems_.contains(text)) return;
  told_problems_ << text;
  note_->setText(U("资料库：%1　<a href=\"close\">关闭</a>").arg(text.toHtmlEscaped()));
  note_->show();
  asks_.lay_out();
}

RunBody LibraryPart::Recorded(RunBody body, const SearchCriteria& criteria,
                              const RunOptions& options, const std::string& task) {
  table_run_ = 0;
  // Recorded in the library when it is on and can be used; otherwise the run goes on all
  // the same.
  Library* library = Open();
  if (!library) return body;
  std::unique_ptr<RecordedRun> recorded =
      RecordedRun::Begin(*library, kProgram, criteria, options, {}, task);
  if (!recorded) {
    TellProblem(library->problem());
    return body;
  }
  table_run_ = recorded->id();
  auto job = std::make_shared<Job>();
  job->recorded = std::move(recorded);
  return Record(std::move(body), std::move(job));
}

RunBody LibraryPart::Record(RunBody body, std::shared_ptr<Job> job) {
  job->part = this;
  // The rows are written off the window's thread, through a connection of their own.
  std::string problem;
  job->writer = Library::Open(library_->path(), &problem);
  if (!job->writer) TellProblem(problem);
  job_ = job;
  return [body = std::move(body), job = std::move(job)](const SearchCriteria& criteria,
                                                        RunControl& control, RunObserver& observer,
                                                        const RunOptions& options) {
    QPointer<LibraryPart> part = job->part;
    RunObserver& recorder =
        job->recorded->Record(std::move(job->writer), observer, [part](const std::string& failure) {
          // Told at once, on the window's thread, while the run goes on.
          if (part)
            QMetaObject::invokeMethod(
                part.data(), [part, failure] { part->TellProblem(failure); }, Qt::QueuedConnection);
        });
    RunResult result = body(criteria, control, recorder, options);
    // (The job outlives the thread: whoever lets it go last joins it.)
    Job* ending = job.get();
    job->finisher = std::thread([ending, result] { ending->recorded->Finish(result); });
    return result;
  };
}

void LibraryPart::WorkerFinished() {
  if (!job_) return;
  const std::shared_ptr<Job> job = std::move(job_);
  job->Join();
  RecordedRun& recorded = *job->recorded;
  finished_run_ = recorded.id();
  // Without a connection of its own the recorder saved nothing: the window writes the end.
  if (library_) recorded.WriteEnd(*library_);
  TellProblem(UnsavedText(recorded.End()));
  const int64_t go_on = std::exchange(go_on_after_, 0);
  if (go_on != 0 && go_on == recorded.id()) GoOn(go_on);
}

bool LibraryPart::MayGoOn(const RunResult& result) const {
  // (The run's last report and its worker's end come in either order.)
  const int64_t run = job_ ? job_->recorded->id() : finished_run_;
  return run != 0 && run == table_run_ && EndState(result, false) == RunState::Failed;
}

void LibraryPart::GoOnAfterRun() {
  if (job_)
    go_on_after_ = job_->recorded->id();
  else if (finished_run_ != 0 && finished_run_ == table_run_)
    GoOn(finished_run_);
}

void LibraryPart::MarkRow(qsizetype row) {
  if (!library_ || table_run_ == 0 || row < 0 || row >= model_.rowCount()) return;
  const QByteArray id = model_.ItemId(row);
  if (id.isEmpty()) return;
  const ResultRow& cells = model_.rows()[static_cast<size_t>(row)].values;
  model_.SetMark(row, library_->Mark(table_run_, id.toStdString(), cells.cell(Column::Price)));
}

void LibraryPart::LayRows(const std::vector<SavedRow>& rows, int64_t run) {
  model_.Clear();
  table_run_ = run;
  for (const SavedRow& saved : rows) {
    model_.AppendRow(saved.row, QByteArray::fromStdString(saved.item_id),
                     QByteArray::fromStdString(saved.shop_page));
    MarkRow(model_.rowCount() - 1);
  }
  // Rows laid back count as not exported: no file of this window holds them yet.
  results_.SetUnexported(!rows.empty());
}

void LibraryPart::OfferResume() {
  if (asks_.run_active()) return;
  Library* library = Open();
  if (!library) return;
  const std::optional<std::vector<LibraryRun>> runs = library->Runs();
  if (!runs) {
    TellProblem(library->problem());
    return;
  }
  // Only the program's newest run: once it was answered (or the program ran again), older
  // runs cut short are left to 历史记录.
  const auto newest = std::find_if(runs->begin(), runs->end(),
                                   [](const LibraryRun& run) { return run.program == kProgram; });
  if (newest == runs->end() || !newest->Interrupted()) return;
  const LibraryRun& run = *newest;
  const QString text = U(kResumeFormat)
                           .arg(run.pages_done + 1)
                           .arg(run.criteria.Pages)
                           .arg(static_cast<qulonglong>(run.rows));
  switch (dialogs_.AskResume(&window_, U(kApplicationTitle), text)) {
    case ResumeChoice::Continue:
      GoOn(run.id);
      break;
    case ResumeChoice::RestoreOnly: {
      const std::optional<std::vector<SavedRow>> rows = library->Rows(run.id);
      if (!rows) {
        TellProblem(library->problem());
        break;
      }
      LayRows(*rows, run.id);
      asks_.show_criteria(run.criteria);
      if (!library->SetState(run.id, RunState::Resumed)) TellProblem(library->problem());
      break;
    }
    case ResumeChoice::Ignore:
      if (!library->SetState(run.id, RunState::Ignored)) TellProblem(library->problem());
      break;
  }
}

void LibraryPart::GoOn(int64_t run) {
  Library* library = Open();
  if (!library || asks_.run_active()) return;
  RecordedRun::Taken taken = RecordedRun::TakeUp(*library, run, kProgram);
  if (taken.status != TakeUp::Taken) {
    const std::string text = TakeUpText(taken.status, run, taken.problem);
    if (taken.status == TakeUp::Failed)
      TellProblem(text);
    else
      dialogs_.Inform(&window_, U(kApplicationTitle), QString::fromStdString(text));
    return;
  }
  LayRows(taken.rows, run);
  if (taken.found.pages_done >= taken.found.criteria.Pages) {
    // Every page was done (it was stopped as it ended): nothing is left to collect.
    asks_.show_criteria(taken.found.criteria);
    if (!library->SetState(run, RunState::Resumed)) TellProblem(library->problem());
    return;
  }
  // The rows of the pages done stay; the page it was cut short in is read again.
  auto job = std::make_shared<Job>();
  const RunStart start = taken.run->Start(taken.rows);
  job->recorded = std::move(taken.run);
  asks_.go_on(Record(asks_.continue_body(start), std::move(job)), taken.found.criteria,
              taken.found.options);
}

bool LibraryPart::OpenRun(int64_t run) {
  if (asks_.run_active() || !library_) return false;
  const std::optional<LibraryRun> found = library_->Run(run);
  if (!found) TellProblem(library_->problem());
  if (!found || !asks_.may_drop_rows()) return false;
  const std::optional<std::vector<SavedRow>> rows = library_->Rows(run);
  if (!rows) {
    TellProblem(library_->problem());
    return false;
  }
  LayRows(*rows, run);
  asks_.show_criteria(found->criteria);
  return true;
}

void LibraryPart::ExportRun(int64_t run) {
  if (!library_) return;
  const std::optional<LibraryRun> found = library_->Run(run);
  const std::optional<std::vector<SavedRow>> rows =
      found ? library_->Rows(run) : std::optional<std::vector<SavedRow>>();
  if (!rows) {
    // Never a shorter file: a read cut short exports nothing and says why.
    TellProblem(library_->problem());
    return;
  }
  ResultTable table;
  for (const SavedRow& saved : *rows) table[table.Append()] = saved.row;
  asks_.export_table(table,
                     found->criteria.WithSeller ? SellerColumns::With : SellerColumns::Without,
                     [this, run](const QString& file) { Exported(run, file); });
}

void LibraryPart::Exported(int64_t run, const QString& file) {
  if (run != 0 && library_ &&
      !RecordedRun::MarkExported(*library_, run, file.toUtf8().toStdString()))
    TellProblem(library_->problem());
}

void LibraryPart::ShowHistory() {
  Library* library = Open();
  if (!library) {
    dialogs_.Inform(&window_, U(kApplicationTitle),
                    enabled_ ? U("资料库无法打开。") : U("资料库已关闭，可在“采集选项”中打开。"));
    return;
  }
  HistoryDialog dialog(*library, dialogs_, &window_);
  dialog.SetOpenAllowed(!asks_.run_active());
  connect(&dialog, &HistoryDialog::openRequested, this, [this, &dialog](qint64 run) {
    if (OpenRun(run)) dialog.accept();
  });
  connect(&dialog, &HistoryDialog::exportRequested, this, [this, &dialog](qint64 run) {
    ExportRun(run);
    dialog.Reload();
  });
  connect(&dialog, &HistoryDialog::runDeleted, this, [this](qint64 run) {
    if (run == table_run_) table_run_ = 0;
  });
  dialogs_.ExecDialog(dialog);
}

}  // namespace ovrindle
