#pragma once
// The program's HTTP clients and the policy their requests go by.
//
// An HttpClient is one role: the list client (`list_client`) for list pages and
// product promotion code pages, or the seller client (`seller_client`) for shop
// hot-list pages and shop promotion code pages, both in the collection's manner; or the
// window's picture client, in libcurl's plain manner. A collection client keeps one cookie
// store in memory (fed by Set-Cookie and Set-Cookie2), shared by all its transfers. Every
// request of a client goes by the client's HttpPolicy (redirects, protocols, proxy, time
// and size limits), set on the request's handle before it starts; a client reports every
// network or protocol failure only as a false result, with the reason kept in LastFailure.
// A client's requests run on an HttpEngine (collect/http_engine.h).
//
// libcurl's global state is set up while any client or engine exists, on whichever thread
// makes the first one, and cleaned up when the last one goes; the run's engine and the
// window's picture fetcher may come and go on their own threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "collect/http_failure.h"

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
  // The affiliate platform's roles: GET over HTTP/1.1 with "Accept: text/html, */*" and
  // the User-Agent "Mozilla/3.0 (compatible; Indy Library)". The address must start with
  // "http://"; its path and query are sent byte for byte as given (no percent-encoding, no
  // dot-segment removal), except that a '#', which a request target cannot carry, goes out
  // as %23, and except in the requests of redirects followed. An address that the request
  // line cannot carry (a space or a control byte) fails before anything is sent, and so
  // does an empty address.
  Collect,
  // libcurl's plain GET: its own HTTP version and headers (no User-Agent), the address as
  // libcurl reads it (any scheme the policy allows), no cookies. One it cannot carry (a
  // space or a control byte) or an empty one fails before anything is sent.
  Plain,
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

  // The reason of the last failed fetch of this client; reset by every success.
  const FetchFailure& LastFailure() const;

  const HttpLimits& limits() const;

  struct Impl;  // the role's handles, shared by its transfers on any engine

 private:
  friend class HttpEngine;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle
