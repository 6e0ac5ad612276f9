#pragma once
// The four endpoint settings of the program. Each has a built-in default, can be
// overridden by an environment variable, and (in the collect command) by an option.

#include <optional>
#include <string>
#include <string_view>

namespace ovrindle {

struct Settings {
  std::string AffiliateHost = "u.alimama.com";     // the affiliate platform's web site
  std::string ItemHost = "item.taobao.com";        // the marketplace's item pages
  std::string ClickHost = "s.click.taobao.com";    // the click-tracking links
  std::string AuctionCodeToken = "5e3a0c7f19b2d";  // the "_tb_token_" of promotion requests
};

// The environment variable that overrides each setting.
inline constexpr const char* kAffiliateHostVariable = "OVRINDLE_AFFILIATE_HOST";
inline constexpr const char* kItemHostVariable = "OVRINDLE_ITEM_HOST";
inline constexpr const char* kClickHostVariable = "OVRINDLE_CLICK_HOST";
inline constexpr const char* kAuctionCodeTokenVariable = "OVRINDLE_AUCTION_CODE_TOKEN";

// A host is a host name (letters, digits, hyphens and dots, labels not starting or ending
// with a hyphen) or an IPv4 address, with an optional ":port" of 1..65535.
// Returns an error message naming the setting, or nothing when the value is good.
std::optional<std::string> CheckHost(std::string_view setting, std::string_view value);

// The token is exactly 13 lowercase hexadecimal digits.
std::optional<std::string> CheckAuctionCodeToken(std::string_view setting, std::string_view value);

// Checks all four settings; the first error found, naming its setting.
std::optional<std::string> CheckSettings(const Settings& settings);

// The defaults with every environment variable that is set applied over them.
// Validation is separate (CheckSettings), so that options can still override.
Settings SettingsFromEnvironment();

}  // namespace ovrindle
