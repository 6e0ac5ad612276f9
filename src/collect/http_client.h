#pragma once
// The program's HTTP client: one GET at a time over a long-lived libcurl handle, so the
// connection to a host is kept open between requests. Each client keeps its own cookie
// store in memory (fed by Set-Cookie and Set-Cookie2), follows no redirect, and reports
// every network or protocol failure only as a false result.
//
// A run owns two of them: the list client `m_http` (ListClient) for list pages and product
// promotion code pages, and the seller client `m_http2` (SellerClient) for shop hot-list
// pages and shop promotion code pages. FetchListPage and FetchSellerPage name those roles.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ovrindle {

// Time and size limits of one request. A silent server would otherwise hold a run (and
// a stop request, which lets the current row finish) for ever.
struct HttpLimits {
  // The connection must be open within this time.
  std::chrono::milliseconds connect_timeout{15'000};
  // A request in which no byte moves for this long fails (waiting for the answer counts).
  std::chrono::milliseconds stall_timeout{60'000};
  // A body larger than this fails.
  size_t max_body = size_t{32} << 20;
};

class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET over HTTP/1.1 with "Accept: text/html, */*" and the User-Agent
  // "Mozilla/3.0 (compatible; Indy Library)". The address must start with "http://"; its
  // path and query are sent byte for byte as given (no percent-encoding, no dot-segment
  // removal); a fragment is not sent. An address that the request line cannot carry (a
  // space or a control byte) fails before anything is sent, and so does an empty address.
  //
  // Succeeds only when the final answer has a 2xx status and no Location header (interim
  // 1xx answers are skipped); `body` then receives the entity body as raw bytes, after
  // removal of any transfer coding and without any character-set conversion. On failure
  // the result is false and `body` is left as it was.
  bool Get(const std::string& address, std::string& body);

  // A check made before a request starts, about once a second while it runs (more often
  // while data flows) and whenever Interrupt wakes it; when it returns true the request stops at
  // once and fails. Set it while no request is running; it may be called on the requesting thread
  // only, so it must be cheap and thread-safe in what it reads (an atomic flag, typically).
  void SetAbortHook(std::function<bool()> hook);

  // Wakes a request waiting for the network so that it asks the abort hook at once. The
  // only call that is safe from another thread.
  void Interrupt();

  // Called on the requesting thread just before each request is sent; a run uses it as
  // the hold point where a paused run waits. Set it while no request is running.
  void SetBeforeRequest(std::function<void()> hook);

  const HttpLimits& limits() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The list client's fetch: list pages and product promotion code pages.
inline bool FetchListPage(HttpClient& m_http, const std::string& address, std::string& body) {
  return m_http.Get(address, body);
}

// The seller client's fetch: shop hot-list pages and shop promotion code pages.
inline bool FetchSellerPage(HttpClient& m_http2, const std::string& address, std::string& body) {
  return m_http2.Get(address, body);
}

}  // namespace ovrindle
