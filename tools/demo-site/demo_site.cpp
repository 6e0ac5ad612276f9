#include "demo_site.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "catalogue.h"
#include "collect/data/lookup_tables.h"
#include "picture.h"
#include "text/gbk.h"

namespace ovrindle::demo {
namespace {

constexpr int kPageSize = 40;
constexpr const char* kHtml = "text/html; charset=GBK";
constexpr const char* kText = "text/plain; charset=GBK";

using Params = std::map<std::string, std::string>;

// An answer before the faults are applied to it.
struct Page {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  const char* type = kHtml;
};

std::optional<int64_t> Number(const Params& params, const char* name) {
  const auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  int64_t value = 0;
  const char* begin = it->second.data();
  const char* end = begin + it->second.size();
  const auto [rest, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

std::string Param(const Params& params, const char* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::vector<std::string> SplitOn(const std::string& text, auto is_separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (is_separator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

ListQuery ParseListQuery(const Params& p) {
  ListQuery q;
  q.words = SplitOn(Param(p, "q"), [](char c) { return c == ' ' || c == '\t'; });
  q.category = Param(p, "cat");
  q.commission_from = Number(p, "conts");
  q.commission_to = Number(p, "conte");
  q.promotions_from = Number(p, "hs");
  q.promotions_to = Number(p, "he");
  q.price_from = Number(p, "cs");
  q.price_to = Number(p, "ce");
  q.credit_from = Number(p, "rs");
  q.credit_to = Number(p, "re");
  q.places = SplitOn(Param(p, "loc"), [](char c) { return c == ','; });
  q.mall_only = Param(p, "user_type") == "1";
  return q;
}

// Program texts are UTF-8 in the source; the pages are GBK.
const std::string& G(const char* utf8) {
  static std::mutex mutex;
  static std::map<const char*, std::string> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(utf8);
  if (it == cache.end()) it = cache.emplace(utf8, Gbk(utf8)).first;
  return it->second;
}

std::string Head(const char* title_utf8) {
  return "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
         "<title>" +
         G(title_utf8) + "</title>\n</head>\n<body>\n";
}

constexpr const char* kFoot = "</body>\n</html>\n";

std::string Percent(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string CategoryName(const std::string& id) {
  for (const LookupEntry& e : CategoryIds())
    if (e.value == id) return Gbk(e.item);
  return id;
}

std::string ErrorPage(int status, const char* message_utf8) {
  return Head("出错了") + "<h1>" + std::to_string(status) + "</h1>\n<p>" + G(message_utf8) +
         "</p>\n" + kFoot;
}

// The list page. Every product's pieces sit on lines of their own, in product order: the
// picture line, the title line (with the code button), the price line and the shop line.
std::string ListPage(const Params& params, const std::string& target, const std::string& aff,
                     const std::string& item_host) {
  const Catalogue& catalogue = Catalogue::Get();
  const std::vector<const Product*> found = catalogue.Search(ParseListQuery(params));
  int64_t page = Number(params, "toPage").value_or(1);
  if (page < 1) page = 1;
  const int64_t total = static_cast<int64_t>(found.size());
  const int64_t pages = (total + kPageSize - 1) / kPageSize;

  std::string html = Head("淘宝客推广 - 搜索推广商品");
  html += "<h1>" + G("搜索推广商品") + "</h1>\n";
  html += "<p class=\"summary\">" + G("共找到 ") + std::to_string(total) + G(" 件商品，第 ") +
          std::to_string(page) + "/" + std::to_string(pages) + G(" 页") + "</p>\n";

  const int64_t first = (page - 1) * kPageSize;
  if (first >= total) {
    html += "<p class=\"empty\">" + G("没有找到符合条件的商品。") + "</p>\n";
  } else {
    html += "<table class=\"auction-list\">\n<tr><th>" + G("图片") + "</th><th>" + G("商品") +
            "</th><th>" + G("价格") + "</th><th>" + G("佣金比率") + "</th><th>" + G("30天推广量") +
            "</th><th>" + G("卖家") + "</th></tr>\n";
    const int64_t last = std::min(total, first + kPageSize);
    for (int64_t i = first; i < last; ++i) {
      const Product& p = *found[static_cast<size_t>(i)];
      const Seller& s = catalogue.SellerOf(p);
      const std::string id = std::to_string(p.id);
      const std::string item = "http://" + item_host + "/item.htm?id=" + id;
      html += "<tr class=\"item\">\n";
      html += "<td class=\"pic\"><a target=\"_blank\" href=\"" + item + "\"><img src=\"http://" +
              aff + "/bao/uploaded/" + p.picture + "_sum.jpg\" alt=\"\" /></a></td>\n";
      html +=
          "<td class=\"title\"><a class=\"get-code\" href=\"javascript:void(0);\" "
          "onclick=\"getSingleCode('" +
          id + "');\">" + G("获取代码") + "</a> <a target=\"_blank\" href=\"" + item + "\">" +
          p.title + "</a></td>\n";
      html += "<td class=\"price\"><span class=\"preprice\">" + G("一口价") + "</span> " +
              Yuan(p.price_cents) + " " + G("元") + "</td>\n";
      html += "<td class=\"commission\">" + Yuan(p.commission_bp) + "%</td>\n";
      html += "<td class=\"volume\">" + std::to_string(p.promotions) + G(" 件") + "</td>\n";
      html += "<td class=\"shop\"><a target=\"_blank\" href=\"adShopHotList.htm?oid=" +
              std::to_string(s.oid) + "\">" + s.nick + "</a>" +
              (s.mall ? " <span class=\"mall\">" + G("商城") + "</span>" : std::string()) +
              "<br />" + LocationText(s) + "</td>\n";
      html += "</tr>\n";
    }
    html += "</table>\n";
  }

  // Page links keep the query as it came, with the page number replaced.
  std::string query = target.substr(std::min(target.size(), target.find('?') + 1));
  std::string kept;
  for (const std::string& part : SplitOn(query, [](char c) { return c == '&'; }))
    if (part.rfind("toPage=", 0) != 0) kept += part + "&";
  html += "<div class=\"pages\">";
  if (page > 1)
    html += "<a href=\"auction_list.htm?" + kept + "toPage=" + std::to_string(page - 1) + "\">" +
            G("上一页") + "</a> ";
  if (page < pages)
    html += "<a href=\"auction_list.htm?" + kept + "toPage=" + std::to_string(page + 1) + "\">" +
            G("下一页") + "</a>";
  html += "</div>\n";
  return html + kFoot;
}

// Letters that stand for an item or shop number in the click links, so that the only long
// digit run of a link is the affiliate number.
std::string ClickCode(int64_t number) {
  static const char kLetters[] = "QwErTyUiOpAsDfGhJkLz";
  std::string code = "7HZ6jH";
  for (char c : std::to_string(number)) code += kLetters[(c - '0') * 2 + (code.size() & 1)];
  return code;
}

std::string ClickLink(const std::string& click_host, const std::string& affiliate_number,
                      int64_t number) {
  return "http://" + click_host + "/t_8?e=" + ClickCode(number) + "&p=mm_" + affiliate_number +
         "_0_0&n=19";
}

}  // namespace

std::string DecodeQueryValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 &&
        hex(value[i + 2]) >= 0) {
      out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
      i += 2;
    } else if (value[i] == '+') {
      out += ' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

Params QueryParameters(const std::string& target) {
  Params params;
  const size_t question = target.find('?');
  if (question == std::string::npos) return params;
  std::string query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  for (const std::string& part : SplitOn(query, [](char c) { return c == '&'; })) {
    const size_t equals = part.find('=');
    std::string name = DecodeQueryValue(part.substr(0, equals));
    std::string value =
        equals == std::string::npos ? "" : DecodeQueryValue(part.substr(equals + 1));
    params.emplace(std::move(name), std::move(value));  // the first one counts
  }
  return params;
}

bool RecordedRequest::HasCookie(const std::string& name) const {
  for (const std::string& part : SplitOn(cookie, [](char c) { return c == ';'; })) {
    const size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos && part.compare(start, name.size() + 1, name + "=") == 0)
      return true;
  }
  return false;
}

struct DemoSite::Impl {
  DemoSiteConfig config;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool started = false;
  std::string error;
  std::string affiliate_host;

  mutable std::mutex mutex;  // guards what follows
  std::condition_variable stop_signal;
  bool stopping = false;
  Faults faults;
  std::vector<RecordedRequest> requests;
  std::atomic<uint64_t> sessions{0};

  // Waits up to `time` (for ever when nullopt); false when the site is stopping.
  bool Wait(std::optional<std::chrono::milliseconds> time) {
    std::unique_lock lock(mutex);
    if (!time) {
      stop_signal.wait(lock, [&] { return stopping; });
      return false;
    }
    return !stop_signal.wait_for(lock, *time, [&] { return stopping; });
  }

  Page Route(const httplib::Request& req, const Params& params) {
    const Catalogue& catalogue = Catalogue::Get();
    const std::string& aff = affiliate_host;
    if (req.path == "/spreader/auction_list.htm") {
      Page page{200, ListPage(params, req.target, aff, config.item_host), {}};
      // A session cookie, kept once given, and a visit cookie of the older kind.
      std::string session;
      for (const std::string& part :
           SplitOn(req.get_header_value("Cookie"), [](char c) { return c == ';'; })) {
        const size_t start = part.find_first_not_of(' ');
        if (start != std::string::npos && part.compare(start, 12, "ovr_session=") == 0)
          session = part.substr(start + 12);
      }
      if (session.empty()) session = std::string("S").append(std::to_string(++sessions));
      page.headers.emplace_back("Set-Cookie", "ovr_session=" + session + "; Path=/");
      page.headers.emplace_back("Set-Cookie2", "ovr_visit=1; Version=\"1\"; Path=\"/\"");
      return page;
    }
    if (req.path == "/spreader/gen_auction_code.htm") {
      if (Param(params, "_tb_token_") != config.auction_code_token)
        return {403, ErrorPage(403, "安全校验失败，请重新登录后再获取代码。"), {}};
      const auto id = Number(params, "auction_id");
      const Product* p = id ? catalogue.FindProduct(*id) : nullptr;
      if (!p)
        return {200,
                Head("获取推广代码") + "<p class=\"error\">" + G("该商品不存在或已下架。") +
                    "</p>\n" + kFoot,
                {}};
      return {200,
              Head("获取推广代码") + "<h2>" + G("商品推广代码") + "</h2>\n<p class=\"item\">" +
                  p->title + "</p>\n<p>" + G("推广链接：") +
                  "</p>\n<textarea id=\"code\" readonly=\"readonly\" class=\"foroverflow\">" +
                  ClickLink(config.click_host, config.affiliate_number, p->id) + "</textarea>\n" +
                  kFoot,
              {}};
    }
    if (req.path == "/spreader/adShopHotList.htm") {
      const auto oid = Number(params, "oid");
      const Seller* s = oid ? catalogue.FindSeller(*oid) : nullptr;
      if (!s) return {404, ErrorPage(404, "店铺不存在。"), {}};
      const std::string oid_text = std::to_string(s->oid);
      std::string html = Head("店铺推广 - 热销商品");
      html += "<div class=\"shop-info\">\n<ul>\n";
      html += "<li class=\"nick\">" + G("掌柜：") + "<a target=\"_blank\" href=\"http://" +
              config.item_host + "/shop/view_shop.htm?user_number_id=" + oid_text + "\">" +
              s->nick + "</a><i></i></li>\n";
      html += "<li class=\"credit\">" + G("掌柜信用：") + "\n<em>" +
              std::to_string(s->credit_score) + "</em><i class=\"rank\"></i></li>\n";
      html +=
          "<li class=\"loc\"><span>" + G("掌柜地址：") + "</span>  " + LocationText(*s) + "</li>\n";
      if (s->mall) html += "<li class=\"mall\">" + G("淘宝商城") + "</li>\n";
      html += "</ul>\n<p class=\"prom\"><a target=\"_blank\" href=\"http://" + aff +
              "/spreader/gen_shop_prom_code.htm?pid=" + oid_text + "\">" + G("获取店铺推广代码") +
              "</a></p>\n</div>\n";
      html += "<h3>" + G("热销商品") + "</h3>\n<ul class=\"hot\">\n";
      int shown = 0;
      for (const Product& p : catalogue.products) {
        if (&catalogue.SellerOf(p) != s) continue;
        html += "<li><a target=\"_blank\" href=\"http://" + config.item_host +
                "/item.htm?id=" + std::to_string(p.id) + "\">" + p.title + "</a> " +
                Yuan(p.price_cents) + " " + G("元") + "</li>\n";
        if (++shown == 8) break;
      }
      return {200, html + "</ul>\n" + kFoot, {}};
    }
    if (req.path == "/spreader/gen_shop_prom_code.htm") {
      const auto oid = Number(params, "pid");
      const Seller* s = oid ? catalogue.FindSeller(*oid) : nullptr;
      if (!s) return {404, ErrorPage(404, "店铺不存在。"), {}};
      return {200,
              Head("获取店铺推广代码") + "<h2>" + G("店铺推广代码") + "</h2>\n<p>" + s->nick +
                  "</p>\n<textarea readonly=\"readonly\" rows=\"3\" cols=\"80\">\n" +
                  ClickLink(config.click_host, config.affiliate_number, s->oid) +
                  "\n</textarea>\n" + kFoot,
              {}};
    }
    if (req.path == "/item.htm") {
      const auto id = Number(params, "id");
      const Product* p = id ? catalogue.FindProduct(*id) : nullptr;
      if (!p) return {404, ErrorPage(404, "商品不存在。"), {}};
      const Seller& s = catalogue.SellerOf(*p);
      return {200,
              Head("商品详情") + "<h1>" + p->title + "</h1>\n<p>" + G("价格：") +
                  Yuan(p->price_cents) + " " + G("元") + "</p>\n<p>" + G("分类：") +
                  CategoryName(p->category_id) + "</p>\n<p>" + G("卖家：") + s.nick + " " +
                  LocationText(s) + "</p>\n" + kFoot,
              {}};
    }
    if (req.path.rfind(kPicturePathPrefix, 0) == 0)
      return {200, PictureFor(req.path), {}, "image/bmp"};
    if (req.path == "/") {
      const std::string list = "/spreader/auction_list.htm?q=";
      const std::string free_shipping = Percent(Gbk("包邮"));
      std::string html = Head("淘宝客推广演示站");
      html += "<h1>" + G("淘宝客推广演示站") + "</h1>\n<ul>\n";
      html += "<li><a href=\"" + list + free_shipping + "&cat=0&loc=&toPage=1\">" + G("包邮商品") +
              "</a></li>\n";
      html += "<li><a href=\"" + list + Percent(Gbk("手机")) + "&cat=1512&loc=&toPage=1\">" +
              G("手机") + "</a></li>\n";
      html += "<li><a href=\"" + list +
              "&cat=16&conts=10&conte=30&loc=" + Percent(Gbk("江苏,浙江,上海")) +
              "&user_type=1&toPage=1\">" + G("女装，佣金 10% 到 30%，江浙沪商城卖家") +
              "</a></li>\n</ul>\n";
      html +=
          "<form action=\"/spreader/auction_list.htm\" method=\"get\" accept-charset=\"GBK\">"
          "<input name=\"q\" /><input type=\"hidden\" name=\"cat\" value=\"0\" />"
          "<input type=\"submit\" value=\"" +
          G("搜索") + "\" /></form>\n";
      return {200, html + kFoot, {}};
    }
    return {404, ErrorPage(404, "页面不存在。"), {}};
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
    {
      std::lock_guard lock(mutex);
      requests.push_back({req.method, req.target, req.path, req.version,
                          req.get_header_value("Cookie"), req.get_header_value("User-Agent"),
                          req.get_header_value("Accept"), req.remote_port});
      f = faults;
    }
    const auto hits = [&](const auto& set) { return set.count(req.path) || set.count("*"); };
    const auto find = [&](const auto& map) {
      auto it = map.find(req.path);
      return it != map.end() ? it : map.find("*");
    };

    if (f.delay.count() > 0 && !Wait(f.delay)) {
      res.status = 503;
      return;
    }
    if (hits(f.silent)) {
      Wait(std::nullopt);  // until the site stops
      res.status = 503;
      return;
    }
    Page page;
    if (auto it = find(f.status); it != f.status.end()) {
      page.status = it->second;
      // 204 and 304 answers never carry a body.
      if (page.status != 204 && page.status != 304)
        page.body = ErrorPage(page.status, "演示站按要求返回的状态。");
      if (page.status >= 301 && page.status <= 308 && page.status != 304)
        page.headers.emplace_back("Location", "http://" + affiliate_host + "/spreader/moved.htm");
      if (page.status == 401)
        page.headers.emplace_back("WWW-Authenticate", "Basic realm=\"alimama\"");
    } else if (auto body = find(f.body); body != f.body.end()) {
      page.body = body->second;
    } else {
      page = Route(req, QueryParameters(req.target));
    }
    if (hits(f.empty_body)) page.body.clear();

    res.status = page.status;
    for (auto& [name, value] : page.headers) res.headers.emplace(name, value);
    if (hits(f.cut_body)) {
      auto body = std::make_shared<std::string>(std::move(page.body));
      res.set_content_provider(body->size(), kHtml,
                               [body](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), body->size() / 2);
                                 return false;  // closes the connection short of the length
                               });
    } else if (hits(f.chunked)) {
      auto body = std::make_shared<std::string>(std::move(page.body));
      res.set_chunked_content_provider(kHtml, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size())
          sink.write(body->data() + offset, std::min<size_t>(1000, body->size() - offset));
        if (offset + 1000 >= body->size()) sink.done();
        return true;
      });
    } else {
      res.set_content(page.body, page.type);
    }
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
  s.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Headers and body go out in separate writes; without this a kept connection waits for
  // the client's delayed acknowledgement (some 40 ms) on every answer.
  s.server.set_tcp_nodelay(true);
  s.server.set_keep_alive_max_count(100000);
  s.server.set_keep_alive_timeout(5);
  s.server.set_idle_interval(0, 100'000);  // idle keep-alive connections notice a stop soon
  s.server.Get(".*",
               [&s](const httplib::Request& req, httplib::Response& res) { s.Handle(req, res); });
  if (s.config.port == 0) {
    s.port = s.server.bind_to_any_port(s.config.bind_address);
  } else {
    s.port = s.server.bind_to_port(s.config.bind_address, s.config.port) ? s.config.port : -1;
  }
  if (s.port <= 0) {
    s.error = "cannot listen on " + s.config.bind_address + ":" + std::to_string(s.config.port);
    return false;
  }
  s.affiliate_host = s.config.affiliate_host.empty()
                         ? s.config.bind_address + ":" + std::to_string(s.port)
                         : s.config.affiliate_host;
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
  settings.AffiliateHost = impl_->affiliate_host;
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
}

}  // namespace ovrindle::demo
