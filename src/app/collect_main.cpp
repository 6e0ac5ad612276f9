// ovrindle-collect: a collection run from a terminal, for scheduled jobs. Collects the list
// pages for the given criteria and writes the export to a file or standard output. Its
// parts are in src/app/collect: the options, and one file for each mode. It speaks the
// user's language where po/ has a catalogue of it (language.h).

#include <optional>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "app/collect/poster_files.h"
#include "app/console.h"
#include "app/language.h"
#include "app/program_end.h"

namespace {

int RunMode(const ovrindle::Options& options, int argc, char** argv) {
  using namespace ovrindle;
  switch (options.mode) {
    case Mode::History:
      return PrintHistory();
    case Mode::ExportRun:
      return ExportRun(options);
    case Mode::Resume:
      return Resume(options, argv[0]);
    case Mode::Task:
      return RunTask(options);
    case Mode::Tasks:
      return ListTasks();
    case Mode::SaveTask:
      return SaveTask(options);
    case Mode::DeleteTask:
      return DeleteTask(options);
    case Mode::RunDue:
      return RunDue(options);
    case Mode::Collect:
      break;
  }
  return Collect(options, std::vector<std::string>(argv + 1, argv + argc), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ovrindle;
  UseUtf8Console(argc, argv);
  // Its messages in the user's language (its own Chinese texts stay as they are).
  UseUserLanguage();
  std::optional<Options> options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    Warn(e.message);
    return kExitUsage;
  }
  if (!options) return kExitCollected;
  const int status = RunMode(*options, argc, argv);
  // Qt, when posters started it, ends here, before the program's static objects.
  EndPosters();
  EndProgram(status);
}
