// The program's fixed scraping patterns, compiled once.

#include "collect/patterns.h"

#include "text/gbk.h"

namespace ovrindle::patterns {

// A dot stops at a line end, so one match stays on one line and runs greedily to its last "</a>".
std::string Item(const Settings& settings) {
  return R"(.+getSingleCode.+ href="http://)" + settings.ItemHost + R"(/item.htm\?.+</a>)";
}

// The match has to start with the id: ReadItems skips the id's length plus 2 bytes to reach the
// title.
std::string ItemText(const std::string& item_id) {
  return item_id + R"("\>.+\</a\>)";
}

const std::string& Nick() {
  static const std::string pattern = Gbk(R"(掌柜.+\</i\>)");
  return pattern;
}

const std::string& NickHead() {
  static const std::string pattern = Gbk(R"(掌柜.+">)");
  return pattern;
}

// Only \s* can cross line ends here, which lets the match span several lines.
const std::string& Credit() {
  static const std::string pattern = Gbk(R"(掌柜信用\s*.*\s*.*</i\>)");
  return pattern;
}

const std::string& Location() {
  static const std::string pattern = Gbk(R"(掌柜地址.+</li\>)");
  return pattern;
}

std::string ShopPromo(const Settings& settings) {
  return "http://" + settings.AffiliateHost + R"(/spreader/gen_shop_prom_code.htm\?pid=\d+)";
}

// The greedy .+ backs up to the line's last word boundary, so `/a?b=1">` ends after the 1.
std::string Click(const Settings& settings) {
  return "http://" + settings.ClickHost + R"(/.+\b)";
}

}  // namespace ovrindle::patterns
