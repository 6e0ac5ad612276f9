#pragma once
// The demo site's pages: plain functions from a request's query to a GBK HTML page. They
// read the catalogue and know nothing of the server, its cookies or its faults.

#include <string>
#include <utility>
#include <vector>

#include "query.h"

namespace ovrindle::demo {

// An answer: a status, a GBK HTML body, and the headers that the server and the faults add
// to it (the pages themselves add none).
struct Page {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  const char* type = "text/html; charset=GBK";
};

// The hosts and numbers that the pages link with.
struct PageLinks {
  std::string affiliate_host;  // where the shop and promotion links lead (host:port)
  std::string item_host;
  std::string click_host;
  std::string auction_code_token;  // the _tb_token_ that the promotion code page accepts
  std::string affiliate_number;    // the digits of the click links that a PID replaces
  int day = 0;                     // the prices shown are that day's (PriceOnDay)
};

// Products a list page shows.
inline constexpr int kListPageSize = 40;

// "/": example searches and a search form.
Page StartPage();

// "/spreader/auction_list.htm": the products that the query selects, kListPageSize a page
// (toPage). Every product's pieces sit on lines of their own, in product order: the
// picture line, the title line (with the code button), the price line and the shop line.
// The page links keep `raw_query` as it came, with the page number replaced.
Page ListPage(const Params& query, const std::string& raw_query, const PageLinks& links);

// "/spreader/gen_auction_code.htm": a product's promotion link (_tb_token_, auction_id).
Page AuctionCodePage(const Params& query, const PageLinks& links);

// "/spreader/adShopHotList.htm": a shop's details and hot list (oid).
Page ShopHotListPage(const Params& query, const PageLinks& links);

// "/spreader/gen_shop_prom_code.htm": a shop's promotion link (pid).
Page ShopPromotionCodePage(const Params& query, const PageLinks& links);

// "/item.htm": a product page (id).
Page ItemPage(const Params& query, int day = 0);

// A short page for an error status, with a message (UTF-8 in the source).
Page ErrorPage(int status, const char* message_utf8);

}  // namespace ovrindle::demo
