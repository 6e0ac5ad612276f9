#pragma once
// What the tests against the demo affiliate site share: its page paths and the clients'
// short time limits, so that the time-limit cases end quickly.

#include <chrono>

#include "collect/http_client.h"

namespace ovrindle::testing_support {

inline constexpr const char* kList = "/spreader/auction_list.htm";
inline constexpr const char* kPromo = "/spreader/gen_auction_code.htm";
inline constexpr const char* kShop = "/spreader/adShopHotList.htm";
inline constexpr const char* kShopCode = "/spreader/gen_shop_prom_code.htm";

inline HttpLimits ShortLimits() {
  using namespace std::chrono_literals;
  HttpLimits limits;
  limits.connect_timeout = 2000ms;
  limits.stall_timeout = 1000ms;
  return limits;
}

}  // namespace ovrindle::testing_support
