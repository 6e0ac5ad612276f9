// --resume [RUN]: an interrupted run of this command (a task's too) taken up with its own
// options, from the page after the last it finished, and its whole export written (to
// another file when --output is given).

#include <optional>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "app/language.h"
#include "library/recorded_run.h"

namespace ovrindle {

int Resume(const Options& options, char* program) {
  ResumedRun resumed;
  resumed.library = OpenLibrary();
  if (!resumed.library) {
    Warn(_("--resume needs the product library"));
    return kExitUsage;
  }
  // Its options are read first; it is taken (once, whoever else asks) just before it goes
  // on.
  std::optional<LibraryRun> run = options.run_id > 0 ? resumed.library->Run(options.run_id)
                                                     : resumed.library->LastInterrupted(kProgram);
  if (!run && !resumed.library->problem().empty()) {
    Warn(resumed.library->problem());
    return kExitUsage;
  }
  if (!run) {
    Warn(TakeUpText(TakeUp::NotFound, options.run_id, std::string()));
    return kExitUsage;
  }
  if (run->program != kProgram || !run->Interrupted()) {
    Warn(TakeUpText(run->program != kProgram ? TakeUp::OtherProgram : TakeUp::NotInterrupted,
                    run->id, std::string()));
    return kExitUsage;
  }
  resumed.run = std::move(*run);

  // The run's own options, as its command line gave them.
  std::vector<std::string> args = resumed.run.command_args;
  std::vector<char*> again = {program};
  for (std::string& arg : args) again.push_back(arg.data());
  again.push_back(nullptr);
  std::optional<Options> own;
  try {
    own = ParseOptions(static_cast<int>(again.size() - 1), again.data());
  } catch (const UsageError& e) {
    Warn("第 " + std::to_string(resumed.run.id) + " 次采集的选项无法再用：" + e.message);
    return kExitUsage;
  }
  if (!own || (own->mode != Mode::Collect && own->mode != Mode::Task)) return kExitUsage;
  if (own->mode == Mode::Task) {
    // A task's run goes on as the task runs, its files named for the day it started.
    std::optional<LibraryTask> task = resumed.library->Task(own->task);
    if (!task) {
      Warn(resumed.library->problem().empty() ? "第 " + std::to_string(resumed.run.id) +
                                                    " 次采集的任务“" + own->task + "”已不在资料库中"
                                              : resumed.library->problem());
      return kExitUsage;
    }
    own = TaskRunOptions(*task, *own, resumed.run.started.substr(0, 10));
  }
  // --output FILE: the export goes there instead of where the run's own options send it.
  if (!options.output.empty()) own->output = options.output;
  return Collect(*own, resumed.run.command_args, &resumed);
}

}  // namespace ovrindle
