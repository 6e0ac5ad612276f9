#pragma once
// What the HTTP client and the engine share inside: libcurl's global state, a client's
// handles (HttpClient::Impl) and one GET in progress (Transfer). Included by the HTTP
// files only.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/http_address.h"
#include "collect/http_engine.h"

namespace ovrindle {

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

// The class of a libcurl result; `os_error` is the system's error number of a failed
// connection. CURLE_OK gives None.
FetchError ClassifyCurlResult(CURLcode code, long os_error);

// Sets the options of `policy` on a handle, before each request it runs.
void ApplyPolicy(CURL* handle, const HttpPolicy& policy);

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
  HttpEngine::Clock::time_point last_activity;
  std::optional<HttpEngine::Clock::time_point> headers_in;  // of the final answer
  // Body bytes received by a point in time, for the floor speed; oldest first.
  std::deque<std::pair<HttpEngine::Clock::time_point, size_t>> samples;

  // Before each try.
  void Reset();
  // libcurl's callbacks, `user` the transfer.
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
};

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

  bool Ready() const { return manner == HttpManner::Plain || share; }
  // An idle handle, or a new one configured for the client's manner; null when libcurl
  // cannot make one.
  CURL* TakeHandle();
  // The options of the client's manner, set once on each of its handles.
  void Configure(CURL* handle);
};

}  // namespace ovrindle
