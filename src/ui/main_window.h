#pragma once
// The main window, the program's one window: the search inputs (CriteriaPanel) and the four
// command buttons down the left, the result table (ResultsView) on the right. It owns the
// collection components for its whole life, starts its runs through a RunController, and
// exports the collected rows through an ExportCommand.

#include <QWidget>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "collect/criteria.h"
#include "collect/run.h"
#include "collect/run_options.h"
#include "export/export.h"
#include "library/library.h"
#include "text/identity.h"
#include "text/messages.h"
#include "text/settings.h"
#include "ui/criteria_panel.h"
#include "ui/export_command.h"
#include "ui/library_part.h"
#include "ui/result_model.h"
#include "ui/results_view.h"
#include "ui/run_controller.h"
#include "ui/run_progress.h"

class QAction;
class QKeyEvent;
class QMoveEvent;
class QResizeEvent;
class QSettings;
class QLabel;
class QPushButton;
class QTimer;

namespace ovrindle {

class Dialogs;
class ResultTableModel;
class SkinData;

// The texts of the boxes and captions the window shows (UTF-8).
// The window's caption while a run is active; kWindowTitle (text/identity.h) otherwise.
inline constexpr const char* kRunningCaption = "正在采集数据。。。。";
inline constexpr const char* kPidBoxText = "麻烦你输入 PID，OK？";
inline constexpr const char* kPidBoxCaption = "pid 呢";
inline constexpr const char* kStopQuestion = "是否真的要停止操作？？？";
inline constexpr const char* kPauseCaption = "暂停";
inline constexpr const char* kResumeCaption = "恢复";
// Asked before rows that were never exported are emptied or closed away.
inline constexpr const char* kUnexportedFormat =
    "有 %1 条数据尚未导出。\n不保存的话，这 %1 条数据将会丢失。";
// The same question when the rows are a run kept in the product library.
inline constexpr const char* kUnexportedKeptFormat =
    "有 %1 条数据尚未导出。\n不保存的话，这 %1 条数据仍可在“历史记录”中找回。";
// Asked at the program's start when the last run was cut short (killed, or stopped by the
// user): the page it stopped at, of the pages asked for, and the rows saved.
inline constexpr const char* kResumeFormat =
    "上次采集在第 %1/%2 页中断，已保存 %3 条。恢复这些数据并继续？";

inline constexpr int kClientWidth = 898;
inline constexpr int kClientHeight = 521;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // `dialogs` shows the window's boxes and runs its save dialog; it outlives the window.
  MainWindow(Settings settings, Dialogs& dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Inputs, Start and Export take `enabled`; Pause and Stop take the opposite.
  void SetInputsEnabled(bool enabled);

  // A run is active from Start until its worker has made its closing steps.
  bool RunActive() const { return run_->Active(); }
  const RunControl& Control() const { return run_->Control(); }
  // The rows as collected (what the exports write); the results view shows them through a
  // sorting view of its own.
  ResultTableModel& Model() const { return *model_; }
  // The options the next run gets (采集选项).
  const RunOptions& Options() const { return options_; }
  // What a run does; Collector::CollectData unless replaced (tests and benchmarks).
  void SetRunBody(RunBody body);

  // The handlers the window's events are bound to.
  void Prepare();
  void StartClicked();   // Start
  void PauseClicked();   // Pause / Resume
  void StopClicked();    // Stop
  void ExportClicked();  // Export
  void SellerBoxClicked();

  void EditRunOptions();  // 采集选项… (Ctrl+,)
  // 重新获取失败的链接: the failed lookups of the selected rows, tried again by a worker
  // of their own; the rows keep their places.
  void RetryFailedLookups();
  // 历史记录 (Ctrl+H): the runs in the product library.
  void ShowHistory();
  // At the program's start: offers to take up the last run that was cut short.
  void OfferResume();
  // The window's connection to the product library: null when the library is turned off
  // or cannot be used (then the window tells why, once).
  Library* OpenLibrary() { return library_->Open(); }
  // The library's run whose rows the table holds; 0 when none.
  int64_t TableRun() const { return library_->TableRun(); }

  // 任务 (task_commands.cpp): the tasks kept in the library, run from the window.
  void SaveAsTask();   // 保存为任务…: the criteria and 采集选项 as a new task
  void ManageTasks();  // 管理任务…: run one, edit, rename, delete
  void RunAllTasks();  // 全部运行: every task, one after another
  void RunTask(const LibraryTask& task);
  // The tasks whose time has come, one after another, as --run-due runs them; not while a
  // run is active (the user's own or a task's) nor while the table holds rows not exported.
  void RunDueTasks();
  // The task the active run is for, if any.
  const std::optional<LibraryTask>& ActiveTask() const { return task_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void Place();
  void CreateWorkbench();
  // The table (with the filter box above it, and the library's note under it) fills the room
  // right of the inputs.
  void LayOut();
  // The criteria, the window's size and the table's columns of the last program run.
  void RestoreState();
  void SaveWindowState();
  void SaveCriteria(const SearchCriteria& criteria);
  // Runs the export command; true when a file was written.
  bool ExportRows();
  // Exports `table` through the save dialog; `exported` hears the file written.
  bool ExportTable(const ResultTable& table, SellerColumns seller,
                   std::function<void(const QString&)> exported);
  void CreateLibraryPart();
  void ConnectRunReports();
  void SetTabOrder();

  void StartRun(const SearchCriteria& criteria, const std::string& task = {});
  void StartWorker(RunBody body, const SearchCriteria& criteria,
                   RunController::Kind kind = RunController::Kind::Collection);
  // The run's last event: the window is ready for the next, and tells how it went.
  void RunFinished(const RunResult& result);
  // The worker's thread has ended: what the library's recorder left is taken up.
  void WorkerFinished();
  // True when nothing unexported would be lost, or the user agreed to lose it.
  bool MayDropRows();
  void ShowNoData(const std::string& failure);
  // The total, and underneath what was not clean in the run.
  void ShowCollected(const RunResult& result);

  void PageStarted(int page, int pages);
  void UpdateProgress();
  void EndProgress();

  // Tasks: the task run's start and end, and the next of a queue.
  void CreateTaskMenu();
  void StartTask(const LibraryTask& task);
  void FinishTask();
  void NextTask();
  // One box for the tasks run since the last: what each collected and where it went.
  void TellTasksDone();
  void EditTask(const LibraryTask& task);
  void RenameTask(const LibraryTask& task);
  void DeleteTask(const LibraryTask& task);

  Dialogs& dialogs_;
  const Settings settings_;
  Collector collector_;
  RunBody run_body_;
  RunOptions options_;
  RunController* run_ = nullptr;
  ResultTableModel* model_ = nullptr;
  bool closing_ = false;
  bool placed_ = false;
  QSize placed_frame_;  // the frame's size around the window when it was last placed
  // The PID of the last run, which the links it looked up carry.
  std::string run_pid_;
  RunProgress progress_;
  ProgressOverlay* overlay_ = nullptr;
  QTimer* progress_timer_ = nullptr;
  QAction* options_action_ = nullptr;
  QAction* history_action_ = nullptr;

  LibraryPart* library_ = nullptr;

  std::optional<LibraryTask> task_;     // the task of the active run
  std::string task_day_;                // its day, "YYYY-MM-DD", for the export's name
  RunResult task_result_;               // how its run went
  bool task_reported_ = false;          // its run's last report has come
  bool task_worker_done_ = false;       // its worker has ended
  std::deque<LibraryTask> task_queue_;  // 全部运行: the tasks still to run
  bool running_due_ = false;            // the queue is the due tasks
  QStringList tasks_done_;              // a line for each task run since the last box
  bool task_posters_ = false;           // a task's posters are being drawn
  QTimer* due_timer_ = nullptr;

  CriteriaPanel* criteria_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* pause_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  ResultsView* results_ = nullptr;
  ExportCommand* export_ = nullptr;
  SkinData* skin_ = nullptr;
};

}  // namespace ovrindle
