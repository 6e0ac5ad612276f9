// The library's tasks: saved, renamed, deleted and read, and a due task's slot taken in one
// write transaction so that two programs checking the schedule at once run it once.

#include "library/library_impl.h"

namespace ovrindle {
namespace {

// TaskFrom reads these columns by position, so a column added or moved here needs the same change
// there. The trailing space lets each caller append its own WHERE or ORDER BY.
constexpr const char* kTaskColumns =
    "SELECT id, name, criteria, options, keep, post_template, export_format, export_encoding, "
    "export_folder, export_name, at, days, created, last_slot, last_run, posters_folder "
    "FROM tasks ";

LibraryTask TaskFrom(const Statement& q) {
  LibraryTask t;
  t.id = q.Int(0);
  t.name = q.Text(1);
  t.criteria = CriteriaFrom(q.Text(2));
  t.options = OptionsFrom(q.Text(3));
  // A stored name that TaskKeepFrom does not know falls back to All, so one odd value does not
  // fail the whole read.
  t.keep = TaskKeepFrom(q.Text(4)).value_or(TaskKeep::All);
  t.post_template = q.Text(5);
  t.export_format = q.Text(6);
  t.export_encoding = q.Text(7);
  t.export_folder = q.Text(8);
  t.export_name = q.Text(9);
  t.at = q.Text(10);
  t.days = static_cast<unsigned>(q.Int(11));
  t.created = q.Text(12);
  t.last_slot = q.Text(13);
  t.last_run = q.Text(14);
  t.posters_folder = q.Text(15);
  return t;
}

std::string NameTaken(const std::string& name) {
  return "已有名为“" + name + "”的任务";
}

// Whether a task other than `id` has the name: SQLITE_ROW, SQLITE_DONE when none has, or
// the read's failure. Asked in the write's transaction, so that the answer holds for it.
constexpr const char* kOtherNamed = "SELECT id FROM tasks WHERE name = ? AND id <> ?";
// Excluding the task's own id lets it be saved under the name it already has. A new task passes id
// 0.
int OtherNamed(Statement& q, const std::string& name, int64_t id) {
  return q.BindText(1, name).Bind(2, id).Step();
}

}  // namespace

// Id 0 inserts, any other id updates that row. last_slot and last_run are in neither statement, so
// saving an edited copy cannot undo a slot TakeDueTask has stored meanwhile.
bool Library::SaveTask(LibraryTask& task) {
  Impl& s = *impl_;
  if (task.created.empty()) task.created = TaskClockNow();
  int64_t id = task.id;
  bool taken = false;
  const bool ok = s.Write([&] {
    Statement other(s, kOtherNamed);
    // Any answer but SQLITE_DONE ends the write before the task's row is touched; `taken` lets the
    // code below tell a name clash from a failed read.
    if (int rc = OtherNamed(other, task.name, task.id); rc != SQLITE_DONE) {
      taken = rc == SQLITE_ROW;
      return taken ? SQLITE_CONSTRAINT : rc;
    }
    // Both statements share one numbering so that one set of binds serves them: ?13, the id,
    // appears in the UPDATE alone, which is why the INSERT skips from ?12 to ?14.
    Statement q(s, task.id == 0
                       ? "INSERT INTO tasks(name, criteria, options, keep, post_template, "
                         "export_format, export_encoding, export_folder, export_name, at, days, "
                         "created, posters_folder) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?14)"
                       : "UPDATE tasks SET name = ?1, criteria = ?2, options = ?3, keep = ?4, "
                         "post_template = ?5, export_format = ?6, export_encoding = ?7, "
                         "export_folder = ?8, export_name = ?9, at = ?10, days = ?11, "
                         "created = ?12, posters_folder = ?14 WHERE id = ?13");
    q.BindText(1, task.name).Bind(2, CriteriaText(task.criteria));
    q.BindText(3, OptionsText(task.options)).BindText(4, TaskKeepName(task.keep));
    q.BindText(5, task.post_template).BindText(6, task.export_format);
    q.BindText(7, task.export_encoding).BindText(8, task.export_folder);
    q.BindText(9, task.export_name).BindText(10, task.at);
    q.Bind(11, static_cast<int64_t>(task.days)).BindText(12, task.created);
    q.BindText(14, task.posters_folder);
    if (task.id != 0) q.Bind(13, task.id);
    const int rc = q.Step();
    // Held in a local until Write succeeds, so a failed insert leaves task.id at 0 and a later
    // save inserts again.
    if (task.id == 0) id = sqlite3_last_insert_rowid(s.db);
    return rc;
  });
  if (!ok) {
    // Set after Write has returned, so that the name clash is the text left in `problem`.
    if (taken) s.problem = NameTaken(task.name);
    return false;
  }
  task.id = id;
  return true;
}

bool Library::RenameTask(int64_t id, const std::string& name) {
  Impl& s = *impl_;
  bool taken = false;
  const bool ok = s.Write([&] {
    Statement other(s, kOtherNamed);
    if (int rc = OtherNamed(other, name, id); rc != SQLITE_DONE) {
      taken = rc == SQLITE_ROW;
      return taken ? SQLITE_CONSTRAINT : rc;
    }
    Statement q(s, "UPDATE tasks SET name = ? WHERE id = ?");
    return q.BindText(1, name).Bind(2, id).Step();
  });
  if (!ok && taken) s.problem = NameTaken(name);
  return ok;
}

// Deleting an id that has no row still steps to SQLITE_DONE. Runs are left as they are.
bool Library::DeleteTask(int64_t id) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement q(s, "DELETE FROM tasks WHERE id = ?");
    return q.Bind(1, id).Step();
  });
}

// nullopt means the read failed; an empty list means there are no tasks.
std::optional<std::vector<LibraryTask>> Library::Tasks() {
  std::vector<LibraryTask> tasks;
  Statement q(*impl_, std::string(kTaskColumns) + "ORDER BY name");
  if (!impl_->Each(q, [&tasks](const Statement& r) { tasks.push_back(TaskFrom(r)); }))
    return std::nullopt;
  return tasks;
}

// Names are UNIQUE, so at most one row comes back. nullopt stands for a failed read as well as for
// no such task.
std::optional<LibraryTask> Library::Task(const std::string& name) {
  std::optional<LibraryTask> found;
  Statement q(*impl_, std::string(kTaskColumns) + "WHERE name = ?");
  q.BindText(1, name);
  if (!impl_->Each(q, [&found](const Statement& r) { found = TaskFrom(r); })) return std::nullopt;
  return found;
}

// Takes at most one task a call, the first due by name; tasks with an empty `at` are passed over.
std::optional<LibraryTask> Library::TakeDueTask(const std::string& now) {
  Impl& s = *impl_;
  std::optional<LibraryTask> due;
  // Found and taken under one write lock: a second program asking at once waits for this
  // transaction and then finds the slot taken.
  const bool ok = s.Write([&] {
    Statement q(s, std::string(kTaskColumns) + "WHERE at <> '' ORDER BY name");
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
      LibraryTask task = TaskFrom(q);
      if (!DueSlot(task, now).empty()) {
        due = std::move(task);
        break;
      }
    }
    // Leaving the loop by `break` keeps rc at SQLITE_ROW, so both ROW (one found) and DONE (none
    // due) go on.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (!due) return SQLITE_DONE;
    due->last_slot = DueSlot(*due, now);
    Statement take(s, "UPDATE tasks SET last_slot = ? WHERE id = ?");
    return take.BindText(1, due->last_slot).Bind(2, due->id).Step();
  });
  // `due` may already be filled when the write fails; it is dropped, since a task whose slot was
  // not stored could be taken again.
  if (!ok) return std::nullopt;
  return due;
}

// Records last_run apart from the slot, which TakeDueTask stored before the run, so a run that
// never gets this far still has its slot taken.
bool Library::SetTaskRan(int64_t id, const std::string& when) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement q(s, "UPDATE tasks SET last_run = ? WHERE id = ?");
    return q.BindText(1, when).Bind(2, id).Step();
  });
}

}  // namespace ovrindle
