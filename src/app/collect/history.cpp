// --history: the runs in the product library, one tab-separated line each, under a line of
// the columns' captions.

#include <cstdio>
#include <initializer_list>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "text/gbk.h"

namespace ovrindle {

int PrintHistory() {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<std::vector<LibraryRun>> runs = library->Runs();
  if (!runs) {
    Warn(library->problem());
    return kExitUsage;
  }
  std::printf("编号\t开始时间\t状态\t页数\t条数\t关键词\t导出到\n");
  for (const LibraryRun& run : *runs) {
    const std::string started = ListingCell(run.started),
                      keyword = ListingCell(GbkToUtf8(run.criteria.Keyword)),
                      exported_to = ListingCell(run.exported_to);
    std::printf("%lld\t%s\t%s\t%d/%d\t%zu\t%s\t%s\n", static_cast<long long>(run.id),
                started.c_str(), RunStateText(run).c_str(), run.pages_done, run.criteria.Pages,
                run.rows, keyword.c_str(), exported_to.c_str());
  }
  return kExitCollected;
}

}  // namespace ovrindle
