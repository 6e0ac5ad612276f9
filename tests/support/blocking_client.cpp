// A client whose Get fetches one page to its end before it returns.

#include "support/blocking_client.h"

#include <optional>

namespace ovrindle::testing_support {

bool BlockingClient::Get(const std::string& address, std::string& body) {
  engine_.EndAllAt(std::nullopt);  // an earlier abort ended that request only
  Fetched fetched = FetchAndWait(engine_, *this, address, abort_hook_);
  if (fetched.ok) body.swap(fetched.body);
  return fetched.ok;
}

}  // namespace ovrindle::testing_support
