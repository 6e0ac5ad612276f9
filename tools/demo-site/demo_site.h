#pragma once
// The demo affiliate site: a small HTTP server on a loopback address that plays the
// affiliate platform for the demo and for the tests. It serves, in GBK HTML:
//
//   /                                   a start page with example links
//   /spreader/auction_list.htm          the product list, filtered by the list address's
//                                       parameters, 40 products a page (toPage)
//   /spreader/gen_auction_code.htm      a product's promotion code (_tb_token_, auction_id)
//   /spreader/adShopHotList.htm?oid=    a shop's hot list with the seller's details
//   /spreader/gen_shop_prom_code.htm    a shop's promotion code (pid=)
//   /item.htm?id=                       a product page (when ItemHost points here)
//   /bao/uploaded/...                   a product's picture (the list page's picture
//                                       addresses point here)
//   /debug/requests                     the requests seen so far, one per line
//
// The pages themselves are in pages.h, the faults in faults.h. The server routes each
// request to its page, gives the list page's cookies, records every request with the
// cookies it carried, and applies the faults.

#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "text/settings.h"

namespace ovrindle::demo {

struct DemoSiteConfig {
  // Loopback address to listen on, and port (0: a free one).
  std::string bind_address = "127.0.0.1";
  int port = 0;
  // The hosts the pages link to. An empty affiliate host means the site's own
  // "address:port", so the list page's shop links and the shop page's promotion link
  // lead back here.
  std::string affiliate_host;
  std::string item_host = Settings{}.ItemHost;
  std::string click_host = Settings{}.ClickHost;
  // The _tb_token_ that the product promotion code page accepts.
  std::string auction_code_token = Settings{}.AuctionCodeToken;
  // The affiliate number in the click links (the digits a PID replaces).
  std::string affiliate_number = "26417937";
  // The day of the demo whose prices the pages show (0: the catalogue's own; see
  // PriceOnDay in catalogue.h).
  int day = 0;
  Faults faults;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as received
  std::string path;
  std::string version;
  std::string cookie;  // the Cookie header, empty when none was sent
  std::string user_agent;
  std::string accept;
  int remote_port = 0;  // the client's port: the same for requests on one connection

  // True when the Cookie header holds a cookie of that name.
  bool HasCookie(const std::string& name) const;
};

class DemoSite {
 public:
  explicit DemoSite(DemoSiteConfig config = {});
  ~DemoSite();  // stops the site
  DemoSite(const DemoSite&) = delete;
  DemoSite& operator=(const DemoSite&) = delete;

  // Binds and starts serving on a thread of its own. False when the address cannot be
  // bound (or is not a loopback address); the reason is in error().
  bool Start();
  // Ends every answer in progress (silent ones included) and stops serving. Idempotent.
  void Stop();

  int port() const;
  // "127.0.0.1:PORT": the site's own address, the AffiliateHost of its clients.
  std::string address() const;
  // The settings that make a client talk to this site: AffiliateHost as the pages link it,
  // and the item host, click host and token the site uses.
  Settings settings() const;
  const std::string& error() const;

  // The faults apply from the next request on; safe while the site runs.
  void SetFaults(Faults faults);
  Faults faults() const;

  // The requests seen so far, oldest first (/debug/ requests are not recorded).
  std::vector<RecordedRequest> Requests() const;
  // Forgets the requests seen, and starts the load below afresh.
  void ClearRequests();

  // How many requests the site was answering at once since ClearRequests (or the start):
  // on average over the time from the first request's arrival to the last answer, and at
  // most.
  struct Load {
    double mean_in_flight = 0;
    int peak_in_flight = 0;
  };
  Load RequestLoad() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle::demo
