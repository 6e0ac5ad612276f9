// The texts both programs show the user at the end of a run (UTF-8).

#include "text/messages.h"

namespace ovrindle {

std::string TotalText(std::size_t rows) {
  return "总共获取 " + std::to_string(rows) + " 条数据";
}

}  // namespace ovrindle
