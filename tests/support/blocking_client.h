#pragma once
// A client whose Get fetches one page to its end before it returns, on an engine of its
// own: what the tests and benchmarks use to read a page outside a run.

#include <functional>
#include <string>
#include <utility>

#include "collect/http_engine.h"

namespace ovrindle::testing_support {

class BlockingClient : public HttpClient {
 public:
  using HttpClient::HttpClient;

  // Fetches `address` (see HttpEngine::Fetch); on success `body` receives the entity body,
  // on failure it is left as it was and LastFailure says why.
  bool Get(const std::string& address, std::string& body);

  // A check made before the request starts and while it runs (at least four times a
  // second); when it returns true the request stops at once and fails as Cancelled.
  void SetAbortHook(std::function<bool()> hook) { abort_hook_ = std::move(hook); }

 private:
  HttpEngine engine_;
  std::function<bool()> abort_hook_;
};

}  // namespace ovrindle::testing_support
