/*
 * Runs an HTTP client over real loopback connections and checks both what the caller gets back and
 * what the server recorded. A typical test sets faults on a demo site, fetches a page, and then
 * compares the returned flag, the destination string and the site's request log. Answers the site
 * cannot produce come from a server that replays hand-written bytes, and one helper points the
 * environment at a proxy. Tables of named cases feed the parameterised tests, which share the
 * fixture's site and client. The last group runs many transfers through an engine that moves only
 * while the test calls its Step, so those tests loop until their callbacks have run.
 */
#include "collect/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "collect/criteria.h"
#include "collect/http_engine.h"
#include "demo_site.h"
#include "support/blocking_client.h"
#include "support/canned_server.h"
#include "support/demo_paths.h"
#include "support/named_cases.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using namespace testing_support;
using testing_support::PrintTo;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Placed in the destination before a fetch that should fail. If the string still equals it
// afterwards, the client wrote neither a partial body nor an empty one.
const std::string kUntouched = "untouched";

// GoogleTest builds a new fixture for each test, so the request log, the faults and the client's
// cookies do not carry over from one test to the next.
class HttpClientTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a site that could not start is
  // reported once with its own error text.
  void SetUp() override { ASSERT_TRUE(site.Start()) << site.error(); }

  // The target is appended as it stands, with no escaping. An empty target therefore gives an
  // address that ends right after the port, which the root path case relies on.
  std::string Url(const std::string& target) const { return "http://" + site.address() + target; }
  std::string ListUrl() const { return Url(std::string(kList) + "?q=&cat=0&loc=&toPage=1"); }
  // The token is read from this site's own settings, so the address fits the site instance under
  // test.
  std::string PromoUrl() const {
    return Url(std::string(kPromo) + "?_tb_token_=" + site.settings().AuctionCodeToken +
               "&auction_id=1");
  }
  std::string ShopUrl() const { return Url(std::string(kShop) + "?oid=1"); }

  // The first argument is a pointer to a member of demo::Faults, the second the value for it. The
  // faults start from their defaults, so a call replaces what was set before; a test that needs
  // two faults together fills a demo::Faults itself.
  void SetFault(auto member, auto value) {
    demo::Faults faults;
    (faults.*member) = value;
    site.SetFaults(faults);
  }

  // Declared before the client, so it is destroyed after it: the client closes its connections
  // while the server still exists.
  demo::DemoSite site;
  BlockingClient client{ShortLimits()};
};

TEST_F(HttpClientTest, SendsTheListAddressAsBuiltWithTheFixedHeaders) {
  SearchCriteria criteria;
  criteria.Keyword = Gbk("包邮");
  criteria.LocationIndex = 1;  // 江浙沪: raw GBK bytes and commas in the query
  const std::string address = ListPageAddress(BuildListAddress(criteria, site.settings()), 1);

  std::string body;
  ASSERT_TRUE(client.Get(address, body));
  // A piece of text from the list page, used as a mark that the real page arrived and not some
  // other answer.
  EXPECT_NE(body.find("getSingleCode"), std::string::npos);

  const auto requests = site.Requests();
  // Fatal on purpose: the lines below index the first entry, which would be out of range if
  // nothing had been recorded.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  // Putting the scheme and host back in front of the recorded target must give the exact address
  // that was asked for. Had the client escaped the raw GBK bytes or the commas, the two strings
  // would differ.
  EXPECT_EQ("http://" + site.address() + requests[0].target, address);
  EXPECT_EQ(requests[0].user_agent, "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(requests[0].accept, "text/html, */*");
}

// The two strings differ only where the client has to change something: a missing path becomes a
// slash, and a hash becomes %23.
struct TargetCase {
  const char* name;
  std::string written;  // after http://host
  std::string sent;
};
class RequestTargetTest : public HttpClientTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(RequestTargetTest, GoesOutByteForByte) {
  std::string body;
  // The result is ignored because only the target that reached the site matters, whether or not it
  // has such a page.
  client.Get(Url(GetParam().written), body);
  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, GetParam().sent);
}

// For example, "?a=1" is written straight after the port and must leave as "/?a=1". When adding
// byte cases, remember that a C++ hex escape swallows each hex digit that follows it: "\xFC.htm"
// works because the dot ends the escape, while a letter from a to f there would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTargetTest,
    testing::Values(
        TargetCase{"DotSegmentsKept", "/spreader/./x/../auction_list.htm?a=1",
                   "/spreader/./x/../auction_list.htm?a=1"},
        TargetCase{"PercentEscapesNotDecoded", "/spreader/auction_list.htm?q=a%25b%26c",
                   "/spreader/auction_list.htm?q=a%25b%26c"},
        TargetCase{"GbkInPathAndQueryNotEncoded", "/spreader/\xB0\xFC.htm?q=\xD3\xCA\x85",
                   "/spreader/\xB0\xFC.htm?q=\xD3\xCA\x85"},
        TargetCase{"NoPathMeansRoot", "", "/"}, TargetCase{"QueryWithoutPath", "?a=1", "/?a=1"},
        // A '#' that a pattern matched is part of the path asked for.
        TargetCase{"HashInQuerySentAsEscape", "/spreader/auction_list.htm?q=1#top",
                   "/spreader/auction_list.htm?q=1%23top"},
        TargetCase{"HashInPathSentAsEscape", "/spreader/a#b.htm?x=#", "/spreader/a%23b.htm?x=%23"},
        TargetCase{"HashRightAfterHost", "#top", "/%23top"}),
    testing_support::CaseName());

// The site's port is known only once the fixture has started it, after the case table has been
// built. The table therefore holds a placeholder that the test fills in.
struct AddressCase {
  const char* name;
  std::string address;  // {site} stands for the demo site's host:port
};
class UnsendableAddressTest : public HttpClientTest,
                              public testing::WithParamInterface<AddressCase> {};

TEST_P(UnsendableAddressTest, FailsWithoutARequest) {
  std::string address = GetParam().address;
  // Cases without the placeholder, such as the empty address, go to the client unchanged. The 6 is
  // the length of "{site}".
  if (const size_t at = address.find("{site}"); at != std::string::npos)
    address.replace(at, 6, site.address());
  std::string body = kUntouched;
  EXPECT_FALSE(client.Get(address, body));
  EXPECT_EQ(body, kUntouched);
  // The refusal has to come before anything is sent, so the log must be empty as well as the
  // result false.
  EXPECT_TRUE(site.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsendableAddressTest,
    testing::Values(AddressCase{"Empty", ""},
                    AddressCase{"NoScheme", "{site}/spreader/auction_list.htm"},
                    AddressCase{"OtherScheme", "ftp://{site}/spreader/auction_list.htm"},
                    AddressCase{"SpaceInQuery", "http://{site}/spreader/auction_list.htm?q=a b"},
                    AddressCase{"ControlByteInQuery",
                                "http://{site}/spreader/auction_list.htm?q=a\x01"},
                    AddressCase{"NoHost", "http:///spreader/auction_list.htm"}),
    testing_support::CaseName());

struct StatusCase {
  const char* name;
  int status;
};
// Redirects, 304, client errors and server errors all have to end the same way: false, with the
// destination left alone, even if the answer carried a body.
class FailingStatusTest : public HttpClientTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(FailingStatusTest, FailsAndLeavesTheDestination) {
  // The status fault is keyed by path, so just the list page is told to answer with it.
  SetFault(&demo::Faults::status, std::map<std::string, int>{{kList, GetParam().status}});
  std::string body = kUntouched;
  EXPECT_FALSE(client.Get(ListUrl(), body));
  EXPECT_EQ(body, kUntouched);
  // A redirect is not followed: the page it names is never asked for.
  for (const auto& request : site.Requests()) EXPECT_EQ(request.path, kList);
  // The client stays usable.
  site.SetFaults({});
  // The same client object is used again, so a failed answer must not leave state behind that
  // would break the next fetch.
  EXPECT_TRUE(client.Get(ListUrl(), body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStatusTest,
    testing::Values(StatusCase{"MovedPermanently301", 301}, StatusCase{"Found302", 302},
                    StatusCase{"SeeOther303", 303}, StatusCase{"NotModified304", 304},
                    StatusCase{"TemporaryRedirect307", 307}, StatusCase{"Unauthorized401", 401},
                    StatusCase{"NotFound404WithBody", 404},
                    StatusCase{"ServerError500WithBody", 500}, StatusCase{"Unavailable503", 503}),
    testing_support::CaseName());

TEST_F(HttpClientTest, EmptyOkAnswerIsAnEmptyBody) {
  SetFault(&demo::Faults::empty_body, std::set<std::string>{kList});
  // Starting from a non-empty string shows that success with no body replaces the old content with
  // nothing. This is the opposite of a failure, which leaves the string as it was.
  std::string body = kUntouched;
  EXPECT_TRUE(client.Get(ListUrl(), body));
  EXPECT_EQ(body, "");
}

TEST_F(HttpClientTest, ChunkedBodyArrivesAsTheEntityBody) {
  std::string plain;
  // The page is first fetched without chunking to get a reference. The second copy must match it
  // byte for byte, so a chunk size line or trailer left in the body would show.
  ASSERT_TRUE(client.Get(ListUrl(), plain));
  SetFault(&demo::Faults::chunked, std::set<std::string>{kList});
  std::string chunked;
  ASSERT_TRUE(client.Get(ListUrl(), chunked));
  EXPECT_GT(plain.size(), 3000u);  // several chunks
  EXPECT_EQ(chunked, plain);
}

TEST_F(HttpClientTest, BodyCutShortFails) {
  SetFault(&demo::Faults::cut_body, std::set<std::string>{kList});
  std::string body = kUntouched;
  // Some of the body may already have arrived when the connection closes. It must not be handed
  // over, since a caller could not tell it from a full page.
  EXPECT_FALSE(client.Get(ListUrl(), body));
  EXPECT_EQ(body, kUntouched);
}

TEST_F(HttpClientTest, NothingListeningFails) {
  int port = 0;
  {
    // Starting a site yields a port that was just free on this machine. The end of the block
    // destroys the site and closes that port, so the later connection finds no listener.
    demo::DemoSite closed;
    ASSERT_TRUE(closed.Start());
    port = closed.port();
  }
  std::string body = kUntouched;
  EXPECT_FALSE(client.Get("http://127.0.0.1:" + std::to_string(port) + "/", body));
  EXPECT_EQ(body, kUntouched);
}

// A case either delays the answer or stays silent; the two fields are independent, and the silent
// case uses a delay of zero.
struct StallCase {
  const char* name;
  std::chrono::milliseconds delay;  // before the answer
  bool silent;
  bool succeeds;
};
class StallTest : public HttpClientTest, public testing::WithParamInterface<StallCase> {};

// The delays lie on both sides of the stall limit: 300 ms has to be waited out and succeed, while
// 2500 ms has to fail.
TEST_P(StallTest, GivesUpOnlyAfterTheStallLimit) {
  demo::Faults faults;
  faults.delay = GetParam().delay;
  if (GetParam().silent) faults.silent.insert(kList);
  site.SetFaults(faults);
  std::string body = kUntouched;
  const auto start = Clock::now();
  EXPECT_EQ(client.Get(ListUrl(), body), GetParam().succeeds);
  const auto elapsed = Clock::now() - start;
  if (!GetParam().succeeds) {
    EXPECT_EQ(body, kUntouched);
    // The lower bound shows that the client waited for the whole limit and did not fail early for
    // some other reason. The clock starts before the fetch, so the measured time cannot be shorter
    // than the wait itself.
    EXPECT_GE(elapsed, client.limits().stall_timeout);
    EXPECT_LT(elapsed, 10s);  // the limit ended it, not the server
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StallTest,
                         testing::Values(StallCase{"ShortDelaySucceeds", 300ms, false, true},
                                         StallCase{"DelayPastTheLimitFails", 2500ms, false, false},
                                         StallCase{"SilentServerFails", 0ms, true, false}),
                         testing_support::CaseName());

TEST_F(HttpClientTest, ConnectionThatNeverOpensFailsAfterTheConnectLimit) {
  // A listener with a backlog of one that never accepts: once the queue is full, further
  // connection attempts get no answer at all.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and the kernel picks a free one at bind. The getsockname
  // call below reads back which port it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  // On Linux a backlog of 0 still lets one finished connection wait in the queue, so the listener
  // is full after the first filler.
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::vector<int> fillers;
  // Four attempts are more than the queue can hold. The sockets are non-blocking, so connect
  // returns at once and the loop does not hang on the attempts that get no reply.
  for (int i = 0; i < 4; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr*>(&address), size);
    fillers.push_back(s);
  }
  // Gives the kernel time to finish the first handshake, so the queue is already full when the
  // client under test tries to connect.
  std::this_thread::sleep_for(100ms);

  HttpLimits limits;
  // The two limits are far apart on purpose. A fetch that ends within 10 s can only have been
  // ended by the 500 ms connect limit, not by the 30 s stall limit.
  limits.connect_timeout = 500ms;
  limits.stall_timeout = 30s;
  BlockingClient impatient(limits);
  std::string body = kUntouched;
  const auto start = Clock::now();
  EXPECT_FALSE(
      impatient.Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", body));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_EQ(body, kUntouched);
  // The fillers stay open until the attempt is over, so that the queue stays full for as long as
  // the client is trying.
  for (int s : fillers) close(s);
  close(listener);
}

struct SizeCase {
  const char* name;
  size_t body_size;
  bool chunked;
  bool succeeds;
};
class SizeCapTest : public HttpClientTest, public testing::WithParamInterface<SizeCase> {};

// 262144 bytes. The cap itself is still allowed: a body of exactly this size passes, and one of
// 262145 bytes fails.
constexpr size_t kCap = 256 * 1024;

TEST_P(SizeCapTest, BodyOverTheCapFails) {
  demo::Faults faults;
  faults.body[kList] = std::string(GetParam().body_size, 'x');
  // A chunked answer does not announce its total size, so going over the cap can be noticed only
  // while the bytes come in. An answer with a length states its size in the headers, which is why
  // both forms are tried.
  if (GetParam().chunked) faults.chunked.insert(kList);
  site.SetFaults(faults);
  HttpLimits limits = ShortLimits();
  limits.max_body = kCap;
  BlockingClient capped(limits);
  std::string body = kUntouched;
  EXPECT_EQ(capped.Get(ListUrl(), body), GetParam().succeeds);
  // The expected size on success is the full body. On failure it is 9, the length of "untouched",
  // which shows that the part received below the cap was dropped.
  EXPECT_EQ(body.size(), GetParam().succeeds ? GetParam().body_size : kUntouched.size());
  // A failed transfer does not spoil the next one.
  site.SetFaults({});
  // With the faults cleared, the same capped client fetches the ordinary list page, which has to
  // fit below the cap.
  EXPECT_TRUE(capped.Get(ListUrl(), body));
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeCapTest,
                         testing::Values(SizeCase{"AtTheCap", kCap, false, true},
                                         SizeCase{"OverTheCapWithLength", kCap + 1, false, false},
                                         SizeCase{"AtTheCapChunked", kCap, true, true},
                                         SizeCase{"OverTheCapChunked", kCap + 1, true, false},
                                         SizeCase{"FarOverTheCapChunked", 8 * kCap, true, false}),
                         testing_support::CaseName());

TEST_F(HttpClientTest, AbortHookStopsARequestBeforeItStarts) {
  // The hook already answers true when Get is called, so the request must be given up before it
  // reaches the site.
  client.SetAbortHook([] { return true; });
  std::string body = kUntouched;
  EXPECT_FALSE(client.Get(ListUrl(), body));
  EXPECT_EQ(body, kUntouched);
  EXPECT_TRUE(site.Requests().empty());
  // A null hook takes the old one away; the fetch below would fail again if it were still
  // consulted.
  client.SetAbortHook(nullptr);
  EXPECT_TRUE(client.Get(ListUrl(), body));
}

TEST_F(HttpClientTest, AbortHookEndsARequestInFlight) {
  SetFault(&demo::Faults::silent, std::set<std::string>{kList});
  HttpLimits limits;  // the full minute of patience
  BlockingClient patient(limits);
  // Written by the closer thread and read by the hook while the fetch runs on this thread, so a
  // plain bool would be a data race.
  std::atomic<bool> abort{false};
  patient.SetAbortHook([&] { return abort.load(); });
  // The pause lets the request go out and be recorded first, so the abort meets a transfer that is
  // waiting for its answer and not one that has yet to start.
  std::thread closer([&] {
    std::this_thread::sleep_for(300ms);
    abort = true;
  });
  std::string body = kUntouched;
  const auto start = Clock::now();
  EXPECT_FALSE(patient.Get(ListUrl(), body));
  // Well below the client's own patience, so the hook must have ended the wait and not a time
  // limit.
  EXPECT_LT(Clock::now() - start, 10s);
  // The thread holds a reference to the local flag and has to finish before that flag goes out of
  // scope.
  closer.join();
  EXPECT_EQ(body, kUntouched);
  EXPECT_EQ(site.Requests().size(), 1u);  // it had been sent
}

TEST_F(HttpClientTest, EachClientKeepsItsOwnCookies) {
  BlockingClient& list_client = client;         // the list client
  BlockingClient seller_client(ShortLimits());  // the seller client
  std::string body;
  ASSERT_TRUE(list_client.Get(ListUrl(), body));
  // The results of this and the next two fetches do not matter. The order does: the log then holds
  // list, promo and list from the first client, followed by shop from the second, and the checks
  // use those positions.
  list_client.Get(PromoUrl(), body);
  list_client.Get(ListUrl(), body);
  seller_client.Get(ShopUrl(), body);

  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].cookie, "");
  // Set-Cookie and Set-Cookie2 from the list page both come back to the list client...
  for (int i : {1, 2}) {
    EXPECT_TRUE(requests[i].HasCookie("ovr_session")) << requests[i].cookie;
    EXPECT_TRUE(requests[i].HasCookie("ovr_visit")) << requests[i].cookie;
  }
  // ...and never reach the seller client.
  EXPECT_EQ(requests[3].path, kShop);
  // This client has not fetched the list page yet, so a cookie here could only have leaked from
  // the other client.
  EXPECT_EQ(requests[3].cookie, "");

  // The seller client's own list page gives it a session of its own.
  ASSERT_TRUE(seller_client.Get(ListUrl(), body));
  // Two fetches are needed: the first receives the cookies, and the second is the one that sends
  // them back.
  ASSERT_TRUE(seller_client.Get(ListUrl(), body));
  const auto later = site.Requests();
  EXPECT_TRUE(later.back().HasCookie("ovr_session"));
  // Both clients now send a session cookie, so a shared jar would show up as two equal cookie
  // headers. They have to differ.
  EXPECT_NE(later.back().cookie, requests[2].cookie);
}

TEST_F(HttpClientTest, ConnectionIsKeptBetweenRequests) {
  std::string body;
  BlockingClient other(ShortLimits());
  ASSERT_TRUE(client.Get(ListUrl(), body));
  ASSERT_TRUE(client.Get(PromoUrl(), body));
  ASSERT_TRUE(other.Get(ListUrl(), body));
  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The remote port is the client's end of the TCP connection. The same port for both requests
  // means that the second went over the connection opened for the first.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  // The other client must have opened its own connection, although it asked the same host while
  // the first client was in use.
  EXPECT_NE(requests[0].remote_port, requests[2].remote_port);
}

TEST_F(HttpClientTest, SurvivesEveryFault) {
  // Builds ten sets of faults: one delay, four statuses, four single body or silence faults, and
  // one that combines cutting with chunking.
  const std::vector<demo::Faults> all = [] {
    std::vector<demo::Faults> list;
    demo::Faults f;
    f.delay = 200ms;
    list.push_back(f);
    for (int status : {302, 401, 404, 500}) {
      // Reset before each setting so that faults do not pile up; an entry then names only the
      // fault it was built for. The star takes the place of a path, since the loop below fetches
      // three different pages.
      f = {};
      f.status["*"] = status;
      list.push_back(f);
    }
    for (auto member : {&demo::Faults::silent, &demo::Faults::cut_body, &demo::Faults::empty_body,
                        &demo::Faults::chunked}) {
      f = {};
      (f.*member).insert("*");
      list.push_back(f);
    }
    // A cut inside a chunked body is a case of its own: without a Content-Length, only the missing
    // final chunk shows that the body is incomplete.
    f = {};
    f.cut_body.insert("*");
    f.chunked.insert("*");
    list.push_back(f);
    return list;
  }();
  BlockingClient seller_client(ShortLimits());
  // The outcomes are ignored, since many of these fetches are bound to fail. What counts is that
  // each call returns and that both clients still work once the faults are gone.
  for (const demo::Faults& faults : all) {
    site.SetFaults(faults);
    std::string body;
    client.Get(ListUrl(), body);
    client.Get(PromoUrl(), body);
    seller_client.Get(ShopUrl(), body);
  }
  site.SetFaults({});
  std::string body;
  EXPECT_TRUE(client.Get(ListUrl(), body));
  EXPECT_TRUE(seller_client.Get(ListUrl(), body));
}

// Answers written by hand, for what the demo site cannot send.
struct CannedCase {
  const char* name;
  const char* answer;
  bool ok;
  const char* body;  // what the destination holds afterwards (kUntouched when left alone)
};

// Needs no demo site, so it derives directly from TestWithParam and makes its own server and
// client in the test.
class CannedAnswerTest : public testing::TestWithParam<CannedCase> {};

TEST_P(CannedAnswerTest, OneRequestAndTheExpectedOutcome) {
  const CannedCase& c = GetParam();
  testing_support::CannedServer server(c.answer);
  BlockingClient client(ShortLimits());
  std::string body = kUntouched;
  EXPECT_EQ(client.Get("http://" + server.address() + "/", body), c.ok);
  EXPECT_EQ(body, c.body);
  // A followed Location would lead back to this same server and raise the count to 2.
  EXPECT_EQ(server.requests().size(), 1u);  // a Location is never followed
}

// Only the final answer's headers decide. A Location in the 200 makes the fetch fail and its
// "hello" is dropped, while a Location in the preceding 100 is ignored and the "ok" is delivered.
INSTANTIATE_TEST_SUITE_P(
    Answers, CannedAnswerTest,
    testing::Values(
        CannedCase{"InterimContinueIsSkipped",
                   "HTTP/1.1 100 Continue\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
                   true, "hello"},
        CannedCase{"OkAnswerWithLocationFails",
                   "HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n"
                   "Connection: close\r\n\r\nhello",
                   false, "untouched"},
        CannedCase{"LocationOfAnInterimAnswerDoesNotCount",
                   "HTTP/1.1 100 Continue\r\nLocation: /elsewhere\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
                   true, "ok"}),
    testing_support::CaseName());

// A plain client's request is libcurl's own: no header of the collection's.
TEST(HttpClientCannedTest, PlainRequestCarriesOnlyLibcurlsHeaders) {
  testing_support::CannedServer server(
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  BlockingClient plain(HttpManner::Plain, HttpPolicy{});
  std::string body;
  ASSERT_TRUE(plain.Get("http://" + server.address() + "/a/b.jpg", body));
  EXPECT_EQ(body, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  // The entire request head is compared, not searched, so an extra header such as a User-Agent
  // would fail the test. libcurl adds Host and Accept by default but no User-Agent.
  EXPECT_EQ(server.requests()[0],
            "GET /a/b.jpg HTTP/1.1\r\nHost: " + server.address() + "\r\nAccept: */*\r\n\r\n");
}

struct RedirectCase {
  const char* name;
  HttpManner manner;
  long max_redirects;
  bool to_site;  // the Location names the site's list page; otherwise the server itself
  bool ok;
  FetchError error;
  // Counts the first request too. With 3 redirects allowed and a server that keeps pointing to
  // itself, it gets /first and then /again three times, 4 requests in all, before its last
  // redirect is refused.
  size_t redirects_answered;  // requests the redirecting server got
  size_t site_requests;
};
// GoogleTest finds PrintTo through the type's own namespace. Without it, a struct like this would
// be printed as raw bytes in the test's output.
void PrintTo(const RedirectCase& c, std::ostream* os) {
  *os << c.name;
}

class RedirectPolicyTest : public HttpClientTest,
                           public testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectPolicyTest, FollowsAsManyAsThePolicySays) {
  const RedirectCase& c = GetParam();
  // "/again" is relative, so it resolves to the canned server itself, which gives the same 302
  // again. The chain can then be ended only by the limit on redirects.
  testing_support::CannedServer server(
      "HTTP/1.1 302 Found\r\nLocation: " + (c.to_site ? ListUrl() : std::string("/again")) +
      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  HttpPolicy policy;
  policy.max_redirects = c.max_redirects;
  policy.limits = ShortLimits();
  BlockingClient redirected(c.manner, policy);
  std::string body = kUntouched;
  EXPECT_EQ(redirected.Get("http://" + server.address() + "/first", body), c.ok);
  EXPECT_EQ(redirected.LastFailure().error, c.error) << redirected.LastFailure().Text();
  // The destination may change only on success; the empty bodies of the redirects on the way must
  // not reach it.
  EXPECT_EQ(body != kUntouched, c.ok);
  EXPECT_EQ(server.requests().size(), c.redirects_answered);
  EXPECT_EQ(site.Requests().size(), c.site_requests);
}

// With a limit of 0 the 302 itself is the final answer and is reported as a bad status. Running
// over a limit of 3 is reported as a different error, because there the client had started to
// follow.
INSTANTIATE_TEST_SUITE_P(Cases, RedirectPolicyTest,
                         testing::Values(RedirectCase{"CollectionFollowsNone", HttpManner::Collect,
                                                      0, true, false, FetchError::Status, 1, 0},
                                         RedirectCase{"FollowedToThePage", HttpManner::Plain, 3,
                                                      true, true, FetchError::None, 1, 1},
                                         RedirectCase{"CollectionMannerFollowedToThePage",
                                                      HttpManner::Collect, 3, true, true,
                                                      FetchError::None, 1, 1},
                                         RedirectCase{"OneBeyondTheLastFails", HttpManner::Plain, 3,
                                                      false, false, FetchError::Other, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The proxy variables of the environment, set for one test and put back after it.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      // The value is copied into a string because the pointer from getenv may stop being valid
      // once the environment changes. An unset variable is stored as nullopt, which keeps it apart
      // from one that is set but empty.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("http_proxy", proxy.c_str(), 1);
  }
  ~ProxyEnvironment() {
    // A variable that was unset before is removed again and not left empty, so the later tests in
    // this process see the environment they would have seen anyway.
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  // A copy would restore the same variables a second time from its own destructor, possibly after
  // something else had changed them.
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  // The names point to string literals, which live as long as the program, so only the values need
  // storage of their own.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct ProxyCase {
  const char* name;
  HttpManner manner;
  HttpPolicy::Proxy proxy;
  bool through_proxy;
};
void PrintTo(const ProxyCase& c, std::ostream* os) {
  *os << c.name;
}

class ProxyPolicyTest : public HttpClientTest, public testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyPolicyTest, GoesThroughTheEnvironmentsProxyOnlyWhenAsked) {
  const ProxyCase& c = GetParam();
  testing_support::CannedServer proxy(
      "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
  // The variable is set in all the cases, so those that go straight show that the client ignores
  // it, not that it was absent. Being declared before the client, this object restores the
  // environment only after the client is gone.
  ProxyEnvironment environment("http://" + proxy.address());
  HttpPolicy policy;
  policy.proxy = c.proxy;
  policy.limits = ShortLimits();
  BlockingClient proxied(c.manner, policy);
  std::string body;
  ASSERT_TRUE(proxied.Get(ListUrl(), body)) << proxied.LastFailure().Text();
  // The proxy answers by itself with the body "proxied" and does not forward anything, so the body
  // and the two request logs all tell which way the request went.
  if (c.through_proxy) {
    EXPECT_EQ(body, "proxied");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. A request to a proxy carries the full address in its request line, where a direct one
    // has only the path.
    EXPECT_EQ(proxy.requests()[0].rfind("GET " + ListUrl() + " HTTP/1.1\r\n", 0), 0u)
        << proxy.requests()[0];
    EXPECT_TRUE(site.Requests().empty());
  } else {
    EXPECT_NE(body, "proxied");
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(site.Requests().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyPolicyTest,
                         testing::Values(ProxyCase{"CollectionGoesStraight", HttpManner::Collect,
                                                   HttpPolicy::Proxy::None, false},
                                         ProxyCase{"PlainWithoutProxyGoesStraight",
                                                   HttpManner::Plain, HttpPolicy::Proxy::None,
                                                   false},
                                         ProxyCase{"PlainFromTheEnvironment", HttpManner::Plain,
                                                   HttpPolicy::Proxy::FromEnvironment, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientCannedTest, SetCookie2IsKeptAndSentBack) {
  // Both servers are 127.0.0.1: cookies do not depend on the port.
  testing_support::CannedServer setter(
      "HTTP/1.1 200 OK\r\nSet-Cookie2: a=1; Version=\"1\"; Path=\"/\", b=\"two\"; Version=1\r\n"
      "Set-Cookie2: c=3; Version=1; Domain=other.example\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  // Stands on another port and sets no cookies itself, so the cookies it receives must have come
  // from the first server.
  testing_support::CannedServer reader(
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  BlockingClient client(ShortLimits());
  std::string body;
  // The directory of this address matters: a cookie without a Path attribute gets /a as its path,
  // which is what happens to b.
  ASSERT_TRUE(client.Get("http://" + setter.address() + "/a/page", body));
  ASSERT_TRUE(client.Get("http://" + reader.address() + "/a/next", body));
  ASSERT_TRUE(client.Get("http://" + reader.address() + "/", body));
  const auto heads = reader.requests();
  // One head for /a/next and one for /. The first should carry a and b, the second only a.
  ASSERT_EQ(heads.size(), 2u);
  // a for every path, b for /a (the setting page's directory), c refused (foreign domain).
  EXPECT_NE(heads[0].find("a=1"), std::string::npos) << heads[0];
  // The quotes belong to the stored value and have to be sent back with it.
  EXPECT_NE(heads[0].find("b=\"two\""), std::string::npos) << heads[0];
  EXPECT_EQ(heads[0].find("c=3"), std::string::npos) << heads[0];
  EXPECT_NE(heads[1].find("a=1"), std::string::npos) << heads[1];
  EXPECT_EQ(heads[1].find("b=\"two\""), std::string::npos) << heads[1];
}

// Why a fetch failed, as the collect command reports a first page that could not be read.
struct ReasonCase {
  const char* name;
  // Prepares the failure; returns the address to fetch and the host part of the text.
  std::pair<std::string, std::string> (*prepare)(demo::DemoSite& site,
                                                 std::unique_ptr<CannedServer>& canned);
  FetchError error;
  const char* reason;
};
// The preparing functions are lambdas without captures, so that they convert to plain function
// pointers. They receive the site and the slot for a canned server as arguments because they
// cannot reach the fixture.
class FailureReasonTest : public HttpClientTest, public testing::WithParamInterface<ReasonCase> {
 protected:
  // Owned by the fixture because the server is created inside the preparing function but has to go
  // on running while the test fetches from it. It stays null in cases that use the demo site or a
  // closed port.
  std::unique_ptr<CannedServer> canned;
};

TEST_P(FailureReasonTest, NamesTheHostAndWhatWentWrong) {
  const auto [address, host] = GetParam().prepare(site, canned);
  std::string body = kUntouched;
  EXPECT_FALSE(client.Get(address, body));
  EXPECT_EQ(body, kUntouched);
  // All checks on the failure come before the next fetch, since a later success resets what the
  // client remembers.
  const FetchFailure& failure = client.LastFailure();
  EXPECT_EQ(failure.error, GetParam().error) << failure.detail;
  EXPECT_EQ(failure.Text(), host + "：" + GetParam().reason);
  // A success clears it.
  site.SetFaults({});
  // Fetches from the demo site even if the failure came from a canned server, so the client is
  // also shown to recover across hosts.
  ASSERT_TRUE(client.Get(ListUrl(), body));
  EXPECT_EQ(client.LastFailure().error, FetchError::None);
  EXPECT_EQ(client.LastFailure().Text(), "");
}

// Sets the faults and returns both the list page's address and the host that the failure text
// should name, so a case has to state only its fault.
std::pair<std::string, std::string> SiteList(demo::DemoSite& site, demo::Faults faults) {
  site.SetFaults(std::move(faults));
  return {"http://" + site.address() + kList + "?toPage=1", site.address()};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureReasonTest,
    testing::Values(
        ReasonCase{"Refused",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>&) {
                     int port = 0;
                     {
                       demo::DemoSite closed;
                       // An ASSERT cannot be used here, because it returns without a value and
                       // this lambda has to return a pair.
                       if (closed.Start()) port = closed.port();
                     }
                     const std::string host = "127.0.0.1:" + std::to_string(port);
                     return std::pair{"http://" + host + "/", host};
                   },
                   FetchError::Refused, "连接被拒绝"},
        ReasonCase{"SilentServer",
                   [](demo::DemoSite& site, std::unique_ptr<CannedServer>&) {
                     demo::Faults faults;
                     faults.silent.insert(kList);
                     return SiteList(site, faults);
                   },
                   FetchError::TimedOut, "请求超时"},
        ReasonCase{"NotFound",
                   [](demo::DemoSite& site, std::unique_ptr<CannedServer>&) {
                     demo::Faults faults;
                     faults.status[kList] = 404;
                     return SiteList(site, faults);
                   },
                   FetchError::Status, "HTTP 404"},
        ReasonCase{"ServerError",
                   [](demo::DemoSite& site, std::unique_ptr<CannedServer>&) {
                     demo::Faults faults;
                     faults.status[kList] = 500;
                     return SiteList(site, faults);
                   },
                   FetchError::Status, "HTTP 500"},
        ReasonCase{"Redirect",
                   [](demo::DemoSite& site, std::unique_ptr<CannedServer>&) {
                     demo::Faults faults;
                     // A redirect status that is not followed counts as a plain bad status and is
                     // reported as HTTP 302, unlike the 200 with a Location further down.
                     faults.status[kList] = 302;
                     return SiteList(site, faults);
                   },
                   FetchError::Status, "HTTP 302"},
        ReasonCase{"ClosedWithoutAnswer",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>& canned) {
                     canned = std::make_unique<CannedServer>("");
                     return std::pair{"http://" + canned->address() + "/", canned->address()};
                   },
                   FetchError::EmptyAnswer, "服务器返回空应答"},
        ReasonCase{"BodyCutShort",
                   [](demo::DemoSite& site, std::unique_ptr<CannedServer>&) {
                     demo::Faults faults;
                     faults.cut_body.insert(kList);
                     return SiteList(site, faults);
                   },
                   FetchError::Cut, "连接中断"},
        ReasonCase{"CutInsideHeaders",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>& canned) {
                     // The connection ends in the middle of a header name. Part of the final
                     // answer had arrived, so this is a cut and not an empty answer.
                     canned = std::make_unique<CannedServer>("HTTP/1.1 200 OK\r\nContent-Ty");
                     return std::pair{"http://" + canned->address() + "/", canned->address()};
                   },
                   FetchError::Cut, "连接中断"},
        ReasonCase{"InterimAnswerOnly",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>& canned) {
                     // An interim answer only announces that another will follow. When none does,
                     // the outcome is the same as if the server had sent nothing.
                     canned = std::make_unique<CannedServer>("HTTP/1.1 100 Continue\r\n\r\n");
                     return std::pair{"http://" + canned->address() + "/", canned->address()};
                   },
                   FetchError::EmptyAnswer, "服务器返回空应答"},
        ReasonCase{"Garbage",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>& canned) {
                     // The bytes do not begin with an HTTP status line, so they must be reported
                     // as malformed and not taken for a body.
                     canned = std::make_unique<CannedServer>("\x17\x03\x03 no answer\r\n\r\n");
                     return std::pair{"http://" + canned->address() + "/", canned->address()};
                   },
                   FetchError::BadAnswer, "应答格式错误"},
        ReasonCase{"HugeHeaders",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>& canned) {
                     // A single header line of more than 1 << 20 = 1048576 bytes. Headers are
                     // limited too, so an answer can be too large before its body has begun.
                     canned = std::make_unique<CannedServer>(
                         "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1 << 20, 'a') + "\r\n\r\n");
                     return std::pair{"http://" + canned->address() + "/", canned->address()};
                   },
                   FetchError::TooLarge, "应答过大"},
        ReasonCase{"OkWithLocation",
                   [](demo::DemoSite&, std::unique_ptr<CannedServer>& canned) {
                     // The status alone would pass, so the reason has to mention both the redirect
                     // and the 200; a bare "HTTP 200" would explain nothing to the user.
                     canned = std::make_unique<CannedServer>(
                         "HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n");
                     return std::pair{"http://" + canned->address() + "/", canned->address()};
                   },
                   FetchError::Redirect, "服务器要求跳转（HTTP 200）"},
        ReasonCase{"UnsendableAddress",
                   [](demo::DemoSite& site, std::unique_ptr<CannedServer>&) {
                     // The space makes the address unsendable. The failure text must still name
                     // the host, although no connection was needed to find the fault.
                     return std::pair{"http://" + site.address() + "/a b", site.address()};
                   },
                   FetchError::BadAddress, "地址无效"}),
    testing_support::CaseName());

// The time limits that libcurl does not keep by itself, against a server that sends its
// answer's head at once and then crawls through the body.
struct CrawlCase {
  const char* name;
  size_t bytes;  // sent every 100 ms after the head
  // Covers the request from start to end, however steadily the bytes arrive.
  std::chrono::milliseconds deadline;
  size_t floor_speed;  // bytes a second, over half a second
  bool succeeds;
};
class CrawlTest : public testing::TestWithParam<CrawlCase> {};

TEST_P(CrawlTest, EndsByTheLimitsOnly) {
  const std::string body(4000, 'x');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n";
  // The head goes out in one piece, then the body follows in portions of the given size with 100
  // ms between them. The Content-Length in the head has to stay equal to the length of the body.
  CannedServer server(head + body, Pace{head.size(), GetParam().bytes, 100ms});
  HttpLimits limits = ShortLimits();
  // Much longer than the 100 ms between portions, so the stall limit does not step in and only the
  // deadline or the floor can end the transfer.
  limits.stall_timeout = 5s;
  limits.deadline = GetParam().deadline;
  limits.floor_speed = GetParam().floor_speed;
  // A floor of 1024 bytes a second asks for 512 bytes in this window. At 400 bytes every 100 ms
  // about 2000 arrive, which passes; at 20 only about 100 do, which fails.
  limits.floor_window = 500ms;
  BlockingClient crawler(limits);
  std::string got = kUntouched;
  EXPECT_EQ(crawler.Get("http://" + server.address() + "/", got), GetParam().succeeds);
  if (GetParam().succeeds) {
    EXPECT_EQ(got, body);
  } else {
    EXPECT_EQ(got, kUntouched);
    EXPECT_EQ(crawler.LastFailure().error, FetchError::TimedOut);
    // Reason gives the explanation alone, without the host that Text puts in front of it.
    EXPECT_EQ(crawler.LastFailure().Reason(), "请求超时");
  }
}

// In the last case 40 bytes every 100 ms would need 10 s for the body, so the 700 ms deadline cuts
// it off. Its floor of 0 keeps the speed check out of the way.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrawlTest,
    testing::Values(
        // 4000 bytes at 4 KB/s: a second, above a floor of 1 KB/s and within the deadline.
        CrawlCase{"SteadyBodyAboveTheFloor", 400, 60s, 1024, true},
        // 200 bytes a second: under the floor once half a second of body has gone by.
        CrawlCase{"BodyUnderTheFloor", 20, 60s, 1024, false},
        // Fast enough for any floor, but longer than the whole request may take.
        CrawlCase{"BodyPastTheDeadline", 40, 700ms, 0, false}),
    testing_support::CaseName());

TEST_F(HttpClientTest, WaitForTheAnswerDoesNotCountAgainstTheFloor) {
  demo::Faults faults;
  faults.delay = 1200ms;  // no byte until then, within the stall limit
  site.SetFaults(faults);
  HttpLimits limits = ShortLimits();
  limits.stall_timeout = 5s;
  // 1048576 bytes a second, a floor that the silent 1200 ms would miss in more than two windows of
  // 500 ms. The fetch can succeed only if measuring starts with the answer.
  limits.floor_speed = 1 << 20;
  limits.floor_window = 500ms;
  BlockingClient patient(limits);
  std::string body;
  EXPECT_TRUE(patient.Get(ListUrl(), body)) << patient.LastFailure().Text();
}

TEST_F(HttpClientTest, ListOfRequestsShowsAHashAsAskedFor) {
  std::string body;
  // The result is ignored; this request is made only to put an entry with hashes into the site's
  // list.
  client.Get(Url("/spreader/x#1.htm?q=#"), body);
  ASSERT_TRUE(client.Get(Url("/debug/requests"), body));
  // The tab marks the end of the target in the site's list, so text added after the last %23 would
  // also be noticed.
  EXPECT_NE(body.find("GET /spreader/x%231.htm?q=%23\t"), std::string::npos) << body;
}

// The engine: many transfers at once on one thread.
class HttpEngineTest : public HttpClientTest {
 protected:
  // Runs the engine until every transfer has ended; returns the outcomes in order of ending.
  std::vector<FetchFailure> RunAll(HttpEngine& engine, HttpClient& through,
                                   const std::vector<std::string>& addresses) {
    // The callbacks hold a reference to this local list. The loop must not stop before each
    // transfer has reported, or a later Step would write into a list that no longer exists.
    std::vector<FetchFailure> ended;
    for (const std::string& address : addresses)
      engine.Fetch(through, address, [&](bool, std::string&, const FetchFailure& failure) {
        ended.push_back(failure);
      });
    while (ended.size() < addresses.size()) engine.Step();
    EXPECT_EQ(engine.Pending(), 0u);
    return ended;
  }
};

TEST_F(HttpEngineTest, TransfersOfOneClientShareItsCookiesOverSeveralConnections) {
  HttpEngine engine;
  RunAll(engine, client, {ListUrl()});  // sets the session cookies
  // Drops the first fetch from the site's log, so that the check below counts the eight parallel
  // requests alone.
  site.ClearRequests();
  demo::Faults faults;
  faults.delay = 300ms;  // all eight are in flight together
  site.SetFaults(faults);
  const auto ended = RunAll(engine, client, std::vector<std::string>(8, PromoUrl()));
  for (const auto& failure : ended) EXPECT_EQ(failure.error, FetchError::None) << failure.Text();
  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 8u);
  std::set<int> ports;
  for (const auto& r : requests) {
    ports.insert(r.remote_port);
    EXPECT_TRUE(r.HasCookie("ovr_session")) << r.cookie;
    EXPECT_TRUE(r.HasCookie("ovr_visit")) << r.cookie;
  }
  // Eight different client ports mean eight connections, so the cookies had to be shared between
  // them and could not belong to a single one.
  EXPECT_EQ(ports.size(), 8u);
  // The engine's own count is not touched by clearing the site's log: one list fetch and eight
  // promo fetches make 9.
  EXPECT_EQ(engine.Started(), 9u);
}

TEST_F(HttpEngineTest, SiteTakesSixteenRequestsAtOnce) {
  demo::Faults faults;
  faults.delay = 600ms;  // each answer waits, so all sixteen must be taken in together
  site.SetFaults(faults);
  HttpLimits limits = ShortLimits();
  limits.stall_timeout = 5s;
  BlockingClient list(limits), seller(limits);
  HttpEngine engine;
  // The 99 means "not seen yet"; with sixteen transfers the number ended can never reach it.
  size_t ended = 0, ended_when_all_arrived = 99;
  // Any answer will do (the shop page is a 404), but no time-out.
  const auto count = [&](bool, std::string&, const FetchFailure& failure) {
    EXPECT_NE(failure.error, FetchError::TimedOut);
    ++ended;
  };
  for (int i = 0; i < 8; ++i) {
    engine.Fetch(list, PromoUrl(), count);
    engine.Fetch(seller, ShopUrl(), count);
  }
  while (ended < 16) {
    engine.Step();
    // Takes the count only once, at the first step after which the site has logged all sixteen
    // requests.
    if (ended_when_all_arrived == 99 && site.Requests().size() == 16)
      ended_when_all_arrived = ended;
  }
  // Zero means that no answer had come back when the last request arrived, so all sixteen were
  // open together. If the site had taken them in turns, the value would be above zero.
  EXPECT_EQ(ended_when_all_arrived, 0u);
}

struct RetryCase {
  const char* name;
  void (*fault)(demo::Faults&);
  // Tries allowed after the first one, so 2 retries give at most 3 requests.
  int retries;
  size_t tries;  // requests the site sees
  FetchError error;
};
class RetryTest : public HttpEngineTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, TriesAgainOnlyWhatMayPass) {
  demo::Faults faults;
  GetParam().fault(faults);
  site.SetFaults(faults);
  HttpEngine engine;
  engine.SetRetries(GetParam().retries);
  const auto start = Clock::now();
  const auto ended = RunAll(engine, client, {ListUrl()});
  const auto elapsed = Clock::now() - start;
  // A transfer reports once, however many tries it took; the failures in between do not reach the
  // callback.
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].error, GetParam().error);
  EXPECT_EQ(site.Requests().size(), GetParam().tries);
  EXPECT_EQ(engine.Started(), GetParam().tries);
  // 0.5 s before the second try, 1 s before the third.
  const auto waited = 500ms * ((1 << (GetParam().tries - 1)) - 1);
  // With 3 tries the pauses add up to 500 ms * (4 - 1) = 1500 ms, with 2 tries to 500 ms and with
  // 1 to zero. Only a lower bound is checked, since the fetches take time as well.
  EXPECT_GE(elapsed, waited);
}

// Server errors and cut bodies are tried again, as they may pass with time. A 404 and a 302 are
// final even with 3 retries allowed, and a success uses none.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryTest,
    testing::Values(
        RetryCase{"ServerErrorTriedThreeTimes", [](demo::Faults& f) { f.status[kList] = 500; }, 2,
                  3, FetchError::Status},
        RetryCase{"UnavailableTriedTwice", [](demo::Faults& f) { f.status[kList] = 503; }, 1, 2,
                  FetchError::Status},
        RetryCase{"CutBodyTriedThreeTimes", [](demo::Faults& f) { f.cut_body.insert(kList); }, 2, 3,
                  FetchError::Cut},
        RetryCase{"NotFoundNeverTriedAgain", [](demo::Faults& f) { f.status[kList] = 404; }, 3, 1,
                  FetchError::Status},
        RetryCase{"RedirectNeverTriedAgain", [](demo::Faults& f) { f.status[kList] = 302; }, 3, 1,
                  FetchError::Status},
        RetryCase{"NoRetriesByDefault", [](demo::Faults& f) { f.status[kList] = 500; }, 0, 1,
                  FetchError::Status},
        RetryCase{"SuccessTriedOnce", [](demo::Faults&) {}, 3, 1, FetchError::None}),
    testing_support::CaseName());

TEST_F(HttpEngineTest, SecondTryThatPassesIsASuccess) {
  demo::Faults faults;
  faults.status[kList] = 503;
  site.SetFaults(faults);
  // Waits until the site has seen the first try and then clears the fault. The half second before
  // the second try leaves time for that.
  std::thread healer([this] {
    while (site.Requests().empty()) std::this_thread::sleep_for(5ms);
    site.SetFaults({});
  });
  HttpEngine engine;
  engine.SetRetries(2);
  std::string got;
  // Only a successful outcome is stored, so the text found below must come from the second try.
  engine.Fetch(client, ListUrl(), [&](bool ok, std::string& body, const FetchFailure&) {
    if (ok) got = body;
  });
  while (engine.Pending() > 0) engine.Step();
  healer.join();
  EXPECT_NE(got.find("getSingleCode"), std::string::npos);
  EXPECT_EQ(site.Requests().size(), 2u);
}

TEST_F(HttpEngineTest, RateCapSpacesTheStarts) {
  HttpEngine engine;
  engine.SetRate(20);  // one every 50 ms
  const auto start = Clock::now();
  const auto ended = RunAll(engine, client, std::vector<std::string>(6, ListUrl()));
  // The first request may start at once, so six requests have five gaps: at least 250 ms in all.
  EXPECT_GE(Clock::now() - start, 5 * 50ms);
  EXPECT_EQ(site.Requests().size(), 6u);
}

// A cap slower than one request a day is one a day: the second request waits, where an
// overflowing spacing would turn the cap off.
TEST_F(HttpEngineTest, TinyRateIsOneRequestADay) {
  // Both rates ask for more than a 64-bit count of nanoseconds can hold, which ends near 9.2e9
  // seconds: 1 / 1e-10 is 1e10 seconds, and 1 / 1e-300 is far beyond that.
  for (double rate : {1e-10, 1e-300}) {
    SCOPED_TRACE(rate);
    site.ClearRequests();
    HttpEngine engine;
    engine.SetRate(rate);
    int done = 0;
    for (int i = 0; i < 2; ++i)
      engine.Fetch(client, ListUrl(), [&](bool, std::string&, const FetchFailure&) { ++done; });
    while (done == 0) engine.Step();
    // Gives the engine further turns in which the second request would start if the spacing were
    // lost.
    for (int i = 0; i < 4; ++i) engine.Step();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(site.Requests().size(), 1u);
    // The second transfer would otherwise wait for a day. Ending it here lets its callback run
    // while the counter it refers to still exists.
    engine.EndAllAt(Clock::now());
    while (engine.Pending() > 0) engine.Step();
  }
}

TEST_F(HttpEngineTest, HoldKeepsQueuedTransfersWaiting) {
  HttpEngine engine;
  bool held = true;
  // The hook reads the local flag by reference, so changing the flag further down releases the
  // transfer without another call to the engine.
  engine.SetHold([&] { return held; });
  bool done = false;
  engine.Fetch(client, ListUrl(), [&](bool, std::string&, const FetchFailure&) { done = true; });
  // Several steps, so that a transfer which ignored the hold would have had the chance to start.
  for (int i = 0; i < 4; ++i) engine.Step();
  EXPECT_FALSE(done);
  EXPECT_TRUE(site.Requests().empty());
  held = false;
  while (!done) engine.Step();
  EXPECT_EQ(site.Requests().size(), 1u);
}

TEST_F(HttpEngineTest, EndAllCancelsRunningAndLaterTransfers) {
  demo::Faults faults;
  faults.silent.insert(kList);
  site.SetFaults(faults);
  HttpLimits limits = ShortLimits();
  // The list page stays silent, and with this limit the silence alone would last a minute. Only
  // the engine's end time can finish the transfer sooner.
  limits.stall_timeout = 60s;
  BlockingClient patient(limits);
  HttpEngine engine;
  std::vector<FetchFailure> ended;
  const auto record = [&](bool, std::string&, const FetchFailure& f) { ended.push_back(f); };
  engine.Fetch(patient, ListUrl(), record);
  while (site.Requests().empty()) engine.Step();
  // The request has reached the site by now, so the end time meets a running transfer and not a
  // queued one.
  engine.EndAllAt(Clock::now() + 200ms);
  while (ended.empty()) engine.Step();
  engine.Fetch(patient, ListUrl(), record);  // after the end: fails without a request
  while (ended.size() < 2) engine.Step();
  // Both the transfer that was cut off and the one queued afterwards report a cancellation, not a
  // time-out or a refused address.
  for (const auto& f : ended) EXPECT_EQ(f.error, FetchError::Cancelled);
  EXPECT_EQ(site.Requests().size(), 1u);
}

}  // namespace
}  // namespace ovrindle
