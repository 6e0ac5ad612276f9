#pragma once
// The demo affiliate site's product catalogue: a few thousand products and a few hundred
// sellers, generated the same way on every start so that tests can rely on it. All text
// is GBK, as the affiliate platform's pages are.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrindle::demo {

struct Seller {
  int64_t oid = 0;           // the shop's number on the platform (adShopHotList.htm?oid=)
  std::string nick;          // GBK
  int credit_level = 1;      // 1 (one heart) .. 20 (five gold crowns), as the credit codes
  int64_t credit_score = 0;  // the rating points behind the level
  std::string province;      // GBK, e.g. 浙江
  std::string city;          // GBK, e.g. 杭州; equal to the province for 北京, 上海 ...
  bool mall = false;         // a mall (淘宝商城) seller
};

struct Product {
  int64_t id = 0;           // the item number (item.htm?id=)
  std::string title;        // GBK
  int64_t price_cents = 0;  // price in fen
  int commission_bp = 0;    // commission rate in hundredths of a per cent
  int promotions = 0;       // promotions in the last 30 days
  std::string category_id;  // one of the category ids of the list address
  size_t seller = 0;        // index into Catalogue::sellers
  std::string picture;      // path of the picture below /bao/uploaded/, e.g. i2/T1abc.jpg
};

// The search of one list page; an absent bound does not filter.
struct ListQuery {
  std::vector<std::string> words;                         // GBK; every one must occur in the title
  std::string category;                                   // empty or "0": every category
  std::optional<int64_t> commission_from, commission_to;  // per cent
  std::optional<int64_t> promotions_from, promotions_to;
  std::optional<int64_t> price_from, price_to;    // yuan
  std::optional<int64_t> credit_from, credit_to;  // credit codes 1..20
  std::vector<std::string> places;                // GBK province or city names
  bool mall_only = false;
};

class Catalogue {
 public:
  static const Catalogue& Get();

  std::vector<Product> products;  // in list order
  std::vector<Seller> sellers;

  const Product* FindProduct(int64_t id) const;
  const Seller* FindSeller(int64_t oid) const;
  const Seller& SellerOf(const Product& product) const { return sellers[product.seller]; }

  // The products that the query selects, in list order.
  std::vector<const Product*> Search(const ListQuery& query) const;

 private:
  Catalogue();
};

// The lowest rating points of each credit level 1..20.
int64_t CreditLevelFloor(int level);

// "浙江 杭州", or just "上海" where province and city are the same.
std::string LocationText(const Seller& seller);

// "12.50": a price in fen as yuan with two decimals.
std::string Yuan(int64_t cents);

// True when `word` occurs in the GBK text `text` at a character boundary, ASCII letters
// compared without case.
bool ContainsWord(const std::string& text, const std::string& word);

}  // namespace ovrindle::demo
