#pragma once
// The program's HTTP clients and the engine that runs their transfers.
//
// An HttpClient is one role: the list client (`list_client`) for list pages and
// product promotion code pages, or the seller client (`seller_client`) for shop
// hot-list pages and shop promotion code pages, both in the collection's manner; or the
// window's picture client, in libcurl's plain manner. A collection client keeps one cookie
// store in memory (fed by Set-Cookie and Set-Cookie2), shared by all its transfers. Every
// request of a client goes by the client's HttpPolicy (redirects, protocols, proxy, time
// and size limits), set on the request's handle before it starts; a client reports every
// network or protocol failure only as a false result, with the reason kept in LastFailure.
//
// An HttpEngine runs transfers of any number of clients at once over one libcurl multi
// handle on the calling thread, with no thread per request: it starts them in the order
// asked (unless held, spaced by a rate cap or waiting to be tried again) and calls each
// one's completion from HttpEngine::RunOnce. It keeps the connections its transfers
// opened for later ones to the same host. HttpClient::Get is one transfer run to its end
// on an engine of the client's own.
//
// libcurl's global state is set up while any client or engine exists, on whichever thread
// makes the first one, and cleaned up when the last one goes; the run's engine and the
// window's picture fetcher may come and go on their own threads.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovrindle {

// Time and size limits of one request. A silent or crawling server would otherwise hold a
// run (and a stop request) for ever. Each exceeded limit is an ordinary failed fetch.
struct HttpLimits {
  // The connection must be open within this time.
  std::chrono::milliseconds connect_timeout{15'000};
  // A request in which no byte moves for this long fails (waiting for the answer counts).
  std::chrono::milliseconds stall_timeout{60'000};
  // The whole request, from its start to the last byte of the body.
  std::chrono::milliseconds deadline{120'000};
  // Once the answer's headers are in, at least this many body bytes a second, averaged
  // over `floor_window`.
  size_t floor_speed = 1024;
  std::chrono::milliseconds floor_window{30'000};
  // After a stop request, requests in flight get this long to end on their own.
  std::chrono::milliseconds stop_grace{2'000};
  // A body larger than this fails.
  size_t max_body = size_t{32} << 20;
};

// How a client's requests go. The default is the collection's: no redirect followed, plain
// HTTP only, no proxy whatever the environment says.
struct HttpPolicy {
  enum class Proxy {
    None,             // straight to the server
    FromEnvironment,  // libcurl's own choice: http_proxy, https_proxy, no_proxy...
  };
  // Redirects followed, at most. With 0 none is, and an answer carrying a Location header
  // fails as Redirect; otherwise a redirect beyond the last fails (FetchError::Other).
  long max_redirects = 0;
  // The schemes the address and every redirect may use, as libcurl lists them.
  std::string protocols = "http";
  Proxy proxy = Proxy::None;
  HttpLimits limits;
};

// What a client's requests carry besides the address, and what the client keeps.
enum class HttpManner {
  // The affiliate platform's roles: see HttpClient::Get.
  Collect,
  // libcurl's plain GET: its own HTTP version and headers (no User-Agent), the address as
  // libcurl reads it (any scheme the policy allows), no cookies.
  Plain,
};

// The slowest request rate an engine keeps: one request a day.
inline constexpr double kSlowestRate = 1.0 / 86400;

// Why a fetch failed: the classes of libcurl's errors that the user is told of.
enum class FetchError {
  None,
  BadAddress,   // empty, not http://, or not carried by a request line; nothing was sent
  Refused,      // the connection was refused
  TimedOut,     // a time limit: connect, stall, deadline or floor speed
  Status,       // an answer other than 2xx
  EmptyAnswer,  // the connection closed without any answer
  Resolve,      // the host name did not resolve
  Cut,          // the answer broke off (in its headers or its body, a reset, a receive error)
  Cancelled,    // ended by an abort or a stop's grace running out
  Unreachable,  // the connection could not be opened for another reason
  TooLarge,     // a body over the limit, or headers too large to hold
  BadAnswer,    // not an HTTP answer, or one that breaks the protocol
  Redirect,     // an answer carrying a Location header (never followed)
  Other,        // anything else; `detail` holds libcurl's text
};

// The reason the user reads, in Chinese (UTF-8), for each class but None, Status and
// Redirect, whose texts carry the status: "连接被拒绝", "请求超时", "服务器返回空应答",
// "无法解析主机名", "连接中断"...
const char* FetchErrorText(FetchError error);

struct FetchFailure {
  FetchError error = FetchError::None;
  std::string host;  // host[:port] as written in the address
  // The answer's status, when one came; on a success too, for a caller that takes only
  // some of the 2xx answers.
  long status = 0;
  // libcurl's own text, in English; for a log, never shown as the reason.
  std::string detail;
  // Whether trying again may help: a connection error, a time-out, a cut answer or a 5xx.
  bool retryable = false;
  // The tries made, the last one included (engine transfers; 0 for a client's Get).
  int tries = 0;

  // What went wrong, in UTF-8 Chinese: FetchErrorText, "HTTP 404" for a status, and
  // "服务器要求跳转（HTTP 302）" for an answer with a Location header.
  std::string Reason() const;
  // "<host[:port]>：<reason>"; empty when nothing failed.
  std::string Text() const;
};

class HttpEngine;

class HttpClient {
 public:
  // A collection client with the default policy under these limits.
  explicit HttpClient(HttpLimits limits = {});
  HttpClient(HttpManner manner, HttpPolicy policy);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // In the collection's manner: GET over HTTP/1.1 with "Accept: text/html, */*" and the
  // User-Agent "Mozilla/3.0 (compatible; Indy Library)". The address must start with
  // "http://"; its path and query are sent byte for byte as given (no percent-encoding, no
  // dot-segment removal), except that a '#', which a request target cannot carry, goes out
  // as %23, and except in the requests of redirects followed. An address that the request
  // line cannot carry (a space or a control byte) fails before anything is sent, and so
  // does an empty address.
  //
  // In libcurl's plain manner, the address goes to libcurl as it is; one it cannot carry
  // (a space or a control byte) or an empty one fails before anything is sent.
  //
  // Succeeds only when the final answer has a 2xx status and, unless the policy follows
  // redirects, no Location header (interim 1xx answers are skipped); `body` then receives
  // the entity body as raw bytes, after removal of any transfer coding and without any
  // character-set conversion. On failure the result is false and `body` is left as it was.
  bool Get(const std::string& address, std::string& body);

  // The reason of the last failed fetch of this client (its Get or its engine transfers);
  // reset by every success.
  const FetchFailure& LastFailure() const;

  // For Get: a check made before a request starts and while it runs (at least four times a
  // second); when it returns true the request stops at once and fails. Set it while no
  // request is running; it is called on the requesting thread.
  void SetAbortHook(std::function<bool()> hook);

  const HttpLimits& limits() const;

  struct Impl;  // the role's handles, shared by its transfers on any engine

 private:
  friend class HttpEngine;
  std::unique_ptr<Impl> impl_;
};

class HttpEngine {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the engine's thread, from RunOnce, once per Fetch. `body` holds the entity
  // body on success and may be taken.
  using Done = std::function<void(bool ok, std::string& body, const FetchFailure& failure)>;

  HttpEngine();
  ~HttpEngine();  // ends every transfer without calling its completion
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // A failed try that may be helped by trying again (FetchFailure::retryable) is tried up
  // to this many more times, after 0.5 s, 1 s, 2 s... plus up to a quarter more at random.
  void SetRetries(int retries);
  // At most this many requests (tries) a second start, spaced evenly; 0 (or less) for no
  // cap. A rate below kSlowestRate counts as kSlowestRate.
  void SetRate(double per_second);
  // While this returns true, no request starts; those running go on.
  void SetHold(std::function<bool()> hold);
  // From `when` on, every transfer queued or running ends as Cancelled, and so does every
  // later one at once. nullopt lifts it.
  void EndAllAt(std::optional<Clock::time_point> when);

  // Queues a GET of `address` through `client`, which must outlive the transfer. When
  // `may_retry` is given, a failed try is tried again only while it returns true (asked at
  // each failed try, on the engine's thread).
  void Fetch(HttpClient& client, std::string address, Done done,
             std::function<bool()> may_retry = nullptr);

  // Starts what may start, moves the transfers on and calls the completions of those that
  // ended. When none ended, first waits for the network, a timer or Wake (at most 250 ms).
  void RunOnce();
  // Makes a waiting RunOnce return at once. Safe from any thread.
  void Wake();

  // Ends every transfer queued or running without calling its completion, and puts the
  // settings above back to their defaults. The open connections stay.
  void Discard();

  // Transfers queued, waiting to be tried again or running.
  size_t Pending() const;
  // Requests started so far (each try counts).
  size_t Started() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle
