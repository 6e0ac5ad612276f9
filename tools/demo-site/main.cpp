// ovrindle-demo-site: the demo affiliate site, started by hand. Prints the address it
// listens on as its first line, then serves until interrupted (Ctrl+C or SIGTERM).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "demo_site.h"

namespace {

// The defaults quoted here are plain text. The real ones come from DemoSiteConfig, which takes the
// item host, click host and token from Settings, so a change there has to be repeated here.
constexpr const char* kUsage = R"(usage: ovrindle-demo-site [options]

Serves the demo affiliate site on a loopback address.

  --bind ADDRESS          loopback address to listen on (default 127.0.0.1)
  --port N                port (default 0: a free one; the address is printed)
  --affiliate-host HOST   host:port the pages link back to (default: the listening address)
  --item-host HOST        host of the item links (default item.taobao.com)
  --click-host HOST       host of the click links (default s.click.taobao.com)
  --token TOKEN           _tb_token_ the promotion code page accepts (default 5e3a0c7f19b2d)
  --affiliate-number N    affiliate number in the click links (default 26417937)
  --day N                 show day N's prices, 0..3650 (default 0, the catalogue's own):
                          each later day about 10 % of the products are 5-30 % cheaper
                          and 5 % are 5-20 % dearer than on day 0, the same products and
                          amounts for the same N on every start; days do not add up

Faults (PATH is a request path such as /spreader/auction_list.htm, a path with
parameters its query must hold such as /spreader/auction_list.htm?toPage=2, or * for
all; each may be given several times):
  --delay-ms N            wait N milliseconds before every answer
  --status PATH=CODE      answer CODE instead (3xx with a Location, 401 with a challenge)
  --silent PATH           read the request and never answer
  --cut PATH              announce the whole length, send half, close the connection
  --empty PATH            answer 200 with an empty body
  --body PATH=FILE        answer 200 with the bytes of FILE
  --chunked PATH          send the answer in chunked transfer coding
)";

// Ends with status 2 for a wrong command line, where a site that cannot start ends with 1. Because
// it never returns, SplitPair and ParseInt need no value to give back after calling it.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "ovrindle-demo-site: " << message << "\n" << kUsage;
  std::exit(2);
}

// Splits at the last '=', since a path may hold parameters of its own: "/item.htm?id=5=503" gives
// "/item.htm?id=5" and "503". The value itself therefore cannot contain '='. An empty path or an
// empty value is refused.
std::pair<std::string, std::string> SplitPair(const std::string& arg, const char* option) {
  const size_t equals = arg.rfind('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == arg.size())
    Fail(std::string(option) + " needs PATH=VALUE");
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

int ParseInt(const std::string& text, const char* option, int low, int high) {
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use, so the whole text must have been consumed:
    // "80x" uses 2 of 3 characters and is refused. Text without a number, or one too large for
    // int, throws and ends at the same Fail.
    if (used == text.size() && value >= low && value <= high) return value;
  } catch (const std::exception&) {
  }
  Fail(std::string(option) + " needs a number from " + std::to_string(low) + " to " +
       std::to_string(high));
}

}  // namespace

int main(int argc, char** argv) {
  using ovrindle::demo::DemoSiteConfig;
  DemoSiteConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Tested before a value is demanded, as help is the one option without one. Every other option
    // takes the next argument as its value, even one that starts with dashes.
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) Fail("unknown option or missing value: " + option);
    const std::string value = argv[++i];
    auto& f = config.faults;
    if (option == "--bind")
      config.bind_address = value;
    else if (option == "--port")
      config.port = ParseInt(value, "--port", 0, 65535);
    else if (option == "--affiliate-host")
      config.affiliate_host = value;
    else if (option == "--item-host")
      config.item_host = value;
    else if (option == "--click-host")
      config.click_host = value;
    else if (option == "--token")
      config.auction_code_token = value;
    else if (option == "--affiliate-number")
      config.affiliate_number = value;
    else if (option == "--day")
      config.day = ParseInt(value, "--day", 0, 3650);
    else if (option == "--delay-ms")
      f.delay = std::chrono::milliseconds(ParseInt(value, "--delay-ms", 0, 3'600'000));
    else if (option == "--status") {
      auto [path, code] = SplitPair(value, "--status");
      // A path given twice keeps its last code; the options kept in sets collect their paths
      // instead.
      f.status[path] = ParseInt(code, "--status", 100, 599);
    } else if (option == "--silent")
      f.silent.insert(value);
    else if (option == "--cut")
      f.cut_body.insert(value);
    else if (option == "--empty")
      f.empty_body.insert(value);
    else if (option == "--chunked")
      f.chunked.insert(value);
    else if (option == "--body") {
      auto [path, file] = SplitPair(value, "--body");
      // Binary mode keeps the bytes as they are. The file is read once, here, so later edits to it
      // show only after a restart.
      std::ifstream in(file, std::ios::binary);
      if (!in) Fail("cannot read " + file);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      f.body[path] = bytes.str();
    } else
      Fail("unknown option: " + option);
  }

  // The server's threads inherit this mask, so the signals reach sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Must stay below the mask: a server thread with these signals unblocked could receive one, and
  // its default action would end the process before Stop runs.
  ovrindle::demo::DemoSite site(config);
  if (!site.Start()) {
    std::cerr << "ovrindle-demo-site: " << site.error() << "\n";
    return 1;
  }
  // Printed only after Start, because with port 0 the port is not known until the address is
  // bound.
  std::printf("listening on %s\n", site.address().c_str());
  std::printf("pages link to affiliate host %s, item host %s, click host %s\n",
              site.settings().AffiliateHost.c_str(), site.settings().ItemHost.c_str(),
              site.settings().ClickHost.c_str());
  // Output to a pipe is buffered in full, and the main thread blocks next; without the flush a
  // script waiting for the address would not get it.
  std::fflush(stdout);

  int received = 0;
  // A signal that came in since the mask was set is still pending and is taken at once.
  sigwait(&signals, &received);
  site.Stop();
  return 0;
}
