#pragma once
// The texts that both the window and the collect command show the user at the end of a
// run (UTF-8).

#include <cstddef>
#include <string>

namespace ovrindle {

// A run that collected no row.
inline constexpr const char* kNoDataText =
    "灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！";

// A run that collected `rows` rows: "总共获取 <rows> 条数据", the count in decimal digits.
std::string TotalText(std::size_t rows);

}  // namespace ovrindle
