// The tasks' modes: --save-task stores the criteria, options, export and posters folder
// given; --tasks lists them; --delete-task deletes one; --task runs one (the options given
// beside it over its own); --run-due runs, one after another, each task whose time has come.

#include <cstdio>
#include <filesystem>

#include "app/collect/common.h"
#include "app/collect/modes.h"

namespace ovrindle {
namespace {

const char* FormatName(ExportFormat format) {
  switch (format) {
    case ExportFormat::Xml:
      return "xml";
    case ExportFormat::Json:
      return "json";
    case ExportFormat::Xlsx:
      return "xlsx";
    case ExportFormat::Csv:
      break;
  }
  return "csv";
}

ExportFormat FormatFrom(const std::string& name) {
  if (name == "xml") return ExportFormat::Xml;
  if (name == "json") return ExportFormat::Json;
  if (name == "xlsx") return ExportFormat::Xlsx;
  return ExportFormat::Csv;
}

std::string Quoted(const std::string& name) {
  return "任务“" + name + "”";
}

// The task of that name; nullopt with the reason told when there is none.
std::optional<LibraryTask> FindTask(Library& library, const std::string& name) {
  std::optional<LibraryTask> task = library.Task(name);
  if (!task) Warn(library.problem().empty() ? "没有名为“" + name + "”的任务" : library.problem());
  return task;
}

// Runs the task with the options given beside it over its own.
int RunOne(Library& library, const LibraryTask& task, const Options& given) {
  const std::string now = TaskClockNow();
  const Options o = TaskRunOptions(task, given, now.substr(0, 10));
  if (!library.SetTaskRan(task.id, now)) Warn(library.problem());
  std::fprintf(stderr, "%s\n", Quoted(task.name).c_str());
  return Collect(o, TaskRunArgs(task, given), nullptr);
}

}  // namespace

Options TaskRunOptions(const LibraryTask& task, const Options& given, const std::string& day) {
  Options o;
  o.criteria = task.criteria;
  o.run = task.options;
  o.export_as = {FormatFrom(task.export_format),
                 task.export_encoding == "utf-8" ? ExportEncoding::Utf8 : ExportEncoding::Gbk};
  o.output = TaskExportPath(task, "{日期}");
  o.settings = given.settings;
  o.keep = task.keep;
  // The task's own posters folder, unless --posters beside --task names another for this run.
  o.posters = TaskPostersPath(task, day);
  for (const auto& [index, value] : given.given) {
    const OptionSpec& entry = CommandOptions()[index];
    if (entry.kind == OptionKind::Setting) entry.handle(value, o);
  }
  o.output = WithDay(o.output, day);
  // The post beside the export, unless --post named another file or the export goes to
  // standard output.
  if (o.post.empty() && !ToStandardOutput(o)) o.post = TaskPostPath(o.output);
  o.post = WithDay(o.post, day);
  if (o.post_template.empty()) o.post_template = task.post_template;
  o.only_new = o.keep == TaskKeep::New || o.keep == TaskKeep::NewOrCheaper;
  o.only_drops = o.keep == TaskKeep::Cheaper || o.keep == TaskKeep::NewOrCheaper;
  o.task = task.name;
  return o;
}

std::vector<std::string> TaskRunArgs(const LibraryTask& task, const Options& given) {
  std::vector<std::string> args = {"--task", task.name};
  for (const auto& [index, value] : given.given) {
    const OptionSpec& entry = CommandOptions()[index];
    if (entry.kind != OptionKind::Setting) continue;
    args.push_back(std::string("--") + entry.name + (entry.takes_value ? "=" + value : ""));
  }
  return args;
}

int SaveTask(const Options& options) {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  LibraryTask task;
  if (std::optional<LibraryTask> old = library->Task(options.task)) {
    task = std::move(*old);  // replaced, keeping its record of runs
  } else if (!library->problem().empty()) {
    Warn(library->problem());
    return kExitUsage;
  }
  task.name = options.task;
  task.criteria = NormalizeCriteria(options.criteria);
  task.options = options.run;
  task.keep = options.keep;
  task.post_template = options.post_template;
  task.export_format = FormatName(options.export_as.format);
  task.export_encoding = options.export_as.encoding == ExportEncoding::Utf8 ? "utf-8" : "gbk";
  // The folder as a whole path: the scheduler runs the command from another folder.
  namespace fs = std::filesystem;
  std::error_code error;
  // Paths are UTF-8 here; a plain fs::path(std::string) would read them in the Windows
  // code page and lose every Chinese character of a folder or file name.
  const fs::path output = fs::u8path(
      ToStandardOutput(options) ? options.task + "-{日期}." + task.export_format : options.output);
  const auto utf8 = [](const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  };
  task.export_folder = utf8(fs::absolute(output, error).parent_path());
  task.export_name = utf8(output.filename());
  // Made whole like the export's folder; "{日期}" in it stays for each run's day.
  task.posters_folder =
      options.posters.empty() ? "" : utf8(fs::absolute(fs::u8path(options.posters), error));
  task.at = options.at;
  task.days = options.days;
  if (!library->SaveTask(task)) {
    Warn(library->problem());
    return kExitUsage;
  }
  std::printf("已保存%s：%s，保留%s，导出到 %s", Quoted(task.name).c_str(),
              ScheduleText(task).c_str(), TaskKeepText(task.keep),
              TaskExportPath(task, "{日期}").c_str());
  if (!task.posters_folder.empty()) std::printf("，海报放在 %s", task.posters_folder.c_str());
  std::printf("\n");
  return kExitCollected;
}

int ListTasks() {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<std::vector<LibraryTask>> tasks = library->Tasks();
  if (!tasks) {
    Warn(library->problem());
    return kExitUsage;
  }
  std::printf("名称\t定时\t保留\t导出到\t上次运行\n");
  for (const LibraryTask& task : *tasks) {
    const std::string name = ListingCell(task.name),
                      export_to = ListingCell(TaskExportPath(task, "{日期}"));
    std::printf("%s\t%s\t%s\t%s\t%s\n", name.c_str(), ScheduleText(task).c_str(),
                TaskKeepText(task.keep), export_to.c_str(),
                task.last_run.empty() ? "从未" : task.last_run.c_str());
  }
  return kExitCollected;
}

int DeleteTask(const Options& options) {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<LibraryTask> task = FindTask(*library, options.task);
  if (!task) return kExitUsage;
  if (!library->DeleteTask(task->id)) {
    Warn(library->problem());
    return kExitUsage;
  }
  std::printf("已删除%s\n", Quoted(task->name).c_str());
  return kExitCollected;
}

int RunTask(const Options& options) {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<LibraryTask> task = FindTask(*library, options.task);
  if (!task) return kExitUsage;
  return RunOne(*library, *task, options);
}

int RunDue(const Options& options) {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  // One moment for the whole call: a task that comes due while another runs waits for the
  // next call, and none runs twice for one slot.
  const std::string now = TaskClockNow();
  int status = kExitCollected;
  for (;;) {
    const std::optional<LibraryTask> task = library->TakeDueTask(now);
    if (!task) {
      if (!library->problem().empty()) {
        Warn(library->problem());
        if (status == kExitCollected) status = kExitUsage;
      }
      return status;
    }
    const int ran = RunOne(*library, *task, options);
    if (status == kExitCollected) status = ran;
  }
}

}  // namespace ovrindle
