// The Set-Cookie2 reader: every line it gives is a well-formed Netscape cookie line, and a
// cookie for more than the host itself names a domain that host may set (the domains are
// listed here by hand for each host). Input: a byte choosing the host, the request target,
// the header value.

#include <algorithm>
#include <vector>

#include "collect/set_cookie2.h"
#include "fuzz_fields.h"

namespace ovrindle::fuzz {
namespace {

struct Host {
  const char* name;
  const char* own;                      // the domain of a host-only cookie
  std::vector<std::string> subdomains;  // the domains a cookie may cover with subdomains
};

const std::vector<Host>& Hosts() {
  static const std::vector<Host> hosts = {
      {"u.alimama.com", "u.alimama.com", {"alimama.com", "u.alimama.com"}},
      {"127.0.0.1", "127.0.0.1", {}},
      {"[::1]", "::1", {}},
      {"shop.example.co.uk", "shop.example.co.uk", {"example.co.uk", "shop.example.co.uk"}},
      {"localhost", "localhost", {"localhost"}},
      {"me.github.io", "me.github.io", {"me.github.io"}},
      {"www.city.kawasaki.jp",
       "www.city.kawasaki.jp",
       {"city.kawasaki.jp", "www.city.kawasaki.jp"}},
      {"a.b.example.com", "a.b.example.com", {"example.com", "b.example.com", "a.b.example.com"}},
  };
  return hosts;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == sep)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

bool Clean(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

}  // namespace
}  // namespace ovrindle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  const std::vector<std::string> fields = SplitFields(data, size);
  const std::string choice = Field(fields, 0);
  const Host& host =
      Hosts()[(choice.empty() ? 0 : static_cast<unsigned char>(choice[0])) % Hosts().size()];
  const std::string target = Field(fields, 1);
  const std::string value = Field(fields, 2);

  const std::vector<std::string> lines =
      CookieLinesFromSetCookie2(value, host.name, target, 1'800'000'000);
  FUZZ_EXPECT(lines.size() <= size_t(std::count(value.begin(), value.end(), ',')) + 1,
              "more cookies than pieces in " + Shown(value));
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Split(line, '\t');
    const std::string what = " in " + Shown(line) + " from " + host.name + " for " + Shown(value);
    FUZZ_EXPECT(f.size() == 7, "not 7 fields" + what);
    for (const std::string& part : f) FUZZ_EXPECT(Clean(part), "control byte" + what);
    const std::string& domain = f[0];
    if (f[1] == "TRUE") {
      const auto& allowed = host.subdomains;
      FUZZ_EXPECT(domain.size() > 1 && domain[0] == '.' &&
                      std::find(allowed.begin(), allowed.end(), domain.substr(1)) != allowed.end(),
                  "domain the host may not set" + what);
    } else {
      FUZZ_EXPECT(f[1] == "FALSE" && domain == host.own, "host-only domain" + what);
    }
    FUZZ_EXPECT(!f[2].empty() && f[2][0] == '/', "path" + what);
    FUZZ_EXPECT(f[3] == "TRUE" || f[3] == "FALSE", "secure flag" + what);
    FUZZ_EXPECT(!f[4].empty() && f[4].find_first_not_of("0123456789") == std::string::npos,
                "expiry" + what);
    const std::string& name = f[5];
    FUZZ_EXPECT(!name.empty() && name[0] != '$' && name.find('=') == std::string::npos &&
                    name.front() != ' ' && name.back() != ' ',
                "name" + what);
  }
  return 0;
}
