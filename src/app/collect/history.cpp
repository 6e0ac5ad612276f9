// --history: the runs in the product library, one tab-separated line each.

#include <cstdio>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

const char* StateText(const LibraryRun& run) {
  switch (run.state) {
    case RunState::Running:
      return run.live ? "进行中" : "已中断";
    case RunState::Finished:
      return "完成";
    case RunState::Stopped:
      return "已停止";
    case RunState::Resumed:
      return "已恢复";
    case RunState::Ignored:
      return "已忽略";
  }
  return "";
}

}  // namespace

int PrintHistory() {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  std::printf("编号\t开始时间\t状态\t页数\t条数\t关键词\t导出到\n");
  for (const LibraryRun& run : library->Runs()) {
    const std::string keyword = GbkToUtf8(run.criteria.Keyword);
    std::printf("%lld\t%s\t%s\t%d/%d\t%zu\t%s\t%s\n", static_cast<long long>(run.id),
                run.started.c_str(), StateText(run), run.pages_done, run.criteria.Pages, run.rows,
                keyword.c_str(), run.exported_to.c_str());
  }
  return kExitCollected;
}

}  // namespace ovrindle
