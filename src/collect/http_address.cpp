// Addresses of requests: which ones can be sent, and their parts.

#include "collect/http_address.h"

#include <cctype>

#include "text/bytes.h"

namespace ovrindle {
namespace {

// A collection address: "http://" only, its path and query kept for the request line.
bool SplitAddress(std::string_view address, Address& out) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithNoCase(address, kScheme)) return false;
  std::string_view rest = address.substr(kScheme.size());
  // A query or '#' may follow the host with no slash between. When none of the three occurs, npos
  // makes the authority the whole rest.
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  // The last '@' ends the user information, so an earlier one counts as part of it.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host has colons of its own, so it is cut at ']' and not at a colon. Without a
  // ']' the length becomes npos + 1, which is 0, and the empty host is refused below.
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
  // Unlike out.authority, the address rebuilt here keeps the user information.
  out.url = "http://" + std::string(rest.substr(0, authority_end)) + out.target;
  return true;
}

bool Sendable(std::string_view address) {
  for (char c : address) {
    // Where char is signed, GBK bytes would be negative and fail the test below as control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return !address.empty();
}

}  // namespace

// Only `s` is lowered, so a capital in `prefix` would never match.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool ReadAddress(HttpManner manner, std::string_view address, Address& out) {
  // SplitAddress runs first and may fill `out` before Sendable refuses the address, so the parts
  // count only when the result is true.
  if (manner == HttpManner::Collect) return SplitAddress(address, out) && Sendable(address);
  if (!Sendable(address)) return false;
  std::string_view rest = address;
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
    rest = rest.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  // In this manner only authority and url are set; host and target stay as they were.
  out.authority = std::string(authority);
  out.url = std::string(address);
  return true;
}

}  // namespace ovrindle
