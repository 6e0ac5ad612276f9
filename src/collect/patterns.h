#pragma once
// The scraping patterns, as GBK bytes. The host settings go in unchanged, so their dots
// stay regex dots that match any byte but a line end.

#include <string>

#include "text/settings.h"

namespace ovrindle::patterns {

// List page.
std::string Item(
    const Settings& settings);  // .+getSingleCode.+ href="http://{ItemHost}/item.htm\?.+</a>
inline constexpr const char* kItemId = R"(id=\d+)";
std::string ItemText(const std::string& item_id);  // {ItemId}"\>.+\</a\>
inline constexpr const char* kPicture = R"(\<img.+sum.jpg)";
inline constexpr const char* kPrice = R"(preprice.+\s+\d+.\d+.+)";
inline constexpr const char* kPriceNum = R"(\d+\.\d+)";
inline constexpr const char* kShop = R"(adShopHotList.htm\?oid=\d+)";

// Promotion code page and seller page.
inline constexpr const char* kPromo = R"("foroverflow">.+\d)";
inline constexpr const char* kPidDigits = R"(\d{7,12})";
const std::string& Nick();      // 掌柜.+\</i\>
const std::string& NickHead();  // 掌柜.+">
inline constexpr const char* kNickTail = R"(</a>.+)";
const std::string& Credit();  // 掌柜信用\s*.*\s*.*</i\>
inline constexpr const char* kCreditNum = R"(\d+)";
const std::string& Location();  // 掌柜地址.+</li\>
std::string ShopPromo(
    const Settings& settings);  // http://{AffiliateHost}/spreader/gen_shop_prom_code.htm\?pid=\d+
std::string Click(const Settings& settings);  // http://{ClickHost}/.+\b

}  // namespace ovrindle::patterns
