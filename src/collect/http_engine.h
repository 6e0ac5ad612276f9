#pragma once
// The engine that runs the HTTP clients' transfers, and the one way to fetch a page and
// wait for it.
//
// An HttpEngine runs transfers of any number of clients at once over one libcurl multi
// handle on the calling thread, with no thread per request: it starts them in the order
// asked (unless held, spaced by a rate cap or waiting to be tried again) and calls each
// one's completion from HttpEngine::Step. It keeps the connections its transfers
// opened for later ones to the same host.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collect/http_client.h"

namespace ovrindle {

// The slowest request rate an engine keeps: one request a day.
inline constexpr double kSlowestRate = 1.0 / 86400;

class HttpEngine {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the engine's thread, from Step, once per Fetch. `body` holds the entity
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
  //
  // The fetch succeeds only when the final answer has a 2xx status and, unless the
  // client's policy follows redirects, no Location header (interim 1xx answers are
  // skipped); `body` then holds the entity body as raw bytes, after removal of any
  // transfer coding and without any character-set conversion.
  void Fetch(HttpClient& client, std::string address, Done done,
             std::function<bool()> may_retry = nullptr);

  // Starts what may start, moves the transfers on and calls the completions of those that
  // ended. When none ended, first waits for the network, a timer or Wake (at most 250 ms).
  void Step();
  // Makes a waiting Step return at once. Safe from any thread.
  void Wake();

  // Runs the engine (Step) until `done` is set, by a completion. Once `cancel` returns
  // true (asked before every turn), every transfer queued or running ends at once as
  // Cancelled, its completion called, and so does every later one until EndAllAt lifts it.
  void WaitFor(const bool& done, const std::function<bool()>& cancel = nullptr);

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

// What one fetch gave: on success the body (FetchFailure::status holds the answer's
// status), otherwise why it failed.
struct Fetched {
  bool ok = false;
  std::string body;
  FetchFailure failure;
};

// Fetches `address` through `client` on `engine` and waits for it (HttpEngine::WaitFor,
// with `cancel`). A fetch cancelled before it starts sends nothing.
Fetched FetchAndWait(HttpEngine& engine, HttpClient& client, const std::string& address,
                     const std::function<bool()>& cancel = nullptr);

}  // namespace ovrindle
