#pragma once
// A product's lookups as one chain of requests on the run's engine: the promotion code page
// through the list client, then, for the seller's details, the shop hot-list page through
// the seller client and the shop promotion code page it names. A collection run starts one
// chain per product, several at once; the retry of failed lookups starts the same chain for
// one row after another. With shops reused, a shop's hot-list page is read once a run and
// its cells copied to the shop's other products, which wait (holding no request) while
// another product reads it.

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "collect/http_engine.h"
#include "collect/result_table.h"
#include "collect/run_observer.h"
#include "collect/scraper.h"

namespace ovrindle {

// The kinds of request a run makes (kRequestKinds), each with its own retry budget.
enum class RequestKind { ListPage, PromotionCode, ShopPage, ShopCode };

// One product's lookups: what they are asked for, what they found and how far they are.
struct ProductLookup {
  std::string item_id;
  std::string shop_page;   // the shop hot-list page address (GBK bytes)
  bool promotion = false;  // look up the promotion link
  bool seller = false;     // look up the seller's cells

  std::string promotion_link;
  SellerCells seller_cells;
  LookupFailures failed{};                       // why each lookup failed; empty if it did not
  std::array<bool, kLookupKinds> cut_by_stop{};  // a stop ended it

  bool done = false;              // every lookup asked for has ended
  bool waiting_for_shop = false;  // waits for a shop page another product is reading
  // Whether it holds a request (queued, running or waiting to be tried again).
  bool Busy() const { return !done && !waiting_for_shop; }
};

class ProductLookups {
 public:
  // Queues a request of `kind` through `client` on the engine, as HttpEngine::Fetch does.
  using Send = std::function<void(RequestKind kind, HttpClient& client, std::string address,
                                  HttpEngine::Done done)>;

  ProductLookups(Scraper& scraper, HttpClient& list_client, HttpClient& seller_client,
                 std::string pid, bool reuse_shops, Send send);

  // Starts the lookups `lookup` asks for; it must stay where it is until `lookup.done`.
  // Without any asked for it is done at once.
  void Start(ProductLookup& lookup);

 private:
  // A shop hot-list page already read: its four seller cells.
  struct ShopRead {
    SellerCells cells;
    std::string shop_link_failed;  // why the shop promotion link could not be read
  };

  void LookUpSeller(ProductLookup& lookup);
  void ShopEnded(ProductLookup& lookup, bool read);
  static void Note(ProductLookup& lookup, LookupKind kind, bool ok, const FetchFailure& failure,
                   const std::string& found);

  Scraper& scraper_;
  HttpClient& list_client_;
  HttpClient& seller_client_;
  const std::string pid_;
  const bool reuse_shops_;
  const Send send_;
  std::map<std::string, ShopRead> shops_;  // read this run, by address
  // Shops being read, each with the products waiting for it, in order of waiting.
  std::map<std::string, std::vector<ProductLookup*>> reading_;
};

}  // namespace ovrindle
