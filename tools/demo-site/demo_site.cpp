#include "demo_site.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <sys/socket.h>
#endif
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "catalogue.h"
#include "pages.h"
#include "picture.h"
#include "query.h"

namespace ovrindle::demo {
namespace {

constexpr const char* kText = "text/plain; charset=GBK";

}  // namespace

bool RecordedRequest::HasCookie(const std::string& name) const {
  return CookieValue(cookie, name).has_value();
}

struct DemoSite::Impl {
  DemoSiteConfig config;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool started = false;
  std::string error;
  PageLinks links;  // complete once the port is known

  mutable std::mutex mutex;  // guards what follows
  std::condition_variable stop_signal;
  bool stopping = false;
  Faults faults;
  std::vector<RecordedRequest> requests;
  std::atomic<uint64_t> sessions{0};
  // The load: requests being answered, and its integral over time since the first arrival.
  using Clock = std::chrono::steady_clock;
  int in_flight = 0;
  int peak_in_flight = 0;
  double in_flight_seconds = 0;
  std::optional<Clock::time_point> first_arrival;
  Clock::time_point last_change;

  // A request arrives (+1) or its answer is made (-1). Under `mutex`.
  void Load(int change) {
    const Clock::time_point now = Clock::now();
    if (!first_arrival) first_arrival = now;
    in_flight_seconds += in_flight * std::chrono::duration<double>(now - last_change).count();
    last_change = now;
    in_flight += change;
    peak_in_flight = std::max(peak_in_flight, in_flight);
  }

  // Waits up to `time` (for ever when nullopt); false when the site is stopping.
  bool Wait(std::optional<std::chrono::milliseconds> time) {
    std::unique_lock lock(mutex);
    if (!time) {
      stop_signal.wait(lock, [&] { return stopping; });
      return false;
    }
    return !stop_signal.wait_for(lock, *time, [&] { return stopping; });
  }

  // The page at the request's path. The list page gives a session cookie, kept once
  // given, and a visit cookie of the older kind.
  Page Route(const httplib::Request& req) {
    const Params query = QueryParameters(req.target);
    if (req.path == "/spreader/auction_list.htm") {
      Page page = ListPage(query, RawQuery(req.target), links);
      std::string session = CookieValue(req.get_header_value("Cookie"), "ovr_session").value_or("");
      if (session.empty()) session = std::string("S").append(std::to_string(++sessions));
      page.headers.emplace_back("Set-Cookie", "ovr_session=" + session + "; Path=/");
      page.headers.emplace_back("Set-Cookie2", "ovr_visit=1; Version=\"1\"; Path=\"/\"");
      return page;
    }
    if (req.path == "/spreader/gen_auction_code.htm") return AuctionCodePage(query, links);
    if (req.path == "/spreader/adShopHotList.htm") return ShopHotListPage(query, links);
    if (req.path == "/spreader/gen_shop_prom_code.htm") return ShopPromotionCodePage(query, links);
    if (req.path == "/item.htm") return ItemPage(query, links.day);
    if (req.path.rfind(kPicturePathPrefix, 0) == 0)
      return {200, PictureFor(req.path), {}, "image/bmp"};
    if (req.path == "/") return StartPage();
    return ErrorPage(404, "页面不存在。");
  }

  std::string RequestLog() const {
    std::lock_guard lock(mutex);
    std::string text;
    for (const RecordedRequest& r : requests)
      text += r.method + " " + r.target + "\tCookie: " + r.cookie + "\n";
    return text;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/debug/requests") {
      res.set_content(RequestLog(), kText);
      return;
    }
    Faults f;
    struct Answering {
      Impl& site;
      explicit Answering(Impl& s) : site(s) {}
      ~Answering() {
        std::lock_guard lock(site.mutex);
        site.Load(-1);
      }
    };
    {
      std::lock_guard lock(mutex);
      Load(+1);
    }
    const Answering answering(*this);
    {
      std::lock_guard lock(mutex);
      requests.push_back({req.method, req.target, req.path, req.version,
                          req.get_header_value("Cookie"), req.get_header_value("User-Agent"),
                          req.get_header_value("Accept"), req.remote_port});
      f = faults;
    }
    if (f.delay.count() > 0 && !Wait(f.delay)) {
      res.status = 503;
      return;
    }
    if (FaultApplies(f.silent, req.target)) {
      Wait(std::nullopt);  // until the site stops
      res.status = 503;
      return;
    }
    std::optional<Page> answer = FaultAnswer(f, req.target, links.affiliate_host);
    SendAnswer(f, req.target, answer ? std::move(*answer) : Route(req), res);
  }
};

DemoSite::DemoSite(DemoSiteConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->faults = impl_->config.faults;
}

DemoSite::~DemoSite() {
  Stop();
}

bool DemoSite::Start() {
  Impl& s = *impl_;
  if (s.started) return true;
  in_addr address{};
  if (inet_pton(AF_INET, s.config.bind_address.c_str(), &address) != 1 ||
      (ntohl(address.s_addr) >> 24) != 127) {
    s.error = "the demo site listens on a loopback address (127.x.x.x) only, not '" +
              s.config.bind_address + "'";
    return false;
  }
  Catalogue::Get();  // built before the first request
  // A kept-alive connection holds its thread, so this many connections are served at once,
  // each request with the same delay: a run with 8 connections per client, and spares for
  // a browser or the tests' own requests.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(48); };
  // Headers and body go out in separate writes; without this a kept connection waits for
  // the client's delayed acknowledgement (some 40 ms) on every answer.
  s.server.set_tcp_nodelay(true);
  s.server.set_keep_alive_max_count(100000);
  s.server.set_keep_alive_timeout(5);
  s.server.set_idle_interval(0, 100'000);  // idle keep-alive connections notice a stop soon
  socket_t listener = INVALID_SOCKET;
  s.server.set_socket_options([&listener](socket_t sock) {
    httplib::default_socket_options(sock);
    if (listener == INVALID_SOCKET) listener = sock;
  });
  s.server.Get(".*",
               [&s](const httplib::Request& req, httplib::Response& res) { s.Handle(req, res); });
  if (s.config.port == 0) {
    s.port = s.server.bind_to_any_port(s.config.bind_address);
  } else {
    s.port = s.server.bind_to_port(s.config.bind_address, s.config.port) ? s.config.port : -1;
  }
  s.server.set_socket_options(httplib::default_socket_options);  // `listener` goes away
  if (s.port <= 0) {
    s.error = "cannot listen on " + s.config.bind_address + ":" + std::to_string(s.config.port);
    return false;
  }
  // The library listens with a backlog of 5: more connections opened at once lose their
  // first SYN and wait a second for the retry. A second listen() raises it.
  int accepting = 0;
#ifdef _WIN32
  int size = sizeof accepting;
  char* const value = reinterpret_cast<char*>(&accepting);
#else
  socklen_t size = sizeof accepting;
  int* const value = &accepting;
#endif
  if (listener != INVALID_SOCKET &&
      getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, value, &size) == 0 && accepting)
    ::listen(listener, 128);
  s.links = {s.config.affiliate_host.empty() ? s.config.bind_address + ":" + std::to_string(s.port)
                                             : s.config.affiliate_host,
             s.config.item_host,
             s.config.click_host,
             s.config.auction_code_token,
             s.config.affiliate_number,
             s.config.day};
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // A stop only reaches a server that has begun its accept loop.
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.started = true;
  return true;
}

void DemoSite::Stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.stop_signal.notify_all();
  s.server.stop();
  if (s.thread.joinable()) s.thread.join();
  s.started = false;
}

int DemoSite::port() const {
  return impl_->port;
}

std::string DemoSite::address() const {
  return impl_->config.bind_address + ":" + std::to_string(impl_->port);
}

Settings DemoSite::settings() const {
  Settings settings;
  settings.AffiliateHost = impl_->links.affiliate_host;
  settings.ItemHost = impl_->config.item_host;
  settings.ClickHost = impl_->config.click_host;
  settings.AuctionCodeToken = impl_->config.auction_code_token;
  return settings;
}

const std::string& DemoSite::error() const {
  return impl_->error;
}

void DemoSite::SetFaults(Faults faults) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults = std::move(faults);
}

Faults DemoSite::faults() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->faults;
}

std::vector<RecordedRequest> DemoSite::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void DemoSite::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
  impl_->in_flight_seconds = 0;
  impl_->peak_in_flight = impl_->in_flight;
  impl_->first_arrival.reset();
  impl_->last_change = Impl::Clock::now();
}

DemoSite::Load DemoSite::RequestLoad() const {
  std::lock_guard lock(impl_->mutex);
  const Impl& s = *impl_;
  Load load;
  load.peak_in_flight = s.peak_in_flight;
  if (s.first_arrival && s.last_change > *s.first_arrival)
    load.mean_in_flight = s.in_flight_seconds /
                          std::chrono::duration<double>(s.last_change - *s.first_arrival).count();
  return load;
}

}  // namespace ovrindle::demo
