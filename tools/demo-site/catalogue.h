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
  int day = 0;  // the prices of that day (see PriceOnDay)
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

// A product's price on day `day` of the demo, in fen. Day 0 is the catalogue's price. On a
// later day about one product in ten is cheaper (by 5 to 30 %) and one in twenty dearer
// (by 5 to 20 %) than on day 0, the rest at their day-0 price. Which products move and by
// how much follows from the product's id and the day alone; days do not add up (day 2 is
// day 0's price moved once, not day 1's), so a product cheaper on day 1 may be back up on
// day 2.
int64_t PriceOnDay(const Product& product, int day);
// How a day moves a product's price: -1 cheaper, +1 dearer, 0 not at all.
int PriceMoveOnDay(int64_t product_id, int day);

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
