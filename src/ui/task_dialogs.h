#pragma once
// The 任务 dialogs: one task's fields (name, schedule, what it keeps, the export's folder and
// name, the posters folder) for 保存为任务 and 编辑; and the list of tasks with 运行, 编辑…,
// 重命名…, 删除 and 全部运行, which tells the window what the user chose.

#include <QDialog>
#include <functional>
#include <vector>

#include "library/task.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace ovrindle {

class TaskEditDialog : public QDialog {
 public:
  explicit TaskEditDialog(const LibraryTask& task, QWidget* parent = nullptr);
  // The task with the dialog's fields; false (and `why` says it) when a field is not usable.
  bool Read(LibraryTask& task, QString* why) const;

 private:
  QLineEdit* name_;
  QLineEdit* at_;
  std::vector<QCheckBox*> days_;
  QComboBox* keep_;
  QComboBox* format_;
  QLineEdit* folder_;
  QLineEdit* file_;
  QLineEdit* posters_;
};

// What the list's buttons do, the window's handlers.
struct TaskListActions {
  std::function<void(const LibraryTask&)> run, edit, rename, remove;
  std::function<void()> run_all;
  std::function<std::vector<LibraryTask>()> tasks;  // the list afresh
};

class TasksDialog : public QDialog {
 public:
  TasksDialog(TaskListActions actions, QWidget* parent = nullptr);
  void Refill();

 private:
  const LibraryTask* Chosen() const;

  TaskListActions actions_;
  std::vector<LibraryTask> tasks_;
  QTreeWidget* list_;
};

}  // namespace ovrindle
