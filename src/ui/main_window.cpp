#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "export/export.h"
#include "library/recorder.h"
#include "ui/dialogs.h"
#include "ui/library_views.h"
#include "ui/result_model.h"
#include "ui/run_observer.h"
#include "ui/run_options_dialog.h"
#include "ui/skin.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// The window's size and the table's columns of the last program run.
const QString kWindowSizeKey = QStringLiteral("window/size");
const QString kWindowMaximizedKey = QStringLiteral("window/maximized");
const QString kColumnWidthsKey = QStringLiteral("window/columnWidths");

// The gap between the table and the library's note under it.
constexpr int kNoteGap = 4;

}  // namespace

MainWindow::MainWindow(Settings settings, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      settings_(settings),
      collector_(std::move(settings)) {
  run_body_ = [this](const SearchCriteria& criteria, RunControl& control, RunObserver& observer,
                     const RunOptions& options) {
    return collector_.CollectData(criteria, control, observer, options);
  };
  options_ = LoadRunOptions(*ProgramSettings());
  library_enabled_ = LoadLibraryEnabled(*ProgramSettings());
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(U(kWindowTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  // The first size is the smallest; the window grows from there.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  skin_ = new SkinData(this);

  CreateControls();
  CreateWorkbench();
  export_ = new ExportCommand(*this, dialogs_);
  ConnectRunReports();
  SetTabOrder();
  RestoreState();
  Prepare();
}

MainWindow::~MainWindow() {
  // The table's part goes first, while the window and the other parts are whole: it lets go
  // of the table's events and signals (the table's scroll bar may still change its range as
  // the table goes).
  delete results_;
  results_ = nullptr;
  run_->Abort();
}

void MainWindow::CreateControls() {
  criteria_ = new CriteriaPanel(*this, dialogs_);
  connect(criteria_, &CriteriaPanel::sellerBoxChanged, this, &MainWindow::SellerBoxClicked);

  start_button_ = new QPushButton(U("开始"), this);
  pause_button_ = new QPushButton(U(kPauseCaption), this);
  stop_button_ = new QPushButton(U("停止"), this);
  export_button_ = new QPushButton(U("导出"), this);
  // Enter presses Start (the window's default button), or the button that has the focus.
  // (Start is the default without being "auto default": outside a dialog an auto-default
  // button loses its default state when it loses the focus.)
  start_button_->setAutoDefault(false);
  start_button_->setDefault(true);
  for (QPushButton* button : {pause_button_, stop_button_, export_button_})
    button->setAutoDefault(true);

  model_ = new ResultTableModel(this);
  ResultsView::Window asks;
  asks.run_active = [this] { return RunActive(); };
  asks.progress_shown = [this] { return overlay_ && overlay_->IsShown(); };
  asks.library_enabled = [this] { return library_enabled_; };
  asks.history = [this](const std::string& item_id) -> std::optional<ProductHistory> {
    if (!library_) return std::nullopt;
    return library_->History(item_id);
  };
  results_ = new ResultsView(*this, *model_, dialogs_, settings_, std::move(asks));
  connect(results_, &ResultsView::retryRequested, this, &MainWindow::RetryFailedLookups);
  connect(results_, &ResultsView::rowsArrived, this, &MainWindow::UpdateProgress);
  connect(results_, &ResultsView::filterBoxToggled, this, &MainWindow::LayOut);

  struct Place {
    QWidget* widget;
    const char* name;
    int left, top, width, height;
  };
  const Place places[] = {
      {start_button_, "startButton", 11, 315, 217, 46},
      {pause_button_, "pauseButton", 11, 366, 217, 46},
      {stop_button_, "stopButton", 11, 417, 217, 46},
      {export_button_, "exportButton", 10, 468, 217, 46},
  };
  for (const Place& place : places) {
    place.widget->setObjectName(U(place.name));
    place.widget->setMinimumSize(0, 0);
    place.widget->setGeometry(place.left, place.top, place.width, place.height);
  }

  connect(start_button_, &QPushButton::clicked, this, &MainWindow::StartClicked);
  connect(pause_button_, &QPushButton::clicked, this, &MainWindow::PauseClicked);
  connect(stop_button_, &QPushButton::clicked, this, &MainWindow::StopClicked);
  connect(export_button_, &QPushButton::clicked, this, &MainWindow::ExportClicked);
}

void MainWindow::ConnectRunReports() {
  // The run's reports, applied on this thread in the order they were made.
  run_ = new RunController(this);
  connect(&run_->Reports(), &QtRunObserver::rowStarted, this, [this](const StartedRow& row) {
    model_->AppendRow({}, QByteArray::fromStdString(row.item_id),
                      QByteArray::fromStdString(row.shop_page));
  });
  connect(&run_->Reports(), &QtRunObserver::rowCompleted, this, [this](const CompletedRow& row) {
    model_->CompleteRow(static_cast<qsizetype>(row.row), row.values, row.failed);
    // The library tells whether its product is new.
    MarkRow(static_cast<qsizetype>(row.row));
  });
  connect(&run_->Reports(), &QtRunObserver::rowRetried, model_, &ResultTableModel::ApplyRetry);
  connect(&run_->Reports(), &QtRunObserver::pageStarted, this, &MainWindow::PageStarted);
  connect(&run_->Reports(), &QtRunObserver::finished, this, &MainWindow::RunFinished);
  connect(run_, &RunController::workerFinished, this, &MainWindow::WorkerFinished);

  overlay_ = new ProgressOverlay(results_->Table());
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(1000);
  connect(progress_timer_, &QTimer::timeout, this, &MainWindow::UpdateProgress);
}

void MainWindow::SetTabOrder() {
  // (The filter box, while shown, comes between Export and the table.)
  QList<QWidget*> order = criteria_->Inputs();
  order << start_button_ << pause_button_ << stop_button_ << export_button_ << results_->FilterBox()
        << results_->Table();
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::SetInputsEnabled(bool enabled) {
  // (Also the table's commands that change the rows.)
  criteria_->SetEnabled(enabled);
  start_button_->setEnabled(enabled);
  export_button_->setEnabled(enabled);
  // Rows go and come back only between runs: a run fills its rows by their places.
  results_->SetRowsEditable(enabled);
  pause_button_->setEnabled(!enabled);
  stop_button_->setEnabled(!enabled);
}

void MainWindow::Prepare() {
  Place();
  SetInputsEnabled(true);
}

void MainWindow::Place() {
  // Centred on the screen, 10 pixels above the centre; the sizes are the outer ones.
  if (isMaximized() || isFullScreen()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    placed_frame_ = outer - size();
    move(area.left() + (area.width() - outer.width()) / 2,
         area.top() + (area.height() - outer.height()) / 2 - 10);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) results_->HidePictureTip();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A window manager frames the window only after it is shown, and the frame then moves
  // it: once the frame's size is known, the window is placed again by its outer size. A
  // move or a resize by the user keeps the frame's size and is left alone.
  if (placed_ && frameGeometry().size() - size() != placed_frame_) Place();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void MainWindow::LayOut() {
  if (!results_) return;
  const int extra_width = std::max(0, width() - kClientWidth);
  const int extra_height = std::max(0, height() - kClientHeight);
  QRect table(kTableLeft, kTableTop, kTableWidth + extra_width, kTableHeight + extra_height);
  if (library_note_ && !library_note_->isHidden()) {
    const int note = library_note_->heightForWidth(table.width());
    const int note_height = std::min(note > 0 ? note : library_note_->sizeHint().height(), 60);
    table.setHeight(table.height() - note_height - kNoteGap);
    library_note_->setGeometry(kTableLeft, table.bottom() + 1 + kNoteGap, table.width(),
                               note_height);
  }
  results_->PlaceIn(table);
}

void MainWindow::RestoreState() {
  const auto stored = ProgramSettings();
  criteria_->Restore(*stored);

  // The window's size, and the columns as they were at the first size.
  const QSize size = stored->value(kWindowSizeKey).toSize();
  if (size.isValid() && size.width() <= 20000 && size.height() <= 20000)
    resize(size.expandedTo(minimumSize()));
  LayOut();
  results_->RestoreColumnWidths(stored->value(kColumnWidthsKey).toList());
  if (stored->value(kWindowMaximizedKey).toBool()) setWindowState(Qt::WindowMaximized);
}

void MainWindow::SaveWindowState() {
  const auto stored = ProgramSettings();
  stored->setValue(kWindowMaximizedKey, isMaximized());
  const QSize normal = isMaximized() || isFullScreen() ? normalGeometry().size() : size();
  if (normal.isValid()) stored->setValue(kWindowSizeKey, normal);
  // The columns as at the first size.
  stored->setValue(kColumnWidthsKey, results_->ColumnWidths());
  stored->sync();
}

void MainWindow::SaveCriteria(const SearchCriteria& criteria) {
  const auto stored = ProgramSettings();
  criteria_->Save(*stored, criteria);
  stored->sync();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The frame's size becomes known once the window exists on the screen: place it again
  // by its outer size.
  if (!placed_ && !event->spontaneous()) {
    placed_ = true;
    Place();
  }
}

void MainWindow::StartClicked() {
  if (criteria_->PidMissing()) {
    dialogs_.Inform(this, U(kPidBoxCaption), U(kPidBoxText));
    criteria_->FocusPid();
    return;
  }
  if (RunActive() || !MayDropRows()) return;
  const SearchCriteria criteria = NormalizeCriteria(criteria_->Read());
  criteria_->Show(criteria, CriteriaPanel::Shown::Cleaned);
  SaveCriteria(criteria);
  StartRun(criteria);
}

bool MainWindow::MayDropRows() {
  if (!results_->Unexported() || model_->rowCount() == 0) return true;
  switch (dialogs_.AskUnsaved(this, U(kApplicationTitle),
                              U(kUnexportedFormat).arg(model_->rowCount()))) {
    case UnsavedChoice::Export:
      // Goes on only once the rows are in a file.
      return !RunActive() && ExportRows();
    case UnsavedChoice::Discard:
      return true;
    case UnsavedChoice::Cancel:
      break;
  }
  return false;
}

void MainWindow::SetRunBody(RunBody body) {
  run_body_ = std::move(body);
}

void MainWindow::StartRun(const SearchCriteria& criteria, const std::string& task) {
  if (RunActive()) return;
  model_->Clear();
  run_pid_ = criteria.Pid;
  RunBody body = run_body_;
  table_run_ = 0;
  // Recorded in the library when it is on and can be used; otherwise the run goes on all
  // the same.
  if (Library* library = OpenLibrary()) {
    const int64_t run = library->BeginRun("ovrindle", criteria, options_, {}, task);
    if (run == 0) {
      TellLibraryProblem(library->problem());
    } else {
      table_run_ = run;
      body = Recorded(std::move(body), NewJob(run, 0));
    }
  }
  StartWorker(std::move(body), criteria);
}

void MainWindow::StartWorker(RunBody body, const SearchCriteria& criteria,
                             RunController::Kind kind) {
  if (RunActive()) return;
  results_->FollowNewRows();
  SetInputsEnabled(false);
  setWindowTitle(U(kRunningCaption));
  pause_button_->setText(U(kPauseCaption));
  progress_.Start(RunProgress::Now());
  progress_.SetLabel(task_ ? U("任务“%1”：").arg(QString::fromStdString(task_->name)) : QString());
  progress_.PageStarted(1, criteria.Pages, 0);
  overlay_->Show(progress_);
  progress_timer_->start();
  run_->Start(std::move(body), criteria, options_, kind);
}

void MainWindow::WorkerFinished() {
  if (job_) {
    const std::shared_ptr<LibraryJob> job = std::move(job_);
    FinishJob(*job);
  }
  // A task's export is written once its rows are all in the table (the run's last report)
  // and in the library (the worker's end), whichever comes last.
  task_worker_done_ = true;
  if (task_ && task_reported_) FinishTask();
}

void MainWindow::RunFinished(const RunResult& result) {
  EndProgress();
  results_->RunEnded();
  setWindowTitle(U(kWindowTitle));
  SetInputsEnabled(true);
  // Once the window is closing, the end of the aborted run is no news to anyone; lookups
  // tried again end without a box.
  if (closing_ || run_->RunKind() != RunController::Kind::Collection) return;
  if (task_) {
    task_result_ = result;
    task_reported_ = true;
    if (task_worker_done_) FinishTask();
    return;
  }
  if (result.outcome == RunOutcome::Collected)
    ShowCollected(result);
  else if (result.first_page_empty)
    ShowNoData(result.failure);
}

void MainWindow::PauseClicked() {
  if (!run_->Control().Paused()) {
    run_->Pause();
    progress_.Pause(RunProgress::Now());
    pause_button_->setText(U(kResumeCaption));
  } else {
    run_->Resume();
    progress_.Resume(RunProgress::Now());
    pause_button_->setText(U(kPauseCaption));
  }
  UpdateProgress();
}

void MainWindow::StopClicked() {
  if (!dialogs_.Confirm(this, windowTitle(), U(kStopQuestion))) return;
  pause_button_->setText(U(kPauseCaption));
  run_->RequestStop();
  progress_.Resume(RunProgress::Now());  // a stop releases a pause
  // The run may still be waiting on a server: say at once that it is stopping.
  if (RunActive()) {
    progress_.SetStopping();
    UpdateProgress();
  }
}

void MainWindow::ExportClicked() {
  ExportRows();
}

bool MainWindow::ExportRows() {
  const SellerColumns seller =
      criteria_->WithSeller() ? SellerColumns::With : SellerColumns::Without;
  return ExportTable(model_->table(), seller, table_run_, true);
}

bool MainWindow::ExportTable(const ResultTable& table, SellerColumns seller, int64_t run,
                             bool window_rows) {
  return export_->Export(table, seller, [this, run, window_rows](const QString& file) {
    if (window_rows) results_->SetUnexported(false);
    if (run != 0 && library_ && !library_->SetExported(run, file.toStdString()))
      TellLibraryProblem(library_->problem());
  });
}

void MainWindow::SellerBoxClicked() {
  results_->ShowSellerColumns(criteria_->WithSeller());
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // The window's default button: Enter anywhere in the window presses Start.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (start_button_->isEnabled()) start_button_->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!MayDropRows()) {
    event->ignore();
    return;
  }
  // Closing ends the program, and with it a run in progress: the run is stopped, its
  // request in flight aborted, and its thread joined before the window goes.
  closing_ = true;
  results_->HidePictureTip();
  criteria_->HideStatus();
  SaveWindowState();
  run_->Abort();
  event->accept();
}

}  // namespace ovrindle

namespace ovrindle {

void MainWindow::ShowNoData(const std::string& failure) {
  // The box's text stays as it is; why the first page failed goes underneath.
  QString text = U(kNoDataText);
  if (!failure.empty()) text += u'\n' + QString::fromStdString(failure);
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void MainWindow::ShowCollected(const RunResult& result) {
  // The box's text stays as it is; what was not clean goes underneath, a line each. A
  // stop is the user's own doing and needs no word.
  RunResult told = result;
  told.stopped = false;
  QString text = U(TotalText(static_cast<size_t>(model_->rowCount())).c_str());
  for (const std::string& line : OutcomeLines(told)) text += u'\n' + QString::fromStdString(line);
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void MainWindow::RetryFailedLookups() {
  if (RunActive()) return;
  std::vector<LookupRetry> rows;
  for (int row : results_->SelectedRows()) {
    const QString promotion = model_->LookupFailure(row, LookupKind::Promotion);
    const bool seller = !model_->LookupFailure(row, LookupKind::SellerPage).isEmpty() ||
                        !model_->LookupFailure(row, LookupKind::ShopPromotion).isEmpty();
    if (promotion.isEmpty() && !seller) continue;
    LookupRetry retry;
    retry.row = static_cast<size_t>(row);
    retry.item_id = model_->ItemId(row).toStdString();
    retry.shop_page = model_->ShopPage(row).toStdString();
    retry.promotion = !promotion.isEmpty();
    retry.seller = seller;
    rows.push_back(std::move(retry));
    // What fails again is reported again.
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      model_->SetLookupFailure(row, static_cast<LookupKind>(kind), QString());
  }
  if (rows.empty()) return;
  results_->SetUnexported(true);
  SearchCriteria criteria;
  criteria.Pid = run_pid_;
  StartWorker(
      [this, rows = std::move(rows)](const SearchCriteria& c, RunControl& control,
                                     RunObserver& observer, const RunOptions&) {
        return collector_.RetryLookups(rows, c.Pid, control, observer);
      },
      criteria, RunController::Kind::Retry);
}

void MainWindow::EditRunOptions() {
  RunOptionsDialog dialog(options_, this);
  dialog.SetChatTemplate(LoadChatTemplate(*ProgramSettings()));
  dialog.SetLibraryEnabled(library_enabled_);
  if (!dialogs_.ExecDialog(dialog)) return;
  options_ = dialog.Options();
  const auto stored = ProgramSettings();
  SaveRunOptions(*stored, options_);
  SaveChatTemplate(*stored, dialog.ChatTemplate());
  library_enabled_ = dialog.LibraryEnabled();
  SaveLibraryEnabled(*stored, library_enabled_);
  if (!library_enabled_) {
    // Turned off: the window lets go of the file (a run in progress still finishes its
    // record through its own connection).
    library_.reset();
    table_run_ = 0;
  }
}

void MainWindow::CreateWorkbench() {
  // The window's own commands in the table's menu: 历史记录 (Ctrl+H) and 采集选项… (Ctrl+,).
  QMenu* menu = results_->Menu();
  history_action_ = new QAction(U("历史记录…"), this);
  history_action_->setObjectName(QStringLiteral("History"));
  history_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  history_action_->setShortcutContext(Qt::WindowShortcut);
  connect(history_action_, &QAction::triggered, this, &MainWindow::ShowHistory);
  addAction(history_action_);
  menu->addAction(history_action_);
  menu->addSeparator();
  options_action_ = menu->addAction(U("采集选项…"), this, &MainWindow::EditRunOptions);
  options_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  options_action_->setShortcutContext(Qt::WindowShortcut);
  addAction(options_action_);

  // What the library could not do: a line under the table, until the user closes it.
  library_note_ = new QLabel(this);
  library_note_->setObjectName(QStringLiteral("libraryNote"));
  library_note_->setWordWrap(true);
  library_note_->setTextFormat(Qt::RichText);
  library_note_->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8e1; color: #1f2328; border: 1px solid #c9a227; "
                     "padding: 2px 4px; }"));
  library_note_->hide();
  CreateTaskMenu();
  connect(library_note_, &QLabel::linkActivated, this, [this] {
    library_note_->hide();
    LayOut();
  });
}

void MainWindow::PageStarted(int page, int pages) {
  progress_.PageStarted(page, pages, model_->rowCount());
  UpdateProgress();
}

void MainWindow::UpdateProgress() {
  if (!overlay_->IsShown()) return;
  progress_.SetRows(model_->rowCount());
  overlay_->Update(progress_);
}

void MainWindow::EndProgress() {
  progress_timer_->stop();
  overlay_->Hide();
}

}  // namespace ovrindle

namespace ovrindle {

// A run's record in the library: the recorder's own connection and what the worker's side
// leaves for the window once the run has ended.
struct MainWindow::LibraryJob {
  ~LibraryJob() { Join(); }
  void Join() {
    if (finisher.joinable()) finisher.join();
  }

  std::unique_ptr<Library> writer;  // handed to the recorder on the worker's thread
  int64_t run = 0;
  int pages_before = 0;  // pages an earlier part of the run had done
  std::unique_ptr<LibraryRecorder> recorder;
  // Writes the last rows and the run's end once the run's body has returned, so that the
  // worker ends (and the window shows the run's end) as soon as it would without the
  // library. Joined by the window before it reads what follows.
  std::thread finisher;
  bool ended = false;  // the run's end is written
  RunState state = RunState::Finished;
  int pages_done = 0;
  std::string outcome;
  std::string problem;
};

Library* MainWindow::OpenLibrary() {
  if (!library_enabled_) return nullptr;
  if (library_) return library_.get();
  const std::string path = DefaultLibraryPath();
  if (path.empty()) {
    TellLibraryProblem("找不到存放资料库的文件夹");
    return nullptr;
  }
  std::string problem;
  library_ = Library::Open(path, &problem);
  if (!problem.empty()) TellLibraryProblem(problem);
  return library_.get();
}

void MainWindow::TellLibraryProblem(const std::string& problem) {
  const QString text = QString::fromStdString(problem).trimmed();
  // Each problem once: the runs go on without a word more.
  if (text.isEmpty() || told_problems_.contains(text)) return;
  told_problems_ << text;
  library_note_->setText(U("资料库：%1　<a href=\"close\">关闭</a>").arg(text.toHtmlEscaped()));
  library_note_->show();
  LayOut();
}

std::shared_ptr<MainWindow::LibraryJob> MainWindow::NewJob(int64_t run, int pages_before) {
  auto job = std::make_shared<LibraryJob>();
  job->run = run;
  job->pages_before = pages_before;
  job->pages_done = pages_before;
  // The rows are written off the window's thread, through a connection of their own.
  std::string problem;
  job->writer = Library::Open(library_->path(), &problem);
  if (!job->writer) TellLibraryProblem(problem);
  job_ = job;
  return job;
}

RunBody MainWindow::Recorded(RunBody body, std::shared_ptr<LibraryJob> job) {
  return [body = std::move(body), job = std::move(job)](const SearchCriteria& criteria,
                                                        RunControl& control, RunObserver& observer,
                                                        const RunOptions& options) {
    job->recorder = std::make_unique<LibraryRecorder>(std::move(job->writer), job->run, observer,
                                                      job->pages_before);
    RunResult result = body(criteria, control, *job->recorder, options);
    std::string outcome;
    for (const std::string& line : OutcomeLines(result))
      outcome += (outcome.empty() ? "" : "\n") + line;
    job->state = result.stopped ? RunState::Stopped : RunState::Finished;
    job->pages_done = std::max(job->pages_before, result.pages_read);
    job->outcome = outcome;
    // (The job outlives the thread: whoever lets it go last joins it.)
    LibraryJob* ending = job.get();
    job->finisher = std::thread([ending] {
      const std::unique_ptr<Library> writer =
          ending->recorder->Finish(ending->state, ending->pages_done, ending->outcome);
      ending->problem = ending->recorder->problem();
      ending->ended = writer != nullptr && ending->problem.empty();
    });
    return result;
  };
}

void MainWindow::FinishJob(LibraryJob& job) {
  job.Join();
  // Without a connection of its own the recorder saved nothing: the window writes the end.
  if (!job.ended && library_ && job.problem.empty() &&
      !library_->EndRun(job.run, job.state, job.pages_done, job.outcome))
    job.problem = library_->problem();
  if (!job.problem.empty()) TellLibraryProblem("未能全部保存：" + job.problem);
}

void MainWindow::MarkRow(qsizetype row) {
  if (!library_ || table_run_ == 0 || row < 0 || row >= model_->rowCount()) return;
  const QByteArray id = model_->ItemId(row);
  if (id.isEmpty()) return;
  const ResultRow& cells = model_->rows()[static_cast<size_t>(row)].values;
  model_->SetMark(row, library_->Mark(table_run_, id.toStdString(), cells.cell(Column::Price)));
}

void MainWindow::LayRows(const std::vector<SavedRow>& rows, int64_t run) {
  model_->Clear();
  table_run_ = run;
  for (const SavedRow& saved : rows) {
    model_->AppendRow(saved.row, QByteArray::fromStdString(saved.item_id),
                      QByteArray::fromStdString(saved.shop_page));
    MarkRow(model_->rowCount() - 1);
  }
  // Rows laid back count as not exported: no file of this window holds them yet.
  results_->SetUnexported(!rows.empty());
}

void MainWindow::OfferResume() {
  if (RunActive()) return;
  Library* library = OpenLibrary();
  if (!library) return;
  const std::optional<LibraryRun> run = library->LastInterrupted("ovrindle");
  if (!run) {
    TellLibraryProblem(library->problem());
    return;
  }
  const QString text = U(kResumeFormat)
                           .arg(run->pages_done + 1)
                           .arg(run->criteria.Pages)
                           .arg(static_cast<qulonglong>(run->rows));
  switch (dialogs_.AskResume(this, U(kApplicationTitle), text)) {
    case ResumeChoice::Continue:
      ContinueRun(*run);
      break;
    case ResumeChoice::RestoreOnly: {
      const std::optional<std::vector<SavedRow>> rows = library->Rows(run->id);
      if (!rows) {
        TellLibraryProblem(library->problem());
        break;
      }
      LayRows(*rows, run->id);
      criteria_->Show(run->criteria, CriteriaPanel::Shown::All);
      if (!library->SetState(run->id, RunState::Resumed)) TellLibraryProblem(library->problem());
      break;
    }
    case ResumeChoice::Ignore:
      if (!library->SetState(run->id, RunState::Ignored)) TellLibraryProblem(library->problem());
      break;
  }
}

void MainWindow::ContinueRun(const LibraryRun& run) {
  if (run.pages_done >= run.criteria.Pages) {
    // Every page was done (it was stopped as it ended): nothing is left to collect.
    const std::optional<std::vector<SavedRow>> rows = library_->Rows(run.id);
    if (!rows) {
      TellLibraryProblem(library_->problem());
      return;
    }
    LayRows(*rows, run.id);
    criteria_->Show(run.criteria, CriteriaPanel::Shown::All);
    if (!library_->SetState(run.id, RunState::Resumed)) TellLibraryProblem(library_->problem());
    return;
  }
  // The rows of the pages done stay; the page it was cut short in is read again.
  // Found again and taken in one transaction: another window may have taken it since.
  LibraryRun taken;
  const TakeUp took = library_->TakeUpRun(run.id, "ovrindle", &taken);
  if (took != TakeUp::Taken) {
    TellLibraryProblem(took == TakeUp::Failed ? library_->problem()
                                              : std::string("这次采集已由另一个窗口继续"));
    return;
  }
  const std::optional<std::vector<SavedRow>> saved = library_->Rows(run.id);
  if (!saved) {
    TellLibraryProblem(library_->problem());
    return;
  }
  const std::vector<SavedRow>& rows = *saved;
  LayRows(rows, run.id);
  criteria_->Show(run.criteria, CriteriaPanel::Shown::All);
  SaveCriteria(run.criteria);
  options_ = run.options;
  RunStart start;
  start.first_page = taken.pages_done + 1;
  start.first_row = rows.size();
  for (const SavedRow& row : rows) start.seen_ids.push_back(row.item_id);
  run_pid_ = run.criteria.Pid;
  RunBody body = [this, start](const SearchCriteria& criteria, RunControl& control,
                               RunObserver& observer, const RunOptions& options) {
    return collector_.ContinueData(criteria, control, observer, options, start);
  };
  StartWorker(Recorded(std::move(body), NewJob(run.id, taken.pages_done)), run.criteria);
}

bool MainWindow::OpenRun(int64_t run) {
  if (RunActive() || !library_) return false;
  const std::optional<LibraryRun> found = library_->Run(run);
  if (!found) TellLibraryProblem(library_->problem());
  if (!found || !MayDropRows()) return false;
  const std::optional<std::vector<SavedRow>> rows = library_->Rows(run);
  if (!rows) {
    TellLibraryProblem(library_->problem());
    return false;
  }
  LayRows(*rows, run);
  criteria_->Show(found->criteria, CriteriaPanel::Shown::All);
  return true;
}

void MainWindow::ExportRun(int64_t run) {
  if (!library_) return;
  const std::optional<LibraryRun> found = library_->Run(run);
  const std::optional<std::vector<SavedRow>> rows =
      found ? library_->Rows(run) : std::optional<std::vector<SavedRow>>();
  if (!rows) {
    // Never a shorter file: a read cut short exports nothing and says why.
    TellLibraryProblem(library_->problem());
    return;
  }
  ResultTable table;
  for (const SavedRow& saved : *rows) table[table.Append()] = saved.row;
  ExportTable(table, found->criteria.WithSeller ? SellerColumns::With : SellerColumns::Without, run,
              false);
}

void MainWindow::ShowHistory() {
  Library* library = OpenLibrary();
  if (!library) {
    dialogs_.Inform(
        this, U(kApplicationTitle),
        library_enabled_ ? U("资料库无法打开。") : U("资料库已关闭，可在“采集选项”中打开。"));
    return;
  }
  HistoryDialog dialog(*library, dialogs_, this);
  dialog.SetOpenAllowed(!RunActive());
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
