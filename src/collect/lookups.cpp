// Reading a promotion link, a seller's details and a shop link out of their pages.

#include "collect/lookups.h"

#include "collect/patterns.h"
#include "text/bytes.h"

namespace ovrindle {
namespace {

// `link` with `pid` in place of every run of 7..12 digits, scanning left to right and
// resuming after each inserted PID.
std::string SubstitutePid(Matcher& matcher, std::string_view link, const std::string& pid) {
  matcher.SetPattern(patterns::kPidDigits);
  return matcher.ReplaceAll(link, pid);
}

std::string SellerNick(Scraper& s, const std::string& page) {
  s.seller_matcher.SetPattern(patterns::Nick());
  const auto nick = s.seller_matcher.Find(page);
  if (!nick) return {};
  // Strip from 掌柜 up to the link's closing quote and bracket, then from </a> onwards.
  s.field_matcher.SetPattern(patterns::NickHead());
  const std::string without_head = s.field_matcher.ReplaceAll(nick->In(page), "");
  s.field_matcher.SetPattern(patterns::kNickTail);
  return s.field_matcher.ReplaceAll(without_head, "");
}

std::string SellerCredit(Scraper& s, const std::string& page) {
  s.seller_matcher.SetPattern(patterns::Credit());
  const auto credit = s.seller_matcher.Find(page);
  if (!credit) return {};
  const std::string_view line = credit->In(page);
  s.field_matcher.SetPattern(patterns::kCreditNum);
  const auto number = s.field_matcher.Find(line);
  if (!number) return {};
  return std::string(number->In(line));
}

std::string SellerLocation(Scraper& s, const std::string& page) {
  s.seller_matcher.SetPattern(patterns::Location());
  const auto location = s.seller_matcher.Find(page);
  if (!location) return {};
  // Without the 19 bytes from 掌柜地址 to the place, and without the closing </li>.
  const std::string_view match = location->In(page);
  return CutRange(match, 20, static_cast<long long>(match.size()) - 5);
}

}  // namespace

std::string PromotionCodeAddress(const Settings& settings, const std::string& item_id) {
  return "http://" + settings.AffiliateHost +
         "/spreader/gen_auction_code.htm?_tb_token_=" + settings.AuctionCodeToken +
         "&auction_id=" + item_id;
}

std::string PromotionLink(Scraper& s, const std::string& body, const std::string& pid) {
  s.list_matcher.SetPattern(patterns::kPromo);
  const auto promo = s.list_matcher.Find(body);
  if (!promo) return {};
  // Without the 14 bytes of "foroverflow"> : the link, up to the last digit of its line.
  const std::string_view match = promo->In(body);
  const std::string link = CutRange(match, 15, static_cast<long long>(match.size()));
  return SubstitutePid(s.field_matcher, link, pid);
}

SellerDetails ParseSellerPage(Scraper& s, const std::string& body) {
  SellerDetails details;
  details.cells.nick = SellerNick(s, body);
  details.cells.credit = SellerCredit(s, body);
  details.cells.location = SellerLocation(s, body);
  s.seller_matcher.SetPattern(patterns::ShopPromo(s.settings));
  if (const auto shop_code = s.seller_matcher.Find(body))
    details.shop_code_address = std::string(shop_code->In(body));
  return details;
}

std::string ShopPromotionLink(Scraper& s, const std::string& body, const std::string& pid) {
  s.field_matcher.SetPattern(patterns::Click(s.settings));
  const auto click = s.field_matcher.Find(body);
  if (!click) return {};
  return SubstitutePid(s.seller_matcher, click->In(body), pid);
}

}  // namespace ovrindle
