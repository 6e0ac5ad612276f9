#include "collect/run_observer.h"

namespace ovrindle {

void TableObserver::SetCells(size_t row, Column first, std::vector<std::string> cells) {
  for (size_t i = 0; i < cells.size(); ++i)
    table_[row].Cells[IndexOf(first) + i] = std::move(cells[i]);
}

void TableObserver::SetSequence(size_t row, std::string sequence) {
  table_[row].Sequence = std::move(sequence);
}

}  // namespace ovrindle
