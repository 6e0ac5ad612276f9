#include "collect/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/platform.h"
#include "collect/set_cookie2.h"
#include "text/bytes.h"

namespace ovrindle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kAccept = "Accept: text/html, */*";

// One user of libcurl's global state: a client or an engine, first of its members, so
// that the state is there before its handles and stays until they are gone. The first
// user sets it up, the last one cleans it up; between them no handle of a user lives, so
// neither call can race with a transfer on another thread.
class CurlGlobal {
 public:
  CurlGlobal() {
    std::lock_guard lock(Mutex());
    if (Users()++ == 0) curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  ~CurlGlobal() {
    std::lock_guard lock(Mutex());
    if (--Users() == 0) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static int& Users() {
    static int users = 0;
    return users;
  }
};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The parts of an "http://" address that the request needs.
struct Address {
  std::string host;       // lower case, without user information and port
  std::string target;     // path and query, as written but for '#' as %23; "/" when no path
  std::string authority;  // host[:port] as written, without user information
  std::string url;        // the address with the target as sent
};

// A collection address: "http://" only, its path and query kept for the request line.
bool SplitAddress(std::string_view address, Address& out) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithNoCase(address, kScheme)) return false;
  std::string_view rest = address.substr(kScheme.size());
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  out.host = AsciiLower(host);
  out.authority = std::string(authority);
  out.target.clear();
  if (target.empty() || target.front() != '/') out.target.push_back('/');
  for (char c : target) {
    if (c == '#')
      out.target.append("%23");
    else
      out.target.push_back(c);
  }
  out.url = "http://" + std::string(rest.substr(0, authority_end)) + out.target;
  return true;
}

bool Sendable(std::string_view address) {
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return !address.empty();
}

// The address of a request in `manner`; false when it cannot be sent. A plain address goes
// to libcurl as it is (no target of the program's own).
bool ReadAddress(HttpManner manner, std::string_view address, Address& out) {
  if (manner == HttpManner::Collect) return SplitAddress(address, out) && Sendable(address);
  if (!Sendable(address)) return false;
  std::string_view rest = address;
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
    rest = rest.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  out.authority = std::string(authority);
  out.url = std::string(address);
  return true;
}

// One GET and the state of its current try.
struct Transfer {
  HttpClient::Impl* client = nullptr;
  Address parts;
  HttpEngine::Done done;
  std::function<bool()> may_retry;    // asked before each try again; none: always
  int tries = 0;                      // tries started so far
  HttpEngine::Clock::time_point due;  // not before this time (a try again)

  CURL* handle = nullptr;  // while running
  size_t max_body = 0;
  bool follows = false;  // the policy follows redirects
  std::string body;
  bool location = false;  // the current answer carries a Location header
  bool too_big = false;
  bool timed_out = false;  // stall or floor speed
  std::vector<std::string> set_cookie2;
  Clock::time_point last_activity;
  std::optional<Clock::time_point> headers_in;  // of the final answer
  // Body bytes received by a point in time, for the floor speed; oldest first.
  std::deque<std::pair<Clock::time_point, size_t>> samples;

  void Reset() {
    body.clear();
    location = false;
    too_big = false;
    timed_out = false;
    set_cookie2.clear();
    last_activity = Clock::now();
    headers_in.reset();
    samples.clear();
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    self.last_activity = Clock::now();
    if (n > self.max_body - self.body.size()) {
      self.too_big = true;
      return 0;  // ends the transfer with a write error
    }
    self.body.append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    self.last_activity = Clock::now();
    const std::string_view line(data, n);
    if (StartsWithNoCase(line, "http/")) {
      // A new answer begins (after an interim one or a redirect followed, say).
      self.location = false;
      self.headers_in.reset();
      self.samples.clear();
    } else if (StartsWithNoCase(line, "location:")) {
      self.location = true;
    } else if (StartsWithNoCase(line, "set-cookie2:")) {
      self.set_cookie2.emplace_back(TrimHeaderSpace(line.substr(12)));
    } else if (TrimHeaderSpace(line).empty()) {
      long status = 0;
      curl_easy_getinfo(self.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) self.headers_in = self.last_activity;
    }
    return n;
  }
};

// Puts the cookies of one Set-Cookie2 value into the handle's cookie store.
void KeepSetCookie2(CURL* handle, const std::string& value, const Address& from) {
  for (const std::string& line : CookieLinesFromSetCookie2(
           value, from.host, from.target, static_cast<long long>(std::time(nullptr))))
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
}

// The class of a libcurl result; `os_error` is the system's error number of a failed
// connection. CURLE_OK gives None.
FetchError ClassifyCurlResult(CURLcode code, long os_error) {
  switch (code) {
    case CURLE_OK:
      return FetchError::None;
    case CURLE_URL_MALFORMAT:
      return FetchError::BadAddress;
    case CURLE_COULDNT_CONNECT:
      return os_error == ConnectionRefusedError() ? FetchError::Refused : FetchError::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchError::TimedOut;
    case CURLE_GOT_NOTHING:
      return FetchError::EmptyAnswer;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchError::Resolve;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return FetchError::Cut;
    case CURLE_ABORTED_BY_CALLBACK:
      return FetchError::Cancelled;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY:  // libcurl's answer to headers too large to hold
      return FetchError::TooLarge;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the answer's first line is not HTTP's
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_RANGE_ERROR:
      return FetchError::BadAnswer;
    default:
      return FetchError::Other;
  }
}

FetchFailure Classify(const Transfer& t, CURLcode result) {
  FetchFailure f;
  f.host = t.parts.authority;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &f.status);
  if (t.timed_out) {
    f.error = FetchError::TimedOut;
  } else if (t.too_big) {
    f.error = FetchError::TooLarge;
    f.detail = "the answer is larger than " + std::to_string(t.max_body) + " bytes";
    return f;
  } else if (result == CURLE_OK && !t.headers_in) {
    // The connection closed inside the final answer's headers: libcurl takes what came as
    // a whole answer without a body.
    f.error = FetchError::Cut;
    f.detail = "the connection closed inside the answer's headers";
  } else if (result == CURLE_OK) {
    const bool ok_status = f.status >= 200 && f.status <= 299;
    // A Location header on a 2xx answer is a redirect only for a policy that follows none.
    if (ok_status && !(t.location && !t.follows)) {
      FetchFailure none;
      none.status = f.status;
      return none;
    }
    f.error = ok_status ? FetchError::Redirect : FetchError::Status;
    f.retryable = f.status >= 500;
    return f;
  } else {
    long os_error = 0;
    if (result == CURLE_COULDNT_CONNECT) curl_easy_getinfo(t.handle, CURLINFO_OS_ERRNO, &os_error);
    f.error = ClassifyCurlResult(result, os_error);
    f.detail = curl_easy_strerror(result);
  }
  f.retryable = true;  // every failure of the network
  return f;
}

FetchFailure Failure(FetchError error, const Address& parts, std::string detail = {}) {
  FetchFailure f;
  f.error = error;
  f.host = parts.authority;
  f.detail = std::move(detail);
  return f;
}

}  // namespace

const char* FetchErrorText(FetchError error) {
  switch (error) {
    case FetchError::None:
      return "";
    case FetchError::BadAddress:
      return "地址无效";
    case FetchError::Refused:
      return "连接被拒绝";
    case FetchError::TimedOut:
      return "请求超时";
    case FetchError::Status:
      return "HTTP";
    case FetchError::EmptyAnswer:
      return "服务器返回空应答";
    case FetchError::Resolve:
      return "无法解析主机名";
    case FetchError::Cut:
      return "连接中断";
    case FetchError::Cancelled:
      return "请求已取消";
    case FetchError::Unreachable:
      return "无法连接服务器";
    case FetchError::TooLarge:
      return "应答过大";
    case FetchError::BadAnswer:
      return "应答格式错误";
    case FetchError::Redirect:
      return "服务器要求跳转";
    case FetchError::Other:
      break;
  }
  return "网络错误";
}

std::string FetchFailure::Reason() const {
  switch (error) {
    case FetchError::None:
      return {};
    case FetchError::Status:
      return "HTTP " + std::to_string(status);
    case FetchError::Redirect:
      return std::string(FetchErrorText(error)) + "（HTTP " + std::to_string(status) + "）";
    default:
      return FetchErrorText(error);
  }
}

std::string FetchFailure::Text() const {
  if (error == FetchError::None) return {};
  return host + "：" + Reason();
}

namespace {

// Sets the options of `policy` on a handle, before each request it runs.
void ApplyPolicy(CURL* handle, const HttpPolicy& policy) {
  const HttpLimits& limits = policy.limits;
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, policy.max_redirects > 0 ? 1L : 0L);
  if (policy.max_redirects > 0) {
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, policy.max_redirects);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, policy.protocols.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, policy.protocols.c_str());
  // "" for no proxy whatever the environment says; none set for libcurl's own choice.
  curl_easy_setopt(
      handle, CURLOPT_PROXY,
      policy.proxy == HttpPolicy::Proxy::None ? "" : static_cast<const char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
}

}  // namespace

struct HttpClient::Impl {
  CurlGlobal curl;  // first in, last out
  HttpManner manner = HttpManner::Collect;
  HttpPolicy policy;
  // The role's cookie store, shared by all its transfers. (Open connections stay with the
  // engine that ran them: sharing them through the share object loses answers in libcurl
  // 7.88 when several transfers start at once.)
  CURLSH* share = nullptr;
  std::vector<CURL*> idle;  // handles not running a transfer
  curl_slist* headers = nullptr;
  FetchFailure last_failure;
  std::function<bool()> abort_hook;
  std::unique_ptr<HttpEngine> own;  // runs Get

  bool Ready() const { return manner == HttpManner::Plain || share; }

  CURL* TakeHandle() {
    if (!idle.empty()) {
      CURL* handle = idle.back();
      idle.pop_back();
      return handle;
    }
    CURL* handle = curl_easy_init();
    if (handle) Configure(handle);
    return handle;
  }

  // The options of the client's manner, set once on each of its handles.
  void Configure(CURL* handle) {
    if (manner == HttpManner::Collect) {
      curl_easy_setopt(handle, CURLOPT_SHARE, share);
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
      curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
      curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  }
};

HttpClient::HttpClient(HttpLimits limits) : HttpClient(HttpManner::Collect, HttpPolicy{}) {
  impl_->policy.limits = limits;
}

HttpClient::HttpClient(HttpManner manner, HttpPolicy policy) : impl_(std::make_unique<Impl>()) {
  impl_->manner = manner;
  impl_->policy = std::move(policy);
  if (manner == HttpManner::Collect) {
    impl_->headers = curl_slist_append(nullptr, kAccept);
    impl_->share = curl_share_init();
    if (impl_->share) curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  impl_->own = std::make_unique<HttpEngine>();
}

HttpClient::~HttpClient() {
  impl_->own.reset();
  for (CURL* handle : impl_->idle) curl_easy_cleanup(handle);
  if (impl_->share) curl_share_cleanup(impl_->share);
  curl_slist_free_all(impl_->headers);
}

void HttpClient::SetAbortHook(std::function<bool()> hook) {
  impl_->abort_hook = std::move(hook);
}

const HttpLimits& HttpClient::limits() const {
  return impl_->policy.limits;
}

const FetchFailure& HttpClient::LastFailure() const {
  return impl_->last_failure;
}

bool HttpClient::Get(const std::string& address, std::string& body) {
  Impl& s = *impl_;
  Address parts;
  if (!ReadAddress(s.manner, address, parts) || !s.Ready()) {
    s.last_failure = Failure(FetchError::BadAddress, parts);
    return false;
  }
  if (s.abort_hook && s.abort_hook()) {
    s.last_failure = Failure(FetchError::Cancelled, parts);
    return false;
  }
  HttpEngine& engine = *s.own;
  engine.EndAllAt(std::nullopt);
  bool finished = false, ok = false;
  engine.Fetch(*this, address, [&](bool success, std::string& got, const FetchFailure&) {
    finished = true;
    ok = success;
    if (ok) body.swap(got);
  });
  while (!finished) {
    engine.RunOnce();
    if (!finished && s.abort_hook && s.abort_hook()) engine.EndAllAt(Clock::now());
  }
  return ok;
}

struct HttpEngine::Impl {
  CurlGlobal curl;  // first in, last out
  CURLM* multi = nullptr;
  int retries = 0;
  Clock::duration spacing{0};  // between request starts; 0 for no cap
  Clock::time_point next_start;
  std::function<bool()> hold;
  std::optional<Clock::time_point> end_all;
  std::list<std::unique_ptr<Transfer>> queued;   // in order of asking
  std::list<std::unique_ptr<Transfer>> running;  // in order of starting
  size_t started = 0;
  std::mt19937 random{std::random_device{}()};

  // Ends a try: hands back its handle, keeps the cookies of Set-Cookie2, and either
  // queues it again or reports it.
  void Finish(std::list<std::unique_ptr<Transfer>>::iterator it, CURLcode result) {
    std::unique_ptr<Transfer> t = std::move(*it);
    running.erase(it);
    curl_multi_remove_handle(multi, t->handle);
    // Cookies count whatever the outcome, as those of Set-Cookie do.
    if (t->client->manner == HttpManner::Collect)
      for (const std::string& value : t->set_cookie2) KeepSetCookie2(t->handle, value, t->parts);
    FetchFailure failure = result == CURLE_ABORTED_BY_CALLBACK
                               ? Failure(FetchError::Cancelled, t->parts)
                               : Classify(*t, result);
    t->client->idle.push_back(t->handle);
    t->handle = nullptr;
    const Clock::time_point now = Clock::now();
    failure.tries = t->tries;
    if (failure.retryable && t->tries <= retries && !end_all && (!t->may_retry || t->may_retry())) {
      // 0.5 s, 1 s, 2 s... and up to a quarter more, so that many waiting tries spread.
      const auto base = std::chrono::milliseconds(500) * (1 << (t->tries - 1));
      std::uniform_int_distribution<long long> extra(0, base.count() / 4);
      t->due = now + base + std::chrono::milliseconds(extra(random));
      t->body = std::string();
      queued.push_back(std::move(t));
      return;
    }
    Report(*t, failure);
  }

  static void Report(Transfer& t, const FetchFailure& failure) {
    t.client->last_failure = failure;
    std::string body = std::move(t.body);
    t.done(failure.error == FetchError::None, body, failure);
  }

  // Returns false when the transfer could not start and was reported.
  bool Start(std::unique_ptr<Transfer> t, Clock::time_point now) {
    CURL* handle = t->client->TakeHandle();
    if (!handle) {
      Report(*t, Failure(FetchError::Other, t->parts, "cannot create a transfer"));
      return false;
    }
    t->handle = handle;
    const HttpPolicy& policy = t->client->policy;
    ApplyPolicy(handle, policy);
    t->max_body = policy.limits.max_body;
    t->follows = policy.max_redirects > 0;
    t->Reset();
    ++t->tries;
    ++started;
    // The whole address goes to libcurl for the host, port and cookie matching; a
    // collection request line carries the target exactly as written (libcurl would
    // percent-encode some bytes), unless redirects are followed: they have targets of
    // their own.
    curl_easy_setopt(handle, CURLOPT_URL, t->parts.url.c_str());
    if (t->client->manner == HttpManner::Collect)
      curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET,
                       t->follows ? nullptr : t->parts.target.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, t.get());
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
      t->client->idle.push_back(handle);
      t->handle = nullptr;
      Report(*t, Failure(FetchError::Other, t->parts, "cannot start a transfer"));
      return false;
    }
    running.push_back(std::move(t));
    if (spacing.count() > 0) next_start = std::max(next_start, now) + spacing;
    return true;
  }

  // Starts the queued transfers that are due, in order, as far as the hold and the rate
  // cap allow; fails at once those that cannot be sent or come after the end.
  // Returns whether any transfer was reported.
  bool StartDue(Clock::time_point now) {
    bool reported = false;
    for (auto it = queued.begin(); it != queued.end();) {
      Transfer& t = **it;
      if (t.tries == 0 && t.parts.url.empty()) {
        std::unique_ptr<Transfer> bad = std::move(*it);
        it = queued.erase(it);
        Report(*bad, Failure(FetchError::BadAddress, bad->parts));
        reported = true;
        continue;
      }
      if (end_all && now >= *end_all) {
        std::unique_ptr<Transfer> ended = std::move(*it);
        it = queued.erase(it);
        Report(*ended, Failure(FetchError::Cancelled, ended->parts));
        reported = true;
        continue;
      }
      if (t.due > now || (hold && hold()) || (spacing.count() > 0 && now < next_start)) {
        ++it;
        continue;
      }
      std::unique_ptr<Transfer> ready = std::move(*it);
      it = queued.erase(it);
      if (!Start(std::move(ready), now)) reported = true;
    }
    return reported;
  }

  // The limits libcurl does not keep itself: no byte for too long, too few bytes once the
  // headers are in, and the end of all transfers.
  bool CheckLimits(Clock::time_point now) {
    bool reported = false;
    for (auto it = running.begin(); it != running.end();) {
      Transfer& t = **it;
      const HttpLimits& limits = t.client->policy.limits;
      bool stop = false;
      if (end_all && now >= *end_all) {
        stop = true;
      } else if (now - t.last_activity > limits.stall_timeout) {
        t.timed_out = stop = true;
      } else if (t.headers_in) {
        t.samples.emplace_back(now, t.body.size());
        const auto window_start = now - limits.floor_window;
        while (t.samples.size() > 1 && t.samples[1].first <= window_start) t.samples.pop_front();
        const auto& [since, bytes] = t.samples.front();
        const double seconds = std::chrono::duration<double>(limits.floor_window).count();
        if (since <= window_start && now - *t.headers_in >= limits.floor_window &&
            static_cast<double>(t.body.size() - bytes) <
                static_cast<double>(limits.floor_speed) * seconds)
          t.timed_out = stop = true;
      }
      if (!stop) {
        ++it;
        continue;
      }
      auto next = std::next(it);
      Finish(it, t.timed_out ? CURLE_OK : CURLE_ABORTED_BY_CALLBACK);
      it = next;
      reported = true;
    }
    return reported;
  }

  // When the next thing that no socket reports is due: a queued start, the end of all
  // transfers, libcurl's own timer; never more than 250 ms away.
  int WaitMs(Clock::time_point now) {
    Clock::time_point until = now + std::chrono::milliseconds(250);
    if (end_all) until = std::min(until, std::max(now, *end_all));
    if (!(hold && hold())) {
      for (const auto& t : queued) {
        Clock::time_point at = std::max(t->due, spacing.count() > 0 ? next_start : t->due);
        until = std::min(until, std::max(now, at));
      }
    }
    long curl_ms = -1;
    curl_multi_timeout(multi, &curl_ms);
    if (curl_ms >= 0) until = std::min(until, now + std::chrono::milliseconds(curl_ms));
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
  }
};

HttpEngine::HttpEngine() : impl_(std::make_unique<Impl>()) {
  impl_->multi = curl_multi_init();
  // Room for the open connections of a run's two clients at sixteen requests at once: the
  // lookups' and a list page read ahead.
  if (impl_->multi) curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, 40L);
}

HttpEngine::~HttpEngine() {
  Discard();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

void HttpEngine::Discard() {
  for (auto& t : impl_->running) {
    curl_multi_remove_handle(impl_->multi, t->handle);
    t->client->idle.push_back(t->handle);
  }
  impl_->running.clear();
  impl_->queued.clear();
  impl_->retries = 0;
  impl_->spacing = Clock::duration{0};
  impl_->hold = nullptr;
  impl_->end_all.reset();
}

void HttpEngine::SetRetries(int retries) {
  impl_->retries = std::max(0, retries);
}

void HttpEngine::SetRate(double per_second) {
  // Anything from one request a day to a million a second; slower would overflow the
  // spacing (and turn the cap off), faster is no cap worth keeping.
  if (!(per_second > 0)) {
    impl_->spacing = Clock::duration{0};
    return;
  }
  const double rate = std::clamp(per_second, kSlowestRate, 1e6);
  impl_->spacing =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate));
}

void HttpEngine::SetHold(std::function<bool()> hold) {
  impl_->hold = std::move(hold);
}

void HttpEngine::EndAllAt(std::optional<Clock::time_point> when) {
  impl_->end_all = when;
}

void HttpEngine::Fetch(HttpClient& client, std::string address, Done done,
                       std::function<bool()> may_retry) {
  auto t = std::make_unique<Transfer>();
  t->client = client.impl_.get();
  t->done = std::move(done);
  t->may_retry = std::move(may_retry);
  if (!ReadAddress(client.impl_->manner, address, t->parts) || !client.impl_->Ready())
    t->parts.url.clear();  // reported as a bad address by the next RunOnce
  impl_->queued.push_back(std::move(t));
}

void HttpEngine::RunOnce() {
  Impl& s = *impl_;
  if (!s.multi) {
    // Without a multi handle nothing can run: every transfer fails.
    for (auto& t : s.queued) Impl::Report(*t, Failure(FetchError::Other, t->parts, "no engine"));
    s.queued.clear();
    return;
  }
  Clock::time_point now = Clock::now();
  bool reported = s.StartDue(now);
  int running = 0;
  curl_multi_perform(s.multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    for (auto it = s.running.begin(); it != s.running.end(); ++it) {
      if ((*it)->handle != message->easy_handle) continue;
      s.Finish(it, message->data.result);
      reported = true;
      break;
    }
  }
  now = Clock::now();
  reported = s.CheckLimits(now) || reported;
  if (reported) return;
  curl_multi_poll(s.multi, nullptr, 0, s.WaitMs(now), nullptr);
}

void HttpEngine::Wake() {
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

size_t HttpEngine::Pending() const {
  return impl_->queued.size() + impl_->running.size();
}

size_t HttpEngine::Started() const {
  return impl_->started;
}

}  // namespace ovrindle
