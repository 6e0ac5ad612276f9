// A collection run from the command line: the library's record of it as it goes, Ctrl-C,
// the report on standard error, --only-new, --since and --only-drops, the export, the
// posts and the posters.

#include <atomic>
#include <cstdio>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "app/collect/post_file.h"
#include "app/collect/poster_files.h"
#include "app/collect/progress.h"
#include "app/console.h"
#include "export/write_file.h"
#include "library/recorded_run.h"
#include "text/messages.h"

namespace ovrindle {

int Collect(const Options& given, const std::vector<std::string>& given_args, ResumedRun* resumed) {
  std::unique_ptr<Library> library = resumed ? std::move(resumed->library) : nullptr;
  Options options = given;
  std::vector<std::string> args = given_args;
  const SearchCriteria criteria = NormalizeCriteria(options.criteria);
  const bool to_stdout = ToStandardOutput(options);
  // The export's whole path, kept with the run: taken up from another folder, the run
  // writes the same file, and the history names it plainly.
  if (!to_stdout) {
    options.output = WholePath(options.output);
    if (!resumed) args.push_back("--output=" + options.output);
  }
  // A file that cannot be written is found before the first request, not after the run.
  // With --post or --posters and no --output, the posts or posters are the run's only files.
  const bool export_wanted =
      (options.post.empty() && options.posters.empty()) || !options.output.empty();
  if (!to_stdout && export_wanted) {
    if (auto error = CheckWritable(options.output)) {
      Warn(*error);
      // A task's run is kept with why it could not run: its history tells the user.
      if (!options.task.empty() && options.library) {
        if (std::unique_ptr<Library> kept = OpenLibrary()) {
          const int64_t run =
              kept->BeginRun("ovrindle-collect", criteria, options.run, args, options.task);
          if (run > 0) kept->EndRun(run, RunState::NoData, 0, "导出失败：" + *error + "\n");
        }
      }
      return kExitWriteFailed;
    }
  }
  if (!options.post.empty()) {
    if (auto error = CheckWritable(options.post)) {
      Warn(*error);
      return kExitWriteFailed;
    }
  }
  if (!options.posters.empty()) {
    if (auto error = CheckPosterFolder(options.posters)) {
      Warn(*error);
      return kExitWriteFailed;
    }
  }
  if (!library && options.library) {
    library = OpenLibrary();
    if (!library && options.only_new) {
      Warn("--only-new and --since need the product library");
      return kExitUsage;
    }
    if (!library && options.only_drops) {
      Warn("--only-drops needs the product library");
      return kExitUsage;
    }
  }

  // Ctrl-C (or a scheduler's SIGTERM) stops after the rows in progress, as the window's Stop
  // does, so the rows so far are still written (a request that does not end within a short
  // grace is given up); a second one aborts every request in flight. Once the run is over,
  // the export may block (a FIFO without a reader, a full pipe), and there any signal ends
  // the program at once, as it would without this handling.
  RunControl control;
  static std::atomic<bool> exporting{false};  // read by the signal thread until the end
  StopOnInterrupt(control, exporting);

  ResultTable table;
  ProgressObserver observer(table);
  RunStart start;
  std::unique_ptr<RecordedRun> recorded;
  if (resumed) {
    // Found again and taken in one transaction: another process may have taken it since.
    RecordedRun::Taken taken = RecordedRun::TakeUp(*library, resumed->run.id, kProgram);
    if (taken.status != TakeUp::Taken) {
      Warn(TakeUpText(taken.status, resumed->run.id, taken.problem));
      return kExitUsage;
    }
    recorded = std::move(taken.run);
    start = recorded->Start(taken.rows);
    for (SavedRow& row : taken.rows) {
      table.Insert(table.size(), std::move(row.row));
      observer.ids.push_back(row.item_id);
    }
  } else if (library) {
    recorded = RecordedRun::Begin(*library, kProgram, criteria, options.run, args, options.task);
    if (!recorded) {
      Warn(library->problem() + "，这次不使用资料库");
      library.reset();
    }
  }
  const int64_t run_id = recorded ? recorded->id() : 0;

  Collector collector(options.settings);
  RunResult result;
  if (start.first_page > criteria.Pages) {
    // Every page was read before the run ended: only its export is left.
    result.outcome = RunOutcome::Collected;
    result.pages_asked = result.pages_read = criteria.Pages;
    if (recorded) {
      recorded->Finish(result);
      recorded->WriteEnd(*library);
    }
  } else if (recorded) {
    RunObserver& recorder = recorded->Record(std::move(library), observer);
    result = resumed ? collector.ContinueData(criteria, control, recorder, options.run, start)
                     : collector.CollectData(criteria, control, recorder, options.run);
    const RecordEnd& end = recorded->Finish(result);
    library = recorded->TakeWriter();
    if (const std::string unsaved = UnsavedText(end); !unsaved.empty()) Warn(unsaved);
  } else {
    result = collector.CollectData(criteria, control, observer, options.run);
  }
  if (result.outcome == RunOutcome::NoData && !table.empty())
    result.outcome = RunOutcome::Collected;

  if (result.outcome == RunOutcome::NoData) {
    // As the window's box: the text, and why the first page failed underneath.
    std::fprintf(stderr, "%s\n", kNoDataText);
    if (!result.failure.empty()) std::fprintf(stderr, "%s\n", result.failure.c_str());
    return kExitNoData;
  }
  exporting.store(true);  // before the total is shown: a signal from here on ends the program
  std::fprintf(stderr, "%s\n", TotalText(table.size()).c_str());
  // What was not clean, one line each: the page that ended the run, the failed lookups...
  if (const std::string outcome = OutcomeText(result); !outcome.empty())
    std::fprintf(stderr, "%s\n", outcome.c_str());
  const int collected = result.Incomplete() ? kExitIncomplete : kExitCollected;

  const KeepFilter filter{options.only_new, options.since, options.only_drops};
  std::vector<KeptRow> kept;
  const bool items_wanted = !options.post.empty() || !options.posters.empty();
  if (library && (filter.Active() || items_wanted)) {
    // Only the products no earlier run collected (or none since the day given), or those
    // cheaper than before, numbered afresh; marked for the posts either way.
    kept = KeepRows(*library, run_id, table, observer.ids, filter);
    if (filter.Active()) {
      std::fprintf(stderr, "%s\n", KeptCountText(filter, kept.size()).c_str());
      table = KeptTable(kept);
    }
  } else if (items_wanted) {
    for (size_t row = 0; row < table.size(); ++row)
      kept.push_back({table[row], row < observer.ids.size() ? observer.ids[row] : "", {}});
  }
  if (!options.post.empty() &&
      WritePostFile(kept, options.post,
                    options.post_template.empty() ? DefaultPostTemplate() : options.post_template))
    return kExitWriteFailed;
  if (!options.posters.empty() && WritePosterFolder(kept, options.posters, options.run))
    return kExitWriteFailed;
  if (!export_wanted) return collected;
  const int status = WriteExport(table, options, criteria.WithSeller, collected);
  if (library && run_id > 0 && !to_stdout && status != kExitWriteFailed)
    RecordedRun::MarkExported(*library, run_id, options.output);
  return status;
}

}  // namespace ovrindle
