// The main window: its layout and geometry, its commands and boxes, the run's start and end.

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

#include "export/export.h"
#include "library/recorded_run.h"
#include "ui/dialogs.h"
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
  asks.library_enabled = [this] { return library_ && library_->Enabled(); };
  asks.history = [this](const std::string& item_id) -> std::optional<ProductHistory> {
    if (!library_) return std::nullopt;
    return library_->History(item_id);
  };
  results_ = new ResultsView(*this, *model_, dialogs_, settings_, std::move(asks));
  CreateLibraryPart();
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
    library_->MarkRow(static_cast<qsizetype>(row.row));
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
  if (QLabel* note = library_ ? library_->Note() : nullptr; note && !note->isHidden()) {
    const int wanted = note->heightForWidth(table.width());
    const int note_height = std::min(wanted > 0 ? wanted : note->sizeHint().height(), 60);
    table.setHeight(table.height() - note_height - kNoteGap);
    note->setGeometry(kTableLeft, table.bottom() + 1 + kNoteGap, table.width(), note_height);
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
  // Rows of a run in the library are not lost: 历史记录 has them.
  const char* question = TableRun() != 0 ? kUnexportedKeptFormat : kUnexportedFormat;
  switch (dialogs_.AskUnsaved(this, U(kApplicationTitle), U(question).arg(model_->rowCount()))) {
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
  StartWorker(library_->Recorded(run_body_, criteria, options_, task), criteria);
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
  library_->WorkerFinished();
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
  return ExportTable(model_->table(), seller, [this, run = TableRun()](const QString& file) {
    // The window's own rows count as exported now.
    results_->SetUnexported(false);
    library_->Exported(run, file);
  });
}

bool MainWindow::ExportTable(const ResultTable& table, SellerColumns seller,
                             std::function<void(const QString&)> exported) {
  return export_->Export(table, seller, std::move(exported));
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
  if (const std::string outcome = OutcomeText(told); !outcome.empty())
    text += u'\n' + QString::fromStdString(outcome);
  // A run cut short by a list page that could not be fetched can go on from that page.
  if (!library_->MayGoOn(result)) {
    dialogs_.Inform(this, U(kApplicationTitle), text);
    return;
  }
  if (dialogs_.InformWithAction(this, U(kApplicationTitle), text, U(kContinueCaption)))
    library_->GoOnAfterRun();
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
  dialog.SetLibraryEnabled(library_->Enabled());
  dialog.SetPosterLayout(LoadPosterLayout(*ProgramSettings()));
  if (!dialogs_.ExecDialog(dialog)) return;
  options_ = dialog.Options();
  const auto stored = ProgramSettings();
  SaveRunOptions(*stored, options_);
  SaveChatTemplate(*stored, dialog.ChatTemplate());
  SavePosterLayout(*stored, dialog.PosterLayout());
  library_->SetEnabled(dialog.LibraryEnabled());
  SaveLibraryEnabled(*stored, library_->Enabled());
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
  CreateTaskMenu();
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

void MainWindow::CreateLibraryPart() {
  LibraryPart::Window asks;
  asks.run_active = [this] { return RunActive(); };
  asks.may_drop_rows = [this] { return MayDropRows(); };
  asks.show_criteria = [this](const SearchCriteria& criteria) {
    criteria_->Show(criteria, CriteriaPanel::Shown::All);
  };
  asks.continue_body = [this](const RunStart& start) -> RunBody {
    return [this, start](const SearchCriteria& criteria, RunControl& control, RunObserver& observer,
                         const RunOptions& options) {
      return collector_.ContinueData(criteria, control, observer, options, start);
    };
  };
  asks.go_on = [this](RunBody body, const SearchCriteria& criteria, const RunOptions& options) {
    criteria_->Show(criteria, CriteriaPanel::Shown::All);
    SaveCriteria(criteria);
    options_ = options;
    run_pid_ = criteria.Pid;
    StartWorker(std::move(body), criteria);
  };
  asks.export_table = [this](const ResultTable& table, SellerColumns seller,
                             std::function<void(const QString&)> exported) {
    return ExportTable(table, seller, std::move(exported));
  };
  asks.lay_out = [this] { LayOut(); };
  library_ = new LibraryPart(*this, *model_, *results_, dialogs_,
                             LoadLibraryEnabled(*ProgramSettings()), std::move(asks));
}

void MainWindow::OfferResume() {
  library_->OfferResume();
}

void MainWindow::ShowHistory() {
  library_->ShowHistory();
}

}  // namespace ovrindle
