#pragma once
// Addresses of requests: which ones can be sent, and the parts a request needs (the host
// for cookies, the target for the request line, host[:port] for the user's texts). Shared
// by the HTTP client and engine only.

#include <string>
#include <string_view>

#include "collect/http_client.h"

namespace ovrindle {

// The parts of an address that a request needs.
struct Address {
  std::string host;       // lower case, without user information and port (collection only)
  std::string target;     // path and query, as written but for '#' as %23; "/" when no path
  std::string authority;  // host[:port] as written, without user information
  std::string url;        // the address with the target as sent
};

// Whether `s` starts with the lower-case `prefix`, in any case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// The address of a request in `manner`; false when it cannot be sent. A collection address
// is "http://" only, its path and query kept for the request line; a plain address goes to
// libcurl as it is (no target of the program's own).
bool ReadAddress(HttpManner manner, std::string_view address, Address& out);

}  // namespace ovrindle
