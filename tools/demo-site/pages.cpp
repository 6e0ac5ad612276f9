/*
 * Builds the site's HTML answers from a request's parsed query, the shared Catalogue and the hosts
 * and numbers in PageLinks. Each page function looks up its product, seller or search result, then
 * joins ASCII markup, catalogue texts and fixed texts converted by GbkLiteral between Head and
 * kFoot. The pages lead to one another through their links: the list to the shop page, and that to
 * the shop's promotion code. Apart from the cache of converted texts, nothing is kept between
 * calls.
 */
#include "pages.h"

#include <algorithm>
#include <mutex>

#include "catalogue.h"
#include "collect/data/lookup_tables.h"
#include "text/escape.h"
#include "text/gbk.h"

namespace ovrindle::demo {
namespace {

// The pages' texts are UTF-8 literals in the source and GBK on the page: each literal is
// converted once, on first use, and kept.
const std::string& GbkLiteral(const char* utf8) {
  // The cache is keyed by the pointer, not by the text, so callers must pass string literals: a
  // temporary buffer's address could be used again and bring back another text. The rule reaches
  // through Head and ErrorPage to their callers. Map nodes do not move and none is erased, so the
  // returned reference stays valid after the lock is released.
  static std::mutex mutex;
  static std::map<const char*, std::string> converted;
  std::lock_guard lock(mutex);
  auto it = converted.find(utf8);
  if (it == converted.end()) it = converted.emplace(utf8, Gbk(utf8)).first;
  return it->second;
}

// Leaves the body element open; kFoot closes it, so every page needs both.
std::string Head(const char* title_utf8) {
  return "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
         "<title>" +
         GbkLiteral(title_utf8) + "</title>\n</head>\n<body>\n";
}

constexpr const char* kFoot = "</body>\n</html>\n";

std::string CategoryName(const std::string& id) {
  for (const LookupEntry& e : CategoryIds())
    if (e.value == id) return Gbk(e.item);
  // An id that the lookup table does not hold is shown as it is.
  return id;
}

ListQuery ParseListQuery(const Params& p) {
  ListQuery q;
  // Search words are separated by blanks or tabs, places by commas. The day is not a parameter of
  // the request: ListPage sets it from the links afterwards.
  q.words = SplitOn(Param(p, "q"), " \t");
  q.category = Param(p, "cat");
  q.commission_from = Number(p, "conts");
  q.commission_to = Number(p, "conte");
  q.promotions_from = Number(p, "hs");
  q.promotions_to = Number(p, "he");
  q.price_from = Number(p, "cs");
  q.price_to = Number(p, "ce");
  q.credit_from = Number(p, "rs");
  q.credit_to = Number(p, "re");
  q.places = SplitOn(Param(p, "loc"), ",");
  q.mall_only = Param(p, "user_type") == "1";
  return q;
}

// Letters that stand for an item or shop number in the click links, so that the only long
// digit run of a link is the affiliate number.
std::string ClickCode(int64_t number) {
  static const char kLetters[] = "QwErTyUiOpAsDfGhJkLz";
  std::string code = "7HZ6jH";
  // Each digit owns two neighbouring letters, and the parity of the length so far picks one. For
  // 12 the prefix has 6 characters, so 1 gives index 2, 'E'; the length is then 7, so 2 gives
  // index 5, 'y', and the code ends in "Ey". The number must not be negative, since a minus sign
  // has no place in the table.
  for (char c : std::to_string(number)) code += kLetters[(c - '0') * 2 + (code.size() & 1)];
  return code;
}

std::string ClickLink(const PageLinks& links, int64_t number) {
  return "http://" + links.click_host + "/t_8?e=" + ClickCode(number) + "&p=mm_" +
         links.affiliate_number + "_0_0&n=19";
}

}  // namespace

Page ErrorPage(int status, const char* message_utf8) {
  return {status,
          Head("出错了") + "<h1>" + std::to_string(status) + "</h1>\n<p>" +
              GbkLiteral(message_utf8) + "</p>\n" + kFoot,
          {}};
}

Page StartPage() {
  const std::string list = "/spreader/auction_list.htm?q=";
  // Converted to GBK before the percent encoding, so that the links carry the same bytes as a word
  // sent by the form below, whose accept-charset is GBK.
  const std::string free_shipping = PercentEncodeAll(Gbk("包邮"));
  std::string html = Head("淘宝客推广演示站");
  html += "<h1>" + GbkLiteral("淘宝客推广演示站") + "</h1>\n<ul>\n";
  html += "<li><a href=\"" + list + free_shipping + "&cat=0&loc=&toPage=1\">" +
          GbkLiteral("包邮商品") + "</a></li>\n";
  html += "<li><a href=\"" + list + PercentEncodeAll(Gbk("手机")) + "&cat=1512&loc=&toPage=1\">" +
          GbkLiteral("手机") + "</a></li>\n";
  html += "<li><a href=\"" + list +
          "&cat=16&conts=10&conte=30&loc=" + PercentEncodeAll(Gbk("江苏,浙江,上海")) +
          "&user_type=1&toPage=1\">" + GbkLiteral("女装，佣金 10% 到 30%，江浙沪商城卖家") +
          "</a></li>\n</ul>\n";
  html +=
      "<form action=\"/spreader/auction_list.htm\" method=\"get\" accept-charset=\"GBK\">"
      "<input name=\"q\" /><input type=\"hidden\" name=\"cat\" value=\"0\" />"
      "<input type=\"submit\" value=\"" +
      GbkLiteral("搜索") + "\" /></form>\n";
  return {200, html + kFoot, {}};
}

Page ListPage(const Params& query, const std::string& raw_query, const PageLinks& links) {
  const Catalogue& catalogue = Catalogue::Get();
  ListQuery list_query = ParseListQuery(query);
  list_query.day = links.day;
  const std::vector<const Product*> found = catalogue.Search(list_query);
  // A missing toPage means the first page, and so does one below 1. A number past the last page is
  // kept and leads to the notice that nothing was found.
  int64_t page = Number(query, "toPage").value_or(1);
  if (page < 1) page = 1;
  const int64_t total = static_cast<int64_t>(found.size());
  // Rounds up: 81 products give (81 + 39) / 40 = 3 pages, 80 give 2, and none give 0.
  const int64_t pages = (total + kListPageSize - 1) / kListPageSize;

  std::string html = Head("淘宝客推广 - 搜索推广商品");
  html += "<h1>" + GbkLiteral("搜索推广商品") + "</h1>\n";
  html += "<p class=\"summary\">" + GbkLiteral("共找到 ") + std::to_string(total) +
          GbkLiteral(" 件商品，第 ") + std::to_string(page) + "/" + std::to_string(pages) +
          GbkLiteral(" 页") + "</p>\n";

  // Page 3 starts at index 80, so of 81 products it shows one. With no products, first and total
  // are both 0, and the notice takes the table's place.
  const int64_t first = (page - 1) * kListPageSize;
  if (first >= total) {
    html += "<p class=\"empty\">" + GbkLiteral("没有找到符合条件的商品。") + "</p>\n";
  } else {
    html += "<table class=\"auction-list\">\n<tr><th>" + GbkLiteral("图片") + "</th><th>" +
            GbkLiteral("商品") + "</th><th>" + GbkLiteral("价格") + "</th><th>" +
            GbkLiteral("佣金比率") + "</th><th>" + GbkLiteral("30天推广量") + "</th><th>" +
            GbkLiteral("卖家") + "</th></tr>\n";
    const int64_t last = std::min(total, first + kListPageSize);
    for (int64_t i = first; i < last; ++i) {
      const Product& p = *found[static_cast<size_t>(i)];
      const Seller& s = catalogue.SellerOf(p);
      const std::string id = std::to_string(p.id);
      const std::string item = "http://" + links.item_host + "/item.htm?id=" + id;
      html += "<tr class=\"item\">\n";
      html += "<td class=\"pic\"><a target=\"_blank\" href=\"" + item + "\"><img src=\"http://" +
              links.affiliate_host + "/bao/uploaded/" + p.picture +
              "_sum.jpg\" alt=\"\" /></a></td>\n";
      html +=
          "<td class=\"title\"><a class=\"get-code\" href=\"javascript:void(0);\" "
          "onclick=\"getSingleCode('" +
          id + "');\">" + GbkLiteral("获取代码") + "</a> <a target=\"_blank\" href=\"" + item +
          "\">" + p.title + "</a></td>\n";
      // Uses the same day as the search above, so the prices shown belong to the day that
      // list_query.day names.
      html += "<td class=\"price\"><span class=\"preprice\">" + GbkLiteral("一口价") + "</span> " +
              Yuan(PriceOnDay(p, links.day)) + " " + GbkLiteral("元") + "</td>\n";
      html += "<td class=\"commission\">" + Yuan(p.commission_bp) + "%</td>\n";
      html +=
          "<td class=\"volume\">" + std::to_string(p.promotions) + GbkLiteral(" 件") + "</td>\n";
      // A relative address: it resolves next to the list page, under /spreader/ on whichever host
      // served it, while the picture address above names the affiliate host.
      html += "<td class=\"shop\"><a target=\"_blank\" href=\"adShopHotList.htm?oid=" +
              std::to_string(s.oid) + "\">" + s.nick + "</a>" +
              (s.mall ? " <span class=\"mall\">" + GbkLiteral("商城") + "</span>" : std::string()) +
              "<br />" + LocationText(s) + "</td>\n";
      html += "</tr>\n";
    }
    html += "</table>\n";
  }

  std::string kept;
  // Works on the raw query, so encoded words go back exactly as they came. Each kept part brings
  // its own '&': "q=a&toPage=2&cat=0" becomes "q=a&cat=0&", and the new toPage is appended
  // directly.
  for (const std::string& part : SplitOn(raw_query, "&"))
    if (part.rfind("toPage=", 0) != 0) kept += part + "&";
  html += "<div class=\"pages\">";
  if (page > 1)
    html += "<a href=\"auction_list.htm?" + kept + "toPage=" + std::to_string(page - 1) + "\">" +
            GbkLiteral("上一页") + "</a> ";
  // The last page has no next link, and an empty result has neither link, as its page is 1 and its
  // page count 0.
  if (page < pages)
    html += "<a href=\"auction_list.htm?" + kept + "toPage=" + std::to_string(page + 1) + "\">" +
            GbkLiteral("下一页") + "</a>";
  html += "</div>\n";
  return {200, html + kFoot, {}};
}

Page AuctionCodePage(const Params& query, const PageLinks& links) {
  // Checked before the product is looked up, so a missing or wrong token gives 403 whatever
  // auction_id says.
  if (Param(query, "_tb_token_") != links.auction_code_token)
    return ErrorPage(403, "安全校验失败，请重新登录后再获取代码。");
  const auto id = Number(query, "auction_id");
  const Product* p = id ? Catalogue::Get().FindProduct(*id) : nullptr;
  // Unlike the shop and item pages, an unknown or missing product is answered with 200 and an
  // error paragraph. A client has to tell it by the body, which then lacks the textarea with the
  // link.
  if (!p)
    return {200,
            Head("获取推广代码") + "<p class=\"error\">" + GbkLiteral("该商品不存在或已下架。") +
                "</p>\n" + kFoot,
            {}};
  return {200,
          Head("获取推广代码") + "<h2>" + GbkLiteral("商品推广代码") + "</h2>\n<p class=\"item\">" +
              p->title + "</p>\n<p>" + GbkLiteral("推广链接：") +
              "</p>\n<textarea id=\"code\" readonly=\"readonly\" class=\"foroverflow\">" +
              ClickLink(links, p->id) + "</textarea>\n" + kFoot,
          {}};
}

Page ShopHotListPage(const Params& query, const PageLinks& links) {
  const Catalogue& catalogue = Catalogue::Get();
  const auto oid = Number(query, "oid");
  const Seller* s = oid ? catalogue.FindSeller(*oid) : nullptr;
  if (!s) return ErrorPage(404, "店铺不存在。");
  const std::string oid_text = std::to_string(s->oid);
  std::string html = Head("店铺推广 - 热销商品");
  html += "<div class=\"shop-info\">\n<ul>\n";
  html += "<li class=\"nick\">" + GbkLiteral("掌柜：") + "<a target=\"_blank\" href=\"http://" +
          links.item_host + "/shop/view_shop.htm?user_number_id=" + oid_text + "\">" + s->nick +
          "</a><i></i></li>\n";
  html += "<li class=\"credit\">" + GbkLiteral("掌柜信用：") + "\n<em>" +
          std::to_string(s->credit_score) + "</em><i class=\"rank\"></i></li>\n";
  html += "<li class=\"loc\"><span>" + GbkLiteral("掌柜地址：") + "</span>  " + LocationText(*s) +
          "</li>\n";
  if (s->mall) html += "<li class=\"mall\">" + GbkLiteral("淘宝商城") + "</li>\n";
  html += "</ul>\n<p class=\"prom\"><a target=\"_blank\" href=\"http://" + links.affiliate_host +
          "/spreader/gen_shop_prom_code.htm?pid=" + oid_text + "\">" +
          GbkLiteral("获取店铺推广代码") + "</a></p>\n</div>\n";
  html += "<h3>" + GbkLiteral("热销商品") + "</h3>\n<ul class=\"hot\">\n";
  int shown = 0;
  for (const Product& p : catalogue.products) {
    // Compares addresses, not numbers. This holds only while FindSeller and SellerOf both refer to
    // the one Seller object in the catalogue.
    if (&catalogue.SellerOf(p) != s) continue;
    html += "<li><a target=\"_blank\" href=\"http://" + links.item_host +
            "/item.htm?id=" + std::to_string(p.id) + "\">" + p.title + "</a> " +
            Yuan(PriceOnDay(p, links.day)) + " " + GbkLiteral("元") + "</li>\n";
    // The list is the shop's first eight products in catalogue order; they are not sorted by
    // promotions.
    if (++shown == 8) break;
  }
  return {200, html + "</ul>\n" + kFoot, {}};
}

Page ShopPromotionCodePage(const Params& query, const PageLinks& links) {
  // The parameter is called pid but holds the seller's oid, as ShopHotListPage writes it in its
  // promotion link.
  const auto oid = Number(query, "pid");
  const Seller* s = oid ? Catalogue::Get().FindSeller(*oid) : nullptr;
  if (!s) return ErrorPage(404, "店铺不存在。");
  return {200,
          Head("获取店铺推广代码") + "<h2>" + GbkLiteral("店铺推广代码") + "</h2>\n<p>" + s->nick +
              "</p>\n<textarea readonly=\"readonly\" rows=\"3\" cols=\"80\">\n" +
              ClickLink(links, s->oid) + "\n</textarea>\n" + kFoot,
          {}};
}

// Takes the day alone instead of PageLinks, because this page contains no links.
Page ItemPage(const Params& query, int day) {
  const Catalogue& catalogue = Catalogue::Get();
  const auto id = Number(query, "id");
  const Product* p = id ? catalogue.FindProduct(*id) : nullptr;
  if (!p) return ErrorPage(404, "商品不存在。");
  const Seller& s = catalogue.SellerOf(*p);
  return {200,
          Head("商品详情") + "<h1>" + p->title + "</h1>\n<p>" + GbkLiteral("价格：") +
              Yuan(PriceOnDay(*p, day)) + " " + GbkLiteral("元") + "</p>\n<p>" +
              GbkLiteral("分类：") + CategoryName(p->category_id) + "</p>\n<p>" +
              GbkLiteral("卖家：") + s.nick + " " + LocationText(s) + "</p>\n" + kFoot,
          {}};
}

}  // namespace ovrindle::demo
