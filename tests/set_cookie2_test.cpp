// Set-Cookie2 header values to the cookie lines the cookie engine takes: attributes,
// defaults, and the domains a host may and may not set cookies for.

#include "collect/set_cookie2.h"

#include <gtest/gtest.h>

#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// Fixed clock passed to the parser, so expiry times can be written out exactly: Max-Age=60 gives
// 1'800'000'060.
constexpr long long kNow = 1'800'000'000;

struct CookieCase {
  const char* name;
  // Host part of the request as the caller has it. An IPv6 address keeps its brackets here, while
  // the expected line holds it bare: "[::1]" becomes "::1".
  const char* host;
  // Request target with its query. It supplies the default path: the query is cut off first, then
  // all from the last slash, so "/spreader/auction_list.htm?q=a/b" gives "/spreader" and the slash
  // inside the query plays no part.
  const char* target;
  const char* header;
  // Expected lines in header order, each with seven tab-separated fields: domain, whether
  // subdomains match, path, secure, expiry, name, value. An expiry of 0 means a session cookie. An
  // empty list means that no cookie of the header is accepted.
  std::vector<std::string> lines;
};

class SetCookie2Test : public testing::TestWithParam<CookieCase> {};

TEST_P(SetCookie2Test, GivesTheCookieLines) {
  const CookieCase& c = GetParam();
  // Whole vectors are compared, so a missing, extra or reordered line fails the case, as does a
  // wrong default in any field.
  EXPECT_EQ(CookieLinesFromSetCookie2(c.header, c.host, c.target, kNow), c.lines);
}

// Defaults are worked out for each cookie alone: in the two-cookie case the first has Path="/" and
// Secure, yet the second gets "/a" from its target "/a/b" and FALSE. A comma inside quotes does
// not split the header, and the quotes stay in the value but are taken off the path. Max-Age=0
// must give 1 and not 0, because 0 would turn an expired cookie into a session cookie. In the last
// case a comma ends the \x01 escape; a hex digit right after it would be read as part of the byte.
INSTANTIATE_TEST_SUITE_P(
    Attributes, SetCookie2Test,
    testing::Values(CookieCase{"SessionCookieForTheHostAndPageDirectory",
                               "u.alimama.com",
                               "/spreader/auction_list.htm?q=a/b",
                               "a=1; Version=1",
                               {"u.alimama.com\tFALSE\t/spreader\tFALSE\t0\ta\t1"}},
                    CookieCase{"RootPageGivesRootPath",
                               "u.alimama.com",
                               "/?x=/y",
                               "a=1",
                               {"u.alimama.com\tFALSE\t/\tFALSE\t0\ta\t1"}},
                    CookieCase{"TwoCookiesQuotedPathSecureMaxAge",
                               "u.alimama.com",
                               "/a/b",
                               "a=1; Version=\"1\"; Path=\"/\"; Secure, b=\"x,y\"; Max-Age=60",
                               {"u.alimama.com\tFALSE\t/\tTRUE\t0\ta\t1",
                                "u.alimama.com\tFALSE\t/a\tFALSE\t1800000060\tb\t\"x,y\""}},
                    CookieCase{"TargetWithoutPathGivesRootPath",
                               "h.example.com",
                               "a?b=/c",
                               "a=1",
                               {"h.example.com\tFALSE\t/\tFALSE\t0\ta\t1"}},
                    CookieCase{"MaxAgeZeroExpiresAtOnce",
                               "h.example.com",
                               "/",
                               "a=1; Max-Age=0",
                               {"h.example.com\tFALSE\t/\tFALSE\t1\ta\t1"}},
                    CookieCase{"PathNotStartingWithSlashIgnored",
                               "h.example.com",
                               "/d/p",
                               "a=1; Path=x",
                               {"h.example.com\tFALSE\t/d\tFALSE\t0\ta\t1"}},
                    CookieCase{"NamelessDollarAndControlBytesDropped",
                               "h.example.com",
                               "/",
                               "=1, $Version=1, c=\x01, ok=2",
                               {"h.example.com\tFALSE\t/\tFALSE\t0\tok\t2"}}),
    testing_support::CaseName());

// An accepted Domain is written in lower case with a leading dot and TRUE; without one the host
// stands alone with FALSE. A refusal drops that cookie only, so b=2 survives beside Domain=.com,
// and one bad Domain refuses the cookie even when a good one follows. Being a tail of the host's
// text is not enough: mama.com ends u.alimama.com but starts inside a label. Addresses have no
// parent domains, so they match only as a whole and stay host-only, whereas localhost naming
// itself gets the dotted form.
INSTANTIATE_TEST_SUITE_P(
    Domains, SetCookie2Test,
    testing::Values(
        CookieCase{"ParentDomainWithDot",
                   "u.alimama.com",
                   "/",
                   "a=1; Domain=.alimama.com",
                   {".alimama.com\tTRUE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"ParentDomainWithoutDotAnyCase",
                   "u.alimama.com",
                   "/",
                   "a=1; Domain=AliMama.com",
                   {".alimama.com\tTRUE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"TheHostItself",
                   "u.alimama.com",
                   "/",
                   "a=1; Domain=u.alimama.com",
                   {".u.alimama.com\tTRUE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"TopLevelDomainRefused",
                   "u.alimama.com",
                   "/",
                   "a=1; Domain=.com, b=2",
                   {"u.alimama.com\tFALSE\t/\tFALSE\t0\tb\t2"}},
        CookieCase{
            "TwoLabelPublicSuffixRefused", "shop.example.co.uk", "/", "a=1; Domain=.co.uk", {}},
        CookieCase{"DomainBelowPublicSuffixAccepted",
                   "shop.example.co.uk",
                   "/",
                   "a=1; Domain=example.co.uk",
                   {".example.co.uk\tTRUE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"PrivatePublicSuffixRefused", "me.github.io", "/", "a=1; Domain=github.io", {}},
        CookieCase{"SingleLabelRefused", "a.intranet", "/", "a=1; Domain=.intranet", {}},
        CookieCase{"ForeignDomainRefused", "u.alimama.com", "/", "a=1; Domain=taobao.com", {}},
        CookieCase{"TailNotAtLabelRefused", "u.alimama.com", "/", "a=1; Domain=mama.com", {}},
        CookieCase{"LoneDotRefused", "u.alimama.com", "/", "a=1; Domain=.", {}},
        CookieCase{"EmptyDomainIgnored",
                   "u.alimama.com",
                   "/",
                   "a=1; Domain=",
                   {"u.alimama.com\tFALSE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"AnyBadDomainRefuses",
                   "u.alimama.com",
                   "/",
                   "a=1; Domain=.com; Domain=alimama.com",
                   {}},
        CookieCase{"LocalhostForItself",
                   "localhost",
                   "/",
                   "a=1; Domain=localhost",
                   {".localhost\tTRUE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"AddressTailRefused", "127.0.0.1", "/", "a=1; Domain=.0.0.1", {}},
        CookieCase{"AddressNumberTailRefused", "10.1.2.3", "/", "a=1; Domain=2.3", {}},
        CookieCase{"AddressForItselfStaysHostOnly",
                   "127.0.0.1",
                   "/",
                   "a=1; Domain=.127.0.0.1",
                   {"127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"AddressWithoutDomain",
                   "127.0.0.1",
                   "/a/b",
                   "a=1",
                   {"127.0.0.1\tFALSE\t/a\tFALSE\t0\ta\t1"}},
        CookieCase{
            "Ipv6ForItself", "[::1]", "/", "a=1; Domain=::1", {"::1\tFALSE\t/\tFALSE\t0\ta\t1"}},
        CookieCase{"Ipv6OtherRefused", "[::1]", "/", "a=1; Domain=.1", {}}),
    testing_support::CaseName());

}  // namespace
}  // namespace ovrindle
