#pragma once
// The rows a collection run produces, in order of appending: what the window's table
// shows and what the exports write. Not thread-safe: one thread owns it and applies the
// run's reports to it (the window's thread in the program, the run's own in the command).

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "collect/columns.h"

namespace ovrindle {

// A cell no one has filled: a single space (a lookup that failed leaves its cell empty
// instead, and a row without the seller's details keeps these in the seller's cells).
inline constexpr const char* kUnfilledCell = " ";

struct ResultRow {
  std::string Sequence;  // decimal text, the row's position + 1, once the row is complete
  // In the order of Column (collect/columns.h). All GBK bytes.
  std::array<std::string, kResultCells> Cells{kUnfilledCell, kUnfilledCell, kUnfilledCell,
                                              kUnfilledCell, kUnfilledCell, kUnfilledCell,
                                              kUnfilledCell, kUnfilledCell};

  const std::string& cell(Column column) const { return Cells[IndexOf(column)]; }
  std::string& cell(Column column) { return Cells[IndexOf(column)]; }

  bool operator==(const ResultRow&) const = default;
};

// The seller's four cells of a row (GBK bytes), from Column::Seller on: what the shop
// hot-list page and the shop promotion code page it names gave.
struct SellerCells {
  std::string nick, credit, location, shop_link;

  bool operator==(const SellerCells&) const = default;
};

// Puts `seller` into the seller's cells of `row`.
inline void PutSellerCells(const SellerCells& seller, ResultRow& row) {
  row.cell(Column::Seller) = seller.nick;
  row.cell(Column::Credit) = seller.credit;
  row.cell(Column::Location) = seller.location;
  row.cell(Column::ShopLink) = seller.shop_link;
}

class ResultTable {
 public:
  void Clear() { rows_.clear(); }
  // Appends a row whose eight cells are each kUnfilledCell; returns its index.
  size_t Append() {
    rows_.emplace_back();
    return rows_.size() - 1;
  }
  // Takes row `row` out; the rows after it move up.
  void Erase(size_t row) { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row)); }
  // Puts `value` in at `row` (at most size()); the rows from there move down.
  void Insert(size_t row, ResultRow value) {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), std::move(value));
  }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const ResultRow& operator[](size_t row) const { return rows_[row]; }
  ResultRow& operator[](size_t row) { return rows_[row]; }
  const std::vector<ResultRow>& rows() const { return rows_; }

 private:
  std::vector<ResultRow> rows_;
};

}  // namespace ovrindle
