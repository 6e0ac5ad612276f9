// The 任务 dialogs (see task_dialogs.h).

#include "ui/task_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// The order here is the order of the 保留 box. The constructor fills the box from this array and
// Read turns the chosen index back through it, so index 2 is TaskKeep::Cheaper both ways.
constexpr TaskKeep kKeeps[] = {TaskKeep::All, TaskKeep::New, TaskKeep::Cheaper,
                               TaskKeep::NewOrCheaper};
// These texts are both what the box shows and what is stored in export_format, which the window
// compares as plain strings when it picks the export's format.
constexpr const char* kFormats[] = {"csv", "xml", "json", "xlsx"};
// Monday first: a caption's index is also its bit in LibraryTask::days.
constexpr const char* kDayCaptions[] = {"一", "二", "三", "四", "五", "六", "日"};

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Fills the fields from the task but leaves it untouched; the caller reads them back with Read
// once the dialog has been accepted.
TaskEditDialog::TaskEditDialog(const LibraryTask& task, QWidget* parent)
    : QDialog(parent),
      name_(new QLineEdit(Text(task.name), this)),
      at_(new QLineEdit(Text(task.at), this)),
      keep_(new QComboBox(this)),
      format_(new QComboBox(this)),
      folder_(new QLineEdit(Text(task.export_folder), this)),
      file_(new QLineEdit(Text(task.export_name), this)),
      posters_(new QLineEdit(Text(task.posters_folder), this)) {
  setObjectName(QStringLiteral("taskEditDialog"));
  setWindowTitle(U("任务"));
  name_->setObjectName(QStringLiteral("taskName"));
  at_->setObjectName(QStringLiteral("taskAt"));
  at_->setPlaceholderText(U("HH:MM，空着为手动运行"));
  keep_->setObjectName(QStringLiteral("taskKeep"));
  format_->setObjectName(QStringLiteral("taskFormat"));
  folder_->setObjectName(QStringLiteral("taskFolder"));
  file_->setObjectName(QStringLiteral("taskFile"));
  file_->setToolTip(U("{日期} 代表运行的日期，例如 手机-{日期}.xlsx"));
  posters_->setObjectName(QStringLiteral("taskPosters"));
  posters_->setPlaceholderText(U("空着为不生成海报"));
  posters_->setToolTip(U("保留的每个商品一张海报，放到这个文件夹；{日期} 代表运行的日期"));
  for (TaskKeep keep : kKeeps) {
    keep_->addItem(U(TaskKeepText(keep)));
    // The entry just added is the last one, hence count() - 1. If nothing matches, the box stays
    // on its first entry, so a task with an unknown export format would show csv and be saved as
    // csv.
    if (keep == task.keep) keep_->setCurrentIndex(keep_->count() - 1);
  }
  for (const char* format : kFormats) {
    format_->addItem(QString::fromLatin1(format));
    if (task.export_format == format) format_->setCurrentIndex(format_->count() - 1);
  }
  auto* days = new QHBoxLayout;
  for (int d = 0; d < 7; ++d) {
    auto* box = new QCheckBox(U(kDayCaptions[d]), this);
    box->setObjectName(QStringLiteral("taskDay%1").arg(d + 1));
    // Bit d stands for day d: days = 33 (1 + 32) ticks 一 (bit 0) and 六 (bit 5). The object names
    // count from 1, so these two are taskDay1 and taskDay6.
    box->setChecked((task.days & (1u << d)) != 0);
    days_.push_back(box);
    days->addWidget(box);
  }
  auto* form = new QFormLayout;
  form->addRow(U("名称"), name_);
  form->addRow(U("定时"), at_);
  form->addRow(U("星期"), days);
  form->addRow(U("保留"), keep_);
  form->addRow(U("导出格式"), format_);
  form->addRow(U("导出到文件夹"), folder_);
  form->addRow(U("文件名"), file_);
  form->addRow(U("海报文件夹"), posters_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Makes all its checks before the first write, so a false return leaves the task as it was. Fields
// the dialog does not show, such as the id, criteria and options, keep the caller's values. `why`
// must not be null, since each refusal writes through it.
bool TaskEditDialog::Read(LibraryTask& task, QString* why) const {
  const std::string name = name_->text().trimmed().toStdString();
  const std::string at = at_->text().trimmed().toStdString();
  unsigned days = 0;
  for (size_t d = 0; d < days_.size(); ++d)
    if (days_[d]->isChecked()) days |= 1u << d;
  if (name.empty()) {
    *why = U("任务需要名称");
    return false;
  }
  // An empty time is allowed and means the task is run by hand.
  if (!at.empty() && !IsTimeOfDay(at)) {
    *why = U("定时应为 HH:MM，例如 08:00");
    return false;
  }
  if (!at.empty() && days == 0) {
    *why = U("定时运行需要至少选择一天");
    return false;
  }
  if (file_->text().trimmed().isEmpty()) {
    *why = U("导出需要文件名");
    return false;
  }
  task.name = name;
  task.at = at;
  // Reached with no day ticked only when there is no time either; kEveryDay is stored then instead
  // of an empty set.
  task.days = days == 0 ? kEveryDay : days;
  // currentIndex() is -1 when nothing is selected; the lower bound of 0 keeps the array index
  // valid.
  task.keep = kKeeps[std::max(0, keep_->currentIndex())];
  task.export_format = kFormats[std::max(0, format_->currentIndex())];
  task.export_folder = folder_->text().trimmed().toStdString();
  task.export_name = file_->text().trimmed().toStdString();
  task.posters_folder = posters_->text().trimmed().toStdString();
  return true;
}

TasksDialog::TasksDialog(TaskListActions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)), list_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("tasksDialog"));
  setWindowTitle(U("任务"));
  list_->setObjectName(QStringLiteral("taskList"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({U("名称"), U("定时"), U("保留"), U("导出到"), U("上次运行")});
  auto* row = new QHBoxLayout;
  const auto button = [this, row](const char* caption, const char* name, auto handler) {
    auto* b = new QPushButton(U(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default, so without this Enter could press one of these,
    // 删除 among them.
    b->setAutoDefault(false);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, handler);
  };
  // Builds a click handler for one member of TaskListActions. The inner lambda holds the member
  // pointer by value because it runs long after the constructor has returned.
  const auto with_chosen = [this](auto TaskListActions::*action) {
    return [this, action] {
      if (const LibraryTask* task = Chosen()) {
        // A copy, because Chosen() points into tasks_, which Refill replaces.
        const LibraryTask chosen = *task;
        (actions_.*action)(chosen);
        Refill();
      }
    };
  };
  button("运行", "runTask", [this] {
    if (const LibraryTask* task = Chosen()) {
      const LibraryTask chosen = *task;
      // Closes the list before the run starts. accept() hides the dialog without destroying it, so
      // actions_ can still be called.
      accept();
      actions_.run(chosen);
    }
  });
  button("全部运行", "runAllTasks", [this] {
    accept();
    actions_.run_all();
  });
  button("编辑…", "editTask", with_chosen(&TaskListActions::edit));
  button("重命名…", "renameTask", with_chosen(&TaskListActions::rename));
  button("删除", "deleteTask", with_chosen(&TaskListActions::remove));
  auto* close = new QPushButton(U("关闭"), this);
  close->setObjectName(QStringLiteral("closeTasks"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  row->addStretch();
  row->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(row);
  resize(640, 320);
  Refill();
}

// Fetches the tasks anew and rebuilds the rows in the same order. Chosen relies on row i being
// tasks_[i], so the list must not be sorted on its own.
void TasksDialog::Refill() {
  tasks_ = actions_.tasks();
  list_->clear();
  for (const LibraryTask& task : tasks_) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, Text(task.name));
    item->setText(1, Text(ScheduleText(task)));
    item->setText(2, U(TaskKeepText(task.keep)));
    // The placeholder itself is passed as the day, so the column shows the file name's pattern and
    // not one date's file.
    item->setText(3, Text(TaskExportPath(task, "{日期}")));
    item->setText(4, task.last_run.empty() ? U("从未") : Text(task.last_run));
  }
  // Gives the buttons a task to act on at once; after an edit, rename or delete the selection
  // therefore returns to the first row.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

// Null when no row is current (the index is then -1), which makes the buttons do nothing. The
// pointer holds only until the next Refill.
const LibraryTask* TasksDialog::Chosen() const {
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  return row >= 0 && row < static_cast<int>(tasks_.size()) ? &tasks_[size_t(row)] : nullptr;
}

}  // namespace ovrindle
