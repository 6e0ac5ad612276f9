#pragma once
// The eight cells of a result row, by name, and what the window, the copies and the
// exports need to know of each: one table, in the order the cells are stored, shown and
// written.

#include <array>
#include <cstddef>

namespace ovrindle {

enum class Column {
  Title,
  Price,
  Picture,        // the picture's address
  PromotionLink,  // the affiliate link to the product
  Seller,         // the seller's name
  Credit,         // the seller's credit
  Location,       // where the seller is
  ShopLink,       // the affiliate link to the seller's shop
};

inline constexpr int kResultCells = 8;

struct ColumnInfo {
  Column column;
  // UTF-8, as the window's table heads the column and the workbook's header row names it;
  // {caption} stands for the cell in the chat template.
  const char* caption;
  // The element name in XML, the key in JSON.
  const char* key;
  // The cell holds an address (the workbook writes it as a link).
  bool link;
  // Read from the seller's pages; shown and written only with the seller's details.
  bool seller;
};

inline constexpr std::array<ColumnInfo, kResultCells> kColumnInfo = {{
    {Column::Title, "标题", "title", false, false},
    {Column::Price, "价格", "price", false, false},
    {Column::Picture, "图片", "pic_url", true, false},
    {Column::PromotionLink, "推广链接", "click", true, false},
    {Column::Seller, "卖家", "nick", false, true},
    {Column::Credit, "信用", "credit", false, true},
    {Column::Location, "所在地", "location", false, true},
    {Column::ShopLink, "店铺链接", "shop_click", true, true},
}};

constexpr size_t IndexOf(Column column) {
  return static_cast<size_t>(column);
}

constexpr const ColumnInfo& InfoOf(Column column) {
  return kColumnInfo[IndexOf(column)];
}

// The product's own columns come first; the seller's, after them, close the row.
inline constexpr size_t kProductColumns = 4;

namespace columns_detail {
constexpr bool TableInOrder() {
  for (size_t i = 0; i < kColumnInfo.size(); ++i) {
    if (IndexOf(kColumnInfo[i].column) != i) return false;
    if (kColumnInfo[i].seller != (i >= kProductColumns)) return false;
  }
  return true;
}
}  // namespace columns_detail
static_assert(columns_detail::TableInOrder(),
              "kColumnInfo lists the columns in order, the seller's last");

}  // namespace ovrindle
