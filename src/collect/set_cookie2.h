#pragma once
// The Set-Cookie2 header, which libcurl's cookie engine does not read: its cookies become
// lines in the Netscape cookie-file format that the engine takes (CURLOPT_COOKIELIST).
#include <string>
#include <string_view>
#include <vector>

namespace ovrindle {

// The cookie lines of one Set-Cookie2 header value, received from `host` (lower case,
// without port; an IPv6 address in brackets) for the request `target` (path and query as
// sent). `now` (seconds since the epoch) dates a Max-Age.
//
// A Domain is held to the rules libcurl applies to Set-Cookie: it must cover the host
// (the host itself, or a dot-separated tail of it); it must not be a public suffix or lie
// within one, nor a single label (the public suffix list says which); and an IP address
// host may set cookies for itself only, never for a tail such as ".0.0.1". A cookie that
// breaks a rule is dropped; the others in the same header still count.
std::vector<std::string> CookieLinesFromSetCookie2(std::string_view value, std::string_view host,
                                                   std::string_view target, long long now);

}  // namespace ovrindle
