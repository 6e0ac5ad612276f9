#pragma once
// The command's modes, one file each: collect.cpp (a run, and what is new in it),
// resume.cpp (an interrupted run taken up), history.cpp (the runs listed) and
// export_run.cpp (a past run's rows written again), tasks.cpp (the tasks saved, listed,
// deleted, run, and run when due). Each returns the exit status.

#include <memory>
#include <string>
#include <vector>

#include "app/collect/options.h"
#include "library/library.h"

namespace ovrindle {

// An interrupted run to go on with, in the library it is kept in.
struct ResumedRun {
  std::unique_ptr<Library> library;
  LibraryRun run;
};

// Collects with the options and writes the export. `args` are the command's arguments, kept
// with the run so that it can be taken up again; `resumed`, when given, is the run taken up
// (then `options` are its own).
int Collect(const Options& options, const std::vector<std::string>& args, ResumedRun* resumed);

// Takes up the interrupted run the options name (or the last one) and writes its export.
// `program` is argv[0].
int Resume(const Options& options, char* program);

// Lists the runs in the product library.
int PrintHistory();

// Writes a past run's rows again, as the options say, without the network.
int ExportRun(const Options& options);

// A task's run: its own criteria, options and export, the options given beside it over
// them, its files named for `day` ("2026-12-18"); and the arguments kept with the run, so
// that --resume runs it again the same way.
Options TaskRunOptions(const LibraryTask& task, const Options& given, const std::string& day);
std::vector<std::string> TaskRunArgs(const LibraryTask& task, const Options& given);

// The tasks: --save-task, --tasks, --delete-task, --task and --run-due.
int SaveTask(const Options& options);
int ListTasks();
int DeleteTask(const Options& options);
int RunTask(const Options& options);
int RunDue(const Options& options);

}  // namespace ovrindle
