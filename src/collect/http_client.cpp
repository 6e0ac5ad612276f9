#include "collect/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrindle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kAccept = "Accept: text/html, */*";

void InitCurlOnce() {
  // Before any handle exists and before a second thread can race for it.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Splits at `sep` where it is not inside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == sep && !quoted) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

bool HasControlBytes(std::string_view s) {
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The parts of an "http://" address that the request needs.
struct Address {
  std::string host;    // lower case, without user information and port
  std::string target;  // path and query, as written; "/" when there is no path
};

bool SplitAddress(std::string_view address, Address& out) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithNoCase(address, kScheme)) return false;
  std::string_view rest = address.substr(kScheme.size());
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (const size_t hash = target.find('#'); hash != std::string_view::npos)
    target = target.substr(0, hash);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  out.host = Lower(host);
  out.target.clear();
  if (target.empty() || target.front() == '?') out.target.push_back('/');
  out.target.append(target);
  return true;
}

// Turns one Set-Cookie2 header value into cookie lines in the Netscape format that the
// cookie engine reads (libcurl itself only reads Set-Cookie). A cookie whose Domain does
// not cover the host that set it is refused.
std::vector<std::string> CookieLinesFromSetCookie2(std::string_view value, const Address& from) {
  std::vector<std::string> lines;
  std::string default_path(from.target.substr(0, from.target.find('?')));
  default_path = default_path.substr(0, default_path.rfind('/'));
  if (default_path.empty()) default_path = "/";

  for (std::string_view cookie : SplitOutsideQuotes(value, ',')) {
    const std::vector<std::string_view> fields = SplitOutsideQuotes(cookie, ';');
    const std::string_view pair = Trim(fields.front());
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = Trim(pair.substr(0, equals));
    const std::string_view cookie_value = Trim(pair.substr(equals + 1));
    if (name.empty() || name.front() == '$') continue;

    std::string domain = from.host;
    bool subdomains = false;
    std::string path = default_path;
    bool secure = false;
    long long expires = 0;  // a session cookie
    bool refused = false;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::string_view field = Trim(fields[i]);
      const size_t eq = field.find('=');
      const std::string key = Lower(Trim(field.substr(0, eq)));
      const std::string_view arg =
          eq == std::string_view::npos ? std::string_view{} : Unquote(Trim(field.substr(eq + 1)));
      if (key == "path" && !arg.empty() && arg.front() == '/') {
        path = std::string(arg);
      } else if (key == "domain" && !arg.empty()) {
        std::string d = Lower(arg);
        if (d.front() != '.') d.insert(d.begin(), '.');
        const bool covers =
            from.host == d.substr(1) || (from.host.size() > d.size() && from.host.ends_with(d));
        if (!covers) refused = true;
        domain = d;
        subdomains = true;
      } else if (key == "max-age" && !arg.empty()) {
        long long seconds = 0;
        bool digits = true;
        for (char c : arg) {
          if (c < '0' || c > '9' || seconds > 100'000'000'000LL) {
            digits = false;
            break;
          }
          seconds = seconds * 10 + (c - '0');
        }
        if (digits)
          expires = seconds == 0 ? 1 : static_cast<long long>(std::time(nullptr)) + seconds;
      } else if (key == "secure") {
        secure = true;
      }
    }
    if (refused || HasControlBytes(name) || HasControlBytes(cookie_value) ||
        HasControlBytes(path) || HasControlBytes(domain))
      continue;
    lines.push_back(domain + '\t' + (subdomains ? "TRUE" : "FALSE") + '\t' + path + '\t' +
                    (secure ? "TRUE" : "FALSE") + '\t' + std::to_string(expires) + '\t' +
                    std::string(name) + '\t' + std::string(cookie_value));
  }
  return lines;
}

}  // namespace

struct HttpClient::Impl {
  HttpLimits limits;
  CURL* handle = nullptr;
  // The transfer runs in a multi handle so that another thread can wake it at once
  // (Interrupt); the multi handle also keeps the open connection between requests.
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  std::function<bool()> abort_hook;
  std::function<void()> before_request;

  // State of the request in flight.
  std::string body;
  bool location = false;  // the current answer carries a Location header
  bool too_big = false;
  std::vector<std::string> set_cookie2;
  Clock::time_point last_activity;

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const size_t n = size * count;
    self.last_activity = Clock::now();
    if (n > self.limits.max_body - self.body.size()) {
      self.too_big = true;
      return 0;  // ends the transfer with a write error
    }
    self.body.append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const size_t n = size * count;
    self.last_activity = Clock::now();
    const std::string_view line(data, n);
    if (StartsWithNoCase(line, "http/")) {
      self.location = false;  // a new answer begins (after an interim one, say)
    } else if (StartsWithNoCase(line, "location:")) {
      self.location = true;
    } else if (StartsWithNoCase(line, "set-cookie2:")) {
      self.set_cookie2.emplace_back(Trim(line.substr(12)));
    }
    return n;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& self = *static_cast<Impl*>(user);
    if (self.abort_hook && self.abort_hook()) return 1;
    if (Clock::now() - self.last_activity > self.limits.stall_timeout) return 1;
    return 0;
  }

  // curl_easy_perform through the multi handle: waits at most a second at a time, and at
  // once when Interrupt wakes it, then asks the abort hook.
  CURLcode Perform() {
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) break;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_RECV_ERROR;
        break;
      }
      if (abort_hook && abort_hook()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
          result = message->data.result;
    }
    curl_multi_remove_handle(multi, handle);
    return result;
  }

  void Configure() {
    headers = curl_slist_append(headers, kAccept);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
};

HttpClient::HttpClient(HttpLimits limits) : impl_(std::make_unique<Impl>()) {
  InitCurlOnce();
  impl_->limits = limits;
  impl_->handle = curl_easy_init();
  impl_->multi = curl_multi_init();
  if (impl_->handle) impl_->Configure();
}

HttpClient::~HttpClient() {
  if (impl_->handle) curl_easy_cleanup(impl_->handle);
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  curl_slist_free_all(impl_->headers);
}

void HttpClient::SetAbortHook(std::function<bool()> hook) {
  impl_->abort_hook = std::move(hook);
}

void HttpClient::SetBeforeRequest(std::function<void()> hook) {
  impl_->before_request = std::move(hook);
}

void HttpClient::Interrupt() {
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

const HttpLimits& HttpClient::limits() const {
  return impl_->limits;
}

bool HttpClient::Get(const std::string& address, std::string& body) {
  Impl& s = *impl_;
  if (address.empty() || !s.handle || !s.multi) return false;
  Address parts;
  if (!SplitAddress(address, parts)) return false;
  if (s.before_request) s.before_request();
  if (s.abort_hook && s.abort_hook()) return false;

  s.body.clear();
  s.location = false;
  s.too_big = false;
  s.set_cookie2.clear();
  s.last_activity = Clock::now();
  // The whole address goes to libcurl for the host, port and cookie matching; the request
  // line carries the target exactly as written (libcurl would percent-encode some bytes).
  curl_easy_setopt(s.handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(s.handle, CURLOPT_REQUEST_TARGET, parts.target.c_str());
  const CURLcode result = s.Perform();

  // Cookies count whatever the outcome, as those of Set-Cookie do.
  for (const std::string& value : s.set_cookie2)
    for (const std::string& line : CookieLinesFromSetCookie2(value, parts))
      curl_easy_setopt(s.handle, CURLOPT_COOKIELIST, line.c_str());

  long status = 0;
  curl_easy_getinfo(s.handle, CURLINFO_RESPONSE_CODE, &status);
  const bool ok = result == CURLE_OK && status >= 200 && status <= 299 && !s.location && !s.too_big;
  if (ok) body.swap(s.body);
  s.body = std::string();  // a large body is not kept between requests
  s.set_cookie2.clear();
  return ok;
}

}  // namespace ovrindle
