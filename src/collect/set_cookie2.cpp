// Cookies the affiliate site sets: parsing Set-Cookie lines and choosing what to send.

#include "collect/set_cookie2.h"

#include <libpsl.h>

#include <cctype>

#include "collect/platform.h"
#include "text/bytes.h"

namespace ovrindle {
namespace {

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Splits at `sep` where it is not inside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (s[i] == sep && !quoted) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

bool HasControlBytes(std::string_view s) {
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The host without the brackets of an IPv6 address.
std::string_view BareHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

bool IsIpAddress(std::string_view host) {
  return IsIpAddressText(std::string(BareHost(host)));
}

// `domain` is the host itself or a tail of it that starts after a dot.
bool Covers(std::string_view domain, std::string_view host) {
  if (!host.ends_with(domain)) return false;
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

// The public suffix list, as libcurl loads it: the system's copy when it is newer than the
// one built into libpsl.
const psl_ctx_t* PublicSuffixes() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// Whether `host` may set a cookie for `domain` (without a leading dot; `domain` covers
// `host`): never for a public suffix or a single label, unless it is the host itself.
bool DomainAcceptable(const std::string& host, const std::string& domain) {
  if (const psl_ctx_t* list = PublicSuffixes())
    return psl_is_cookie_domain_acceptable(list, host.c_str(), domain.c_str()) != 0;
  // Without a list: a dot inside the domain, or the host itself (libcurl's own rule).
  const size_t dot = domain.find('.');
  return domain == host || (dot != std::string::npos && dot + 1 < domain.size());
}

}  // namespace

std::vector<std::string> CookieLinesFromSetCookie2(std::string_view value, std::string_view host,
                                                   std::string_view target, long long now) {
  std::vector<std::string> lines;
  const std::string from_host = AsciiLower(host);
  const bool ip_host = IsIpAddress(from_host);
  // The cookie engine knows an IPv6 host without its brackets.
  const std::string own_domain(ip_host ? BareHost(from_host) : from_host);
  // The directory of the request's path; "/" when there is none.
  std::string default_path(target.substr(0, target.find('?')));
  const size_t slash = default_path.rfind('/');
  default_path = slash == std::string::npos || slash == 0 || default_path.front() != '/'
                     ? "/"
                     : default_path.substr(0, slash);

  for (std::string_view cookie : SplitOutsideQuotes(value, ',')) {
    const std::vector<std::string_view> fields = SplitOutsideQuotes(cookie, ';');
    const std::string_view pair = TrimHeaderSpace(fields.front());
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = TrimHeaderSpace(pair.substr(0, equals));
    const std::string_view cookie_value = TrimHeaderSpace(pair.substr(equals + 1));
    if (name.empty() || name.front() == '$') continue;

    std::string domain = own_domain;
    bool subdomains = false;
    std::string path = default_path;
    bool secure = false;
    long long expires = 0;  // a session cookie
    bool refused = false;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::string_view field = TrimHeaderSpace(fields[i]);
      const size_t eq = field.find('=');
      const std::string key = AsciiLower(TrimHeaderSpace(field.substr(0, eq)));
      const std::string_view arg = eq == std::string_view::npos
                                       ? std::string_view{}
                                       : Unquote(TrimHeaderSpace(field.substr(eq + 1)));
      if (key == "path" && !arg.empty() && arg.front() == '/') {
        path = std::string(arg);
      } else if (key == "domain" && !arg.empty()) {
        std::string d = AsciiLower(arg.front() == '.' ? arg.substr(1) : arg);
        if (ip_host) {
          // An address stands for one host: the cookie stays with it.
          if (d != own_domain) refused = true;
        } else {
          if (d.empty() || HasControlBytes(d) || !Covers(d, from_host) ||
              !DomainAcceptable(from_host, d))
            refused = true;
          domain = '.' + d;
          subdomains = true;
        }
      } else if (key == "max-age" && !arg.empty()) {
        long long seconds = 0;
        bool digits = true;
        for (char c : arg) {
          if (c < '0' || c > '9' || seconds > 100'000'000'000LL) {
            digits = false;
            break;
          }
          seconds = seconds * 10 + (c - '0');
        }
        if (digits) expires = seconds == 0 ? 1 : now + seconds;
      } else if (key == "secure") {
        secure = true;
      }
    }
    if (refused || HasControlBytes(name) || HasControlBytes(cookie_value) ||
        HasControlBytes(path) || HasControlBytes(domain))
      continue;
    lines.push_back(domain + '\t' + (subdomains ? "TRUE" : "FALSE") + '\t' + path + '\t' +
                    (secure ? "TRUE" : "FALSE") + '\t' + std::to_string(expires) + '\t' +
                    std::string(name) + '\t' + std::string(cookie_value));
  }
  return lines;
}

}  // namespace ovrindle
