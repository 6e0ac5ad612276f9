/*
 * Clears a page table by filling it with default PageRow values.
 */
#include "collect/scraper.h"

namespace ovrindle {

void ClearPageTable(PageTable& table) {
  table.fill(PageRow{});
}

}  // namespace ovrindle
