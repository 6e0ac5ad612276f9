// --export-run RUN: a past run's rows from the product library, written again as the
// options say, without touching the network.

#include <cstdio>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "library/recorded_run.h"
#include "text/messages.h"

namespace ovrindle {

int ExportRun(const Options& o) {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<LibraryRun> run = library->Run(o.run_id);
  if (!run && !library->problem().empty()) {
    Warn(library->problem());
    return kExitUsage;
  }
  if (!run) {
    Warn("资料库中没有第 " + std::to_string(o.run_id) + " 次采集（--history 列出全部）");
    return kExitUsage;
  }
  // A read cut short by a damaged page is an error, never a shorter export.
  std::optional<std::vector<SavedRow>> rows = library->Rows(run->id);
  if (!rows) {
    Warn(library->problem());
    return kExitUsage;
  }
  ResultTable table;
  for (SavedRow& row : *rows) table.Insert(table.size(), std::move(row.row));
  if (table.empty()) {
    std::fprintf(stderr, "%s\n", kNoDataText);
    return kExitNoData;
  }
  std::fprintf(stderr, "%s\n", TotalText(table.size()).c_str());
  const int status = WriteExport(table, o, run->criteria.WithSeller, kExitCollected);
  if (status == kExitCollected && !ToStandardOutput(o))
    RecordedRun::MarkExported(*library, run->id, o.output);
  return status;
}

}  // namespace ovrindle
