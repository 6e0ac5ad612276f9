#pragma once
// The command's options: one table of them (name, value, help, the modes that take each,
// the handler that reads its value), which the parser, the --help text and the manual
// page's check all follow; and the options a command line gives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collect/values.h"
#include "collect/criteria.h"
#include "collect/run_options.h"
#include "export/export.h"
#include "library/task.h"
#include "text/settings.h"

namespace ovrindle {

// What the command is asked to do: collect, or one of the modes that replace collecting.
enum class Mode { Collect, Resume, History, ExportRun, Task, Tasks, SaveTask, DeleteTask, RunDue };

struct Options {
  SearchCriteria criteria;
  RunOptions run;
  ExportChoice export_as{ExportFormat::Csv, ExportEncoding::Gbk};
  std::string output;
  Settings settings;
  bool library = true;
  bool only_new = false;
  std::string since;          // YYYY-MM-DD; only products not collected since then
  bool only_drops = false;    // only products cheaper than the last earlier run saw them
  std::string post;           // --post FILE: the kept rows as chat text too
  std::string post_template;  // UTF-8; empty: the default template
  std::string posters;        // --posters DIR: a poster of each kept row into DIR
  Mode mode = Mode::Collect;
  int64_t run_id = 0;  // of --resume RUN or --export-run RUN
  // Tasks: the name of --task, --save-task or --delete-task (UTF-8), the schedule and what
  // to keep that --save-task stores (--keep also for one --task run).
  std::string task;
  std::string at;
  unsigned days = kEveryDay;
  TaskKeep keep = TaskKeep::All;
  // Every option as given, by its place in CommandOptions() with its value: a task's run
  // takes the task's own and then these over them.
  std::vector<std::pair<size_t, std::string>> given;
};

// What an option's handler leaves to do next.
enum class Handled {
  Continue,  // read the next option
  Done,      // the option did all the command does (--help, --version, --list)
};

// The modes an option goes with, as bits.
enum ModeBits : unsigned {
  kInCollect = 1u << 0,
  kInResume = 1u << 1,
  kInHistory = 1u << 2,
  kInExportRun = 1u << 3,
  kInTask = 1u << 4,
  kInTasks = 1u << 5,
  kInSaveTask = 1u << 6,
  kInDeleteTask = 1u << 7,
  kInRunDue = 1u << 8,
  kInEveryMode = kInCollect | kInResume | kInHistory | kInExportRun | kInTask | kInTasks |
                 kInSaveTask | kInDeleteTask | kInRunDue,
};

// What an option is in the table.
enum class OptionKind {
  Setting,  // sets something for the modes it goes with
  Mode,     // chooses a mode (--resume, --history, --export-run, the tasks' modes)
  Info,     // prints something and ends the command (--help, --version, --list)
};

struct OptionSpec {
  const char* name;  // without the leading "--"
  bool takes_value;  // given as --name VALUE or --name=VALUE
  // How the usage text and the manual page show its value ("" for none). "[RUN]": --resume
  // takes its optional run number as an argument of its own.
  const char* placeholder;
  // The usage text's lines for it, after the name and placeholder column.
  std::vector<const char*> help;
  OptionKind kind;
  unsigned modes;  // ModeBits: the modes it goes with
  // Reads the value ("" when the option takes none) into the options.
  Handled (*handle)(const std::string& value, Options& options);
  // For a mode's option: why no other option goes with it (appended to the refusal).
  const char* alone_note = "";
};

// Every option, in the order the usage text lists them.
const std::vector<OptionSpec>& CommandOptions();

// The --help text.
std::string UsageText();

// The options of a command line (argv[0] is the program). Returns nothing when --help,
// --version or --list was handled. Throws UsageError on bad usage.
std::optional<Options> ParseOptions(int argc, char** argv);

}  // namespace ovrindle
