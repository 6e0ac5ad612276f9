// --history: the runs in the product library, one tab-separated line each, under a line of
// the columns' captions.

#include <cstdio>
#include <initializer_list>

#include "app/collect/common.h"
#include "app/collect/modes.h"
#include "text/escape.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// A stored text as a cell of the listing: its control characters (C0, DEL and the UTF-8
// forms of C1) written as escapes, "\t", "\n", "\r" or "\x1b", so that a tab in a keyword
// adds no column and an escape sequence does not reach the terminal.
std::string Cell(const std::string& text) {
  std::string cell;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte == '\t') {
      cell += "\\t";
    } else if (byte == '\n') {
      cell += "\\n";
    } else if (byte == '\r') {
      cell += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      cell += "\\x";
      AppendHex(cell, byte, HexDigits::kLower);
    } else if (c1) {
      for (const size_t at : {i, i + 1}) {
        cell += "\\x";
        AppendHex(cell, static_cast<unsigned char>(text[at]), HexDigits::kLower);
      }
      ++i;
    } else {
      cell += text[i];
    }
  }
  return cell;
}

}  // namespace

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
    const std::string started = Cell(run.started), keyword = Cell(GbkToUtf8(run.criteria.Keyword)),
                      exported_to = Cell(run.exported_to);
    std::printf("%lld\t%s\t%s\t%d/%d\t%zu\t%s\t%s\n", static_cast<long long>(run.id),
                started.c_str(), RunStateText(run).c_str(), run.pages_done, run.criteria.Pages,
                run.rows, keyword.c_str(), exported_to.c_str());
  }
  return kExitCollected;
}

}  // namespace ovrindle
