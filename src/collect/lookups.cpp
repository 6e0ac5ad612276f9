#include "collect/lookups.h"

#include "collect/patterns.h"
#include "text/bytes.h"

namespace ovrindle {
namespace {

bool ValidRow(int k) {
  return k >= 0 && k < kPageRows;
}

PageRow& Row(Scraper& scraper, int k) {
  return scraper.table[static_cast<size_t>(k)];
}

// Puts `pid` in place of every run of 7..12 digits of the matcher's new subject, scanning
// left to right and resuming after each inserted PID; returns the result.
std::string SubstitutePid(Matcher& matcher, std::string subject, const std::string& pid) {
  matcher.SetSubject(std::move(subject));
  matcher.SetPattern(patterns::kPidDigits);
  matcher.SetReplacement(pid);
  matcher.ReplaceAll();
  return matcher.Subject();
}

void ReadSellerNick(Scraper& s, PageRow& row) {
  s.m_perl3.SetPattern(patterns::Nick());
  if (!s.m_perl3.FindFirst()) return;
  // Strip from 掌柜 up to the link's closing quote and bracket, then from </a> onwards.
  s.m_perl2.SetSubject(s.m_perl3.MatchedText());
  s.m_perl2.SetReplacement("");
  s.m_perl2.SetPattern(patterns::NickHead());
  s.m_perl2.ReplaceAll();
  s.m_perl2.SetPattern(patterns::kNickTail);
  s.m_perl2.ReplaceAll();
  row.SellerNick = s.m_perl2.Subject();
}

void ReadSellerCredit(Scraper& s, PageRow& row) {
  s.m_perl3.SetPattern(patterns::Credit());
  if (!s.m_perl3.FindFirst()) return;
  s.m_perl2.SetSubject(s.m_perl3.MatchedText());
  s.m_perl2.SetPattern(patterns::kCreditNum);
  if (!s.m_perl2.FindFirst()) return;
  row.SellerCredit = s.m_perl2.MatchedText();
}

void ReadSellerLocation(Scraper& s, PageRow& row) {
  s.m_perl3.SetPattern(patterns::Location());
  if (!s.m_perl3.FindFirst()) return;
  // Without the 19 bytes from 掌柜地址 to the place, and without the closing </li>.
  const std::string_view match = s.m_perl3.Matched();
  row.SellerLocation = CutRange(match, 20, static_cast<long long>(match.size()) - 5);
}

}  // namespace

std::string PromotionCodeAddress(const Scraper& s, int k) {
  if (!ValidRow(k)) return {};
  return PromotionCodeAddress(s, s.table[static_cast<size_t>(k)]);
}

std::string PromotionCodeAddress(const Scraper& s, const PageRow& row) {
  return "http://" + s.settings.AffiliateHost +
         "/spreader/gen_auction_code.htm?_tb_token_=" + s.settings.AuctionCodeToken +
         "&auction_id=" + row.ItemId;
}

void ReadPromotionLink(Scraper& s, int k, std::string body, const std::string& pid) {
  if (!ValidRow(k)) return;
  ReadPromotionLink(s, Row(s, k), std::move(body), pid);
}

void ReadPromotionLink(Scraper& s, PageRow& row, std::string body, const std::string& pid) {
  s.m_perl.SetSubject(std::move(body));
  s.m_perl.SetPattern(patterns::kPromo);
  if (!s.m_perl.FindFirst()) return;
  // Without the 14 bytes of "foroverflow"> : the link, up to the last digit of its line.
  const std::string_view match = s.m_perl.Matched();
  std::string link = CutRange(match, 15, static_cast<long long>(match.size()));
  row.PromotionUrl = SubstitutePid(s.m_perl2, std::move(link), pid);
}

std::string ReadSellerPage(Scraper& s, int k, std::string body) {
  if (!ValidRow(k)) return {};
  return ReadSellerPage(s, Row(s, k), std::move(body));
}

std::string ReadSellerPage(Scraper& s, PageRow& row, std::string body) {
  s.m_perl3.SetSubject(std::move(body));
  ReadSellerNick(s, row);
  ReadSellerCredit(s, row);
  ReadSellerLocation(s, row);
  s.m_perl3.SetPattern(patterns::ShopPromo(s.settings));
  if (!s.m_perl3.FindFirst()) return {};
  return s.m_perl3.MatchedText();
}

void ReadShopPromotionLink(Scraper& s, int k, std::string body, const std::string& pid) {
  if (!ValidRow(k)) return;
  ReadShopPromotionLink(s, Row(s, k), std::move(body), pid);
}

void ReadShopPromotionLink(Scraper& s, PageRow& row, std::string body, const std::string& pid) {
  s.m_perl2.SetSubject(std::move(body));
  s.m_perl2.SetPattern(patterns::Click(s.settings));
  if (!s.m_perl2.FindFirst()) return;
  row.ShopPromotionUrl = SubstitutePid(s.m_perl3, s.m_perl2.MatchedText(), pid);
}

void ParseSellerNick(Scraper& s, int k) {
  if (!ValidRow(k)) return;
  ReadSellerNick(s, Row(s, k));
}

void ParseSellerCredit(Scraper& s, int k) {
  if (!ValidRow(k)) return;
  ReadSellerCredit(s, Row(s, k));
}

void ParseSellerLocation(Scraper& s, int k) {
  if (!ValidRow(k)) return;
  ReadSellerLocation(s, Row(s, k));
}

}  // namespace ovrindle
