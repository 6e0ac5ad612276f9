#pragma once
// The three lookup tables behind the window's lists: each entry pairs the text shown in the
// list (UTF-8) with the value the list address sends (GBK bytes, converted once).

#include <string>
#include <vector>

namespace ovrindle {

struct LookupEntry {
  std::string item;   // the list item, UTF-8, as the window shows it
  std::string value;  // the query value, GBK bytes, as the address carries it
};

// 69 entries; index 0 "所有分类" (all categories) sends 0.
const std::vector<LookupEntry>& CategoryIds();
// 20 entries from the highest credit level down; entry i sends the decimal text of 20 - i.
const std::vector<LookupEntry>& CreditCodes();
// 62 entries; index 0 "所有地区" (all regions) sends nothing.
const std::vector<LookupEntry>& LocationValues();

}  // namespace ovrindle
