// The window's 任务 commands: the menu in the table's right-click menu, saving the criteria
// and 采集选项 as a task, the task list's run, edit, rename and delete, 全部运行, and the due
// tasks the window runs itself each minute by the command's --run-due rule. A task's run
// is the window's own run with its name in the progress text and in the library, and it
// ends in the task's export, written without a dialog, and its posters, drawn by the table's
// picture job when the task has a posters folder.

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "export/export.h"
#include "export/post.h"
#include "library/keep.h"
#include "library/recorded_run.h"
#include "text/gbk.h"
#include "text/identity.h"
#include "text/messages.h"
#include "ui/dialogs.h"
#include "ui/library_part.h"
#include "ui/main_window.h"
#include "ui/poster_commands.h"
#include "ui/result_model.h"
#include "ui/task_dialogs.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// How often the window looks for due tasks.
constexpr int kDueCheckMs = 60 * 1000;

ExportChoice ChoiceOf(const LibraryTask& task) {
  ExportChoice choice{ExportFormat::Csv,
                      task.export_encoding == "utf-8" ? ExportEncoding::Utf8 : ExportEncoding::Gbk};
  if (task.export_format == "xml") choice.format = ExportFormat::Xml;
  if (task.export_format == "json") choice.format = ExportFormat::Json;
  if (task.export_format == "xlsx") choice.format = ExportFormat::Xlsx;
  return choice;
}

QString Named(const LibraryTask& task) {
  return U("任务“%1”").arg(QString::fromStdString(task.name));
}

}  // namespace

void MainWindow::CreateTaskMenu() {
  QMenu* tasks = results_->Menu()->addMenu(U("任务"));
  tasks->menuAction()->setObjectName(QStringLiteral("Tasks"));
  tasks->setObjectName(QStringLiteral("tasksMenu"));
  tasks->addAction(U("保存为任务…"), this, &MainWindow::SaveAsTask)
      ->setObjectName(QStringLiteral("SaveAsTask"));
  tasks->addAction(U("管理任务…"), this, &MainWindow::ManageTasks)
      ->setObjectName(QStringLiteral("ManageTasks"));
  tasks->addAction(U("全部运行"), this, &MainWindow::RunAllTasks)
      ->setObjectName(QStringLiteral("RunAllTasks"));
  due_timer_ = new QTimer(this);
  due_timer_->setObjectName(QStringLiteral("dueTasksTimer"));
  due_timer_->setInterval(kDueCheckMs);
  connect(due_timer_, &QTimer::timeout, this, &MainWindow::RunDueTasks);
  due_timer_->start();
}

void MainWindow::SaveAsTask() {
  Library* library = OpenLibrary();
  if (!library) return;
  LibraryTask task;
  task.criteria = NormalizeCriteria(criteria_->Read());
  task.options = options_;
  task.export_format = "xlsx";
  task.export_encoding = "gbk";
  task.export_folder = QDir::homePath().toStdString();
  const QString keyword = QString::fromStdString(GbkToUtf8(task.criteria.Keyword));
  task.name = (keyword.isEmpty() ? U("任务") : keyword).toStdString();
  task.export_name = task.name + "-{日期}.xlsx";
  EditTask(task);
}

void MainWindow::EditTask(const LibraryTask& task) {
  Library* library = OpenLibrary();
  if (!library) return;
  TaskEditDialog dialog(task, this);
  if (!dialogs_.ExecDialog(dialog)) return;
  LibraryTask edited = task;
  QString why;
  if (dialog.Read(edited, &why) && library->SaveTask(edited)) return;
  if (why.isEmpty()) why = QString::fromStdString(library->problem());
  dialogs_.Inform(this, U("任务"), why);
}

void MainWindow::RenameTask(const LibraryTask& task) {
  Library* library = OpenLibrary();
  if (!library) return;
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("renameTaskDialog"));
  dialog.setWindowTitle(U("重命名任务"));
  auto* name = new QLineEdit(QString::fromStdString(task.name), &dialog);
  name->setObjectName(QStringLiteral("taskName"));
  auto* ok = new QPushButton(U("确定"), &dialog);
  connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(name);
  layout->addWidget(ok);
  if (!dialogs_.ExecDialog(dialog)) return;
  const std::string new_name = name->text().trimmed().toStdString();
  if (new_name.empty() || new_name == task.name) return;
  if (!library->RenameTask(task.id, new_name))
    dialogs_.Inform(this, U("任务"), QString::fromStdString(library->problem()));
}

void MainWindow::DeleteTask(const LibraryTask& task) {
  Library* library = OpenLibrary();
  if (!library) return;
  QMessageBox box(QMessageBox::NoIcon, U("删除任务"),
                  U("删除%1？\n它的历史记录会保留。").arg(Named(task)), QMessageBox::NoButton,
                  this);
  box.setObjectName(QStringLiteral("deleteTaskBox"));
  QPushButton* remove = box.addButton(U("删除"), QMessageBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("deleteTaskYes"));
  QPushButton* cancel = box.addButton(U(kCancelCaption), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  dialogs_.ExecDialog(box);
  if (box.clickedButton() != remove) return;
  if (!library->DeleteTask(task.id))
    dialogs_.Inform(this, U("任务"), QString::fromStdString(library->problem()));
}

void MainWindow::ManageTasks() {
  Library* library = OpenLibrary();
  if (!library) {
    dialogs_.Inform(
        this, U("任务"),
        library_->Enabled() ? U("资料库无法打开。") : U("资料库已关闭，可在“采集选项”中打开。"));
    return;
  }
  TaskListActions actions;
  actions.tasks = [this] {
    Library* kept = OpenLibrary();
    std::optional<std::vector<LibraryTask>> tasks =
        kept ? kept->Tasks() : std::optional<std::vector<LibraryTask>>();
    return tasks ? std::move(*tasks) : std::vector<LibraryTask>();
  };
  actions.run = [this](const LibraryTask& task) { RunTask(task); };
  actions.run_all = [this] { RunAllTasks(); };
  actions.edit = [this](const LibraryTask& task) { EditTask(task); };
  actions.rename = [this](const LibraryTask& task) { RenameTask(task); };
  actions.remove = [this](const LibraryTask& task) { DeleteTask(task); };
  TasksDialog dialog(std::move(actions), this);
  dialogs_.ExecDialog(dialog);
}

void MainWindow::RunTask(const LibraryTask& task) {
  if (RunActive() || !MayDropRows()) return;
  StartTask(task);
}

void MainWindow::RunAllTasks() {
  Library* library = OpenLibrary();
  if (!library || RunActive() || !MayDropRows()) return;
  std::optional<std::vector<LibraryTask>> tasks = library->Tasks();
  if (!tasks) {
    library_->TellProblem(library->problem());
    return;
  }
  task_queue_.assign(tasks->begin(), tasks->end());
  running_due_ = false;
  NextTask();
}

void MainWindow::RunDueTasks() {
  // Never over the user's run or rows they have not saved, never two at once: the due
  // task waits, its slot untaken, for the next minute.
  if (RunActive() || task_ || task_posters_ || (results_->Unexported() && model_->rowCount() > 0))
    return;
  Library* library = OpenLibrary();
  if (!library) return;
  const std::optional<LibraryTask> due = library->TakeDueTask(TaskClockNow());
  if (!due) {
    if (!library->problem().empty()) library_->TellProblem(library->problem());
    running_due_ = false;
    TellTasksDone();
    return;
  }
  running_due_ = true;
  StartTask(*due);
}

void MainWindow::NextTask() {
  if (running_due_) {
    RunDueTasks();
    return;
  }
  if (task_queue_.empty()) {
    TellTasksDone();
    return;
  }
  const LibraryTask task = task_queue_.front();
  task_queue_.pop_front();
  StartTask(task);
}

void MainWindow::StartTask(const LibraryTask& task) {
  const std::string now = TaskClockNow();
  task_ = task;
  task_day_ = now.substr(0, 10);
  task_result_ = {};
  task_reported_ = task_worker_done_ = false;
  if (Library* library = OpenLibrary(); library && !library->SetTaskRan(task.id, now))
    library_->TellProblem(library->problem());
  // The task's own options for its run; the user's 采集选项 come back after it.
  const RunOptions own = options_;
  options_ = task.options;
  StartRun(NormalizeCriteria(task.criteria), task.name);
  options_ = own;
  if (!RunActive()) task_.reset();
}

void MainWindow::TellTasksDone() {
  if (tasks_done_.isEmpty()) return;
  const QString text = tasks_done_.join(u'\n');
  tasks_done_.clear();
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void MainWindow::FinishTask() {
  const LibraryTask task = std::move(*task_);
  task_.reset();
  const int64_t run = TableRun();
  Library* library = run != 0 ? OpenLibrary() : nullptr;
  const ResultTable table = model_->table();
  // The rows the task keeps, numbered afresh, with their marks for the post, as the
  // command's run of the task keeps them.
  const KeepFilter filter{task.keep == TaskKeep::New || task.keep == TaskKeep::NewOrCheaper,
                          {},
                          task.keep == TaskKeep::Cheaper || task.keep == TaskKeep::NewOrCheaper};
  std::vector<KeptRow> kept;
  if (library) {
    std::vector<std::string> ids;
    for (qsizetype row = 0; row < model_->rowCount(); ++row)
      ids.push_back(model_->ItemId(row).toStdString());
    kept = KeepRows(*library, run, table, ids, filter);
  } else {
    for (size_t row = 0; row < table.size(); ++row)
      kept.push_back({table[row], model_->ItemId(qsizetype(row)).toStdString(), {}});
  }
  const bool no_data = task_result_.outcome == RunOutcome::NoData && model_->rowCount() == 0;
  // What the task's run comes to, for the box at the end of the tasks.
  QString done = Named(task) + U("：");
  if (no_data) done += U(kNoDataText);
  if (!no_data) {
    const std::string path = TaskExportPath(task, task_day_);
    const SellerColumns seller =
        task.criteria.WithSeller ? SellerColumns::With : SellerColumns::Without;
    std::optional<std::string> error = ExportFile(KeptTable(kept), seller, ChoiceOf(task), path);
    if (!error) {
      // The post beside the export.
      std::vector<PostItem> items;
      for (const KeptRow& k : kept)
        items.push_back({k.row, k.mark.previous_price, k.mark.lowest_price});
      error = WritePosts(
          TaskPostPath(path),
          RenderPosts(task.post_template.empty() ? DefaultPostTemplate() : task.post_template,
                      items));
    }
    done += U(TotalText(static_cast<size_t>(model_->rowCount())).c_str());
    if (error) {
      done += U("，导出失败：") + QString::fromStdString(*error);
      // Told under the table and kept with the run, where 历史记录 shows it.
      library_->TellProblem(Named(task).toStdString() + "：导出失败：" + *error);
      if (library) {
        // Its end as written, with the failed export among its outcome lines.
        if (const std::optional<LibraryRun> ended = library->Run(run))
          library->EndRun(run, ended->state, ended->pages_done,
                          ended->outcome + "导出失败：" + *error + "\n", ended->failure);
      }
    } else {
      results_->SetUnexported(false);
      if (run != 0) library_->Exported(run, QString::fromStdString(path));
      done += U("，%1 条导出到 %2")
                  .arg(kept.size())
                  .arg(QDir::toNativeSeparators(QString::fromStdString(path)));
    }
  }
  // A stop is the user's own doing and needs no word.
  RunResult told = task_result_;
  told.stopped = false;
  QString outcome;
  if (const std::string text = OutcomeText(told); !text.empty())
    outcome = u'\n' + QString::fromStdString(text).trimmed();
  const std::string posters = no_data ? "" : TaskPostersPath(task, task_day_);
  if (posters.empty()) {
    tasks_done_ << done + outcome;
    // The next task, once this one's end has been handled.
    QTimer::singleShot(0, this, &MainWindow::NextTask);
    return;
  }
  // The kept rows' posters, off the window's thread; the next task once they are drawn.
  std::vector<PosterJob> jobs;
  for (const KeptRow& k : kept)
    jobs.push_back({{k.row, k.mark.previous_price, k.mark.lowest_price},
                    k.item_id,
                    k.row.cell(Column::Picture)});
  const QString folder = QString::fromStdString(posters);
  task_posters_ = true;
  results_->Posters()->WritePostersInto(
      std::move(jobs), folder, task.options, [this, done, outcome, folder](const QString& count) {
        task_posters_ = false;
        tasks_done_ << done + u'\n' + count + U("，放在 ") + QDir::toNativeSeparators(folder) +
                           outcome;
        QTimer::singleShot(0, this, &MainWindow::NextTask);
      });
}

}  // namespace ovrindle
