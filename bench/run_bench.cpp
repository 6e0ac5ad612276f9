// A whole collection run against the demo site on loopback, set against fetching the
// same addresses with the same clients and no parsing; the peak memory of ovrindle-collect
// doing the same run; and runs at a real network's latency with several products looked up
// at once.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "collect/http_engine.h"
#include "collect/run.h"
#include "demo_site.h"
#include "support/blocking_client.h"
#include "support/child_process.h"
#include "support/demo_paths.h"
#include "support/files.h"

namespace ovrindle {
namespace {

using bench::Median;
using bench::StartedSite;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 100;

SearchCriteria Criteria() {
  SearchCriteria c;
  c.Pages = kPages;
  c.WithSeller = true;
  c.Pid = "1234567890";
  return NormalizeCriteria(c);
}

// A 100-page run with seller details, then the same requests in the same order through two
// fresh clients with no parsing; three rounds, alternating, so that a busy moment of the
// machine does not land on one side only.
void BM_RunAgainstFetchOnly(benchmark::State& state) {
  demo::DemoSite& site = StartedSite();
  std::vector<double> run_seconds, fetch_seconds;
  size_t rows = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      site.ClearRequests();
      ResultTable table;
      TableObserver observer(table);
      RunControl control;
      Collector collector(site.settings());
      const auto start = Clock::now();
      collector.CollectData(Criteria(), control, observer);
      run_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      rows = table.size();

      const auto requests = site.Requests();
      testing_support::BlockingClient list, seller;
      std::string body;
      const auto fetch_start = Clock::now();
      for (const auto& r : requests) {
        const bool seller_page =
            r.path == "/spreader/adShopHotList.htm" || r.path == "/spreader/gen_shop_prom_code.htm";
        (seller_page ? seller : list).Get("http://" + site.address() + r.target, body);
      }
      fetch_seconds.push_back(std::chrono::duration<double>(Clock::now() - fetch_start).count());
    }
  }
  const double run = Median(run_seconds), fetch = Median(fetch_seconds);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows_per_s"] = static_cast<double>(rows) / run;
  state.counters["run_s"] = run;
  state.counters["fetch_only_s"] = fetch;
  state.counters["run_to_fetch"] = run / fetch;
}
BENCHMARK(BM_RunAgainstFetchOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The peak resident memory of ovrindle-collect doing the same run and writing XML. Linux
// keeps a process's peak across exec, so the command is started by /usr/bin/time (a small
// process) and its own figure is the one read, not one inherited from this benchmark.
void BM_CollectCommandPeakMemory(benchmark::State& state) {
  demo::DemoSite& site = StartedSite();
  const Settings s = site.settings();
  const testing_support::TempDir dir("collect-rss");
  const std::string report = (dir / "peak").string();
  std::vector<std::string> args = {"/usr/bin/time",
                                   "-f",
                                   "%M",
                                   "-o",
                                   report,
                                   OVRINDLE_COLLECT_COMMAND,
                                   "--pid",
                                   "1234567890",
                                   "--pages",
                                   "100",
                                   "--with-seller",
                                   "--format",
                                   "xml",
                                   "--output",
                                   "/dev/null",
                                   "--affiliate-host",
                                   s.AffiliateHost,
                                   "--item-host",
                                   s.ItemHost,
                                   "--click-host",
                                   s.ClickHost};
  double peak_mb = 0;
  for (auto _ : state) {
    const testing_support::ChildResult r = testing_support::RunChild(args);
    if (r.status == -1) {
      state.SkipWithError(("cannot start /usr/bin/time (package time): " + r.error).c_str());
      break;
    }
    std::ifstream in(report);
    long kb = 0;
    if (r.status != 0 || !(in >> kb)) {
      state.SkipWithError("ovrindle-collect failed");
      break;
    }
    peak_mb = static_cast<double>(kb) / 1024.0;
  }
  state.counters["peak_rss_MB"] = peak_mb;
}
BENCHMARK(BM_CollectCommandPeakMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Runs at 80 ms a request, as the platform answers over an ordinary line: 2 pages with
// seller details, K products at once, with and without reading each shop once. The
// speed-up is against K = 1 without reuse (run first). For 100 pages the time is modelled
// from this run's time per request and the requests a 100-page run with the same options
// makes (counted on the site without delay).
constexpr auto kLatency = std::chrono::milliseconds(80);

demo::DemoSite& SlowStartedSite() {
  static demo::DemoSite* site = [] {
    demo::DemoSiteConfig config;
    config.faults.delay = kLatency;
    auto* s = new demo::DemoSite(config);
    if (!s->Start()) std::abort();
    return s;
  }();
  return *site;
}

RunResult RunOnce(demo::DemoSite& site, int pages, const RunOptions& options, size_t* rows) {
  SearchCriteria c;
  c.Pages = pages;
  c.WithSeller = true;
  c.Pid = "1234567890";
  ResultTable table;
  TableObserver observer(table);
  RunControl control;
  Collector collector(site.settings());
  const RunResult result = collector.CollectData(NormalizeCriteria(c), control, observer, options);
  if (rows) *rows = table.size();
  return result;
}

void BM_AtLatency(benchmark::State& state) {
  static std::map<bool, double> one_at_a_time;  // by reuse
  RunOptions options;
  options.parallel = static_cast<int>(state.range(0));
  options.reuse_shops = state.range(1) != 0;
  double seconds = 0;
  size_t rows = 0, requests = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    requests = RunOnce(SlowStartedSite(), 2, options, &rows).requests;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (options.parallel == 1) one_at_a_time[options.reuse_shops] = seconds;
  const size_t requests_100 = RunOnce(StartedSite(), kPages, options, nullptr).requests;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["run_s"] = seconds;
  if (one_at_a_time.count(false)) state.counters["speedup"] = one_at_a_time[false] / seconds;
  state.counters["requests_100_pages"] = static_cast<double>(requests_100);
  state.counters["model_100_pages_s"] =
      seconds * static_cast<double>(requests_100) / static_cast<double>(requests);
}
BENCHMARK(BM_AtLatency)
    ->ArgNames({"K", "reuse"})
    ->ArgsProduct({{1, 4, 8, 16}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Runs args[0] with args and waits; the exit status, 128 + a signal, or -1.
int RunQuietly(const std::vector<std::string>& args) {
  return testing_support::RunChild(args).status;
}

// A 100-page run with seller details at 80 ms a request, K at once and each shop read once,
// against curl fetching the same addresses K at once with no parsing and no order between
// them (`curl --parallel --parallel-max K`): the network's limit for that set of requests.
// The mean requests in flight is the site's count of requests it was answering at once.
void BM_FlowAgainstCurl(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  demo::DemoSite& site = SlowStartedSite();
  RunOptions options;
  options.parallel = k;
  options.reuse_shops = true;
  const testing_support::TempDir dir("flow-curl");
  const std::string config = (dir / "urls").string();
  double run_s = 0, curl_s = 0;
  demo::DemoSite::Load run_load, curl_load;
  size_t rows = 0, requests = 0;
  for (auto _ : state) {
    site.ClearRequests();
    auto start = Clock::now();
    RunOnce(site, kPages, options, &rows);
    run_s = std::chrono::duration<double>(Clock::now() - start).count();
    run_load = site.RequestLoad();

    const auto asked = site.Requests();
    requests = asked.size();
    {
      std::ofstream out(config, std::ios::binary);
      for (const auto& r : asked)
        out << "url = \"http://" << site.address() << r.target << "\"\noutput = \"/dev/null\"\n";
    }
    site.ClearRequests();
    start = Clock::now();
    const int status = RunQuietly({"/usr/bin/curl", "--silent", "--globoff", "--path-as-is",
                                   "--parallel", "--parallel-immediate", "--parallel-max",
                                   std::to_string(k), "--config", config});
    curl_s = std::chrono::duration<double>(Clock::now() - start).count();
    curl_load = site.RequestLoad();
    if (status != 0) {
      state.SkipWithError(("curl failed (exit status " + std::to_string(status) +
                           "); /usr/bin/curl comes with the package curl")
                              .c_str());
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["run_s"] = run_s;
  state.counters["curl_s"] = curl_s;
  state.counters["run_to_curl"] = run_s / curl_s;
  state.counters["run_in_flight"] = run_load.mean_in_flight;
  state.counters["curl_in_flight"] = curl_load.mean_in_flight;
}
BENCHMARK(BM_FlowAgainstCurl)
    ->ArgName("K")
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// 10 pages with seller details one at a time, with two tries again, on a site whose shop
// promotion code page always answers 503, against the same run on a site without the
// fault, both at the same delay a request: the retry budget keeps the dead path from
// multiplying the run's time. What it still costs is about fixed (three requests' tries
// again, some 5 s), so it weighs most on loopback without delay.
void BM_DeadPathWithRetries(benchmark::State& state) {
  demo::DemoSiteConfig clean_config;
  clean_config.faults.delay = std::chrono::milliseconds(state.range(0));
  demo::DemoSiteConfig faulty_config = clean_config;
  faulty_config.faults.status[testing_support::kShopCode] = 503;
  demo::DemoSite clean(clean_config), faulty(faulty_config);
  if (!clean.Start() || !faulty.Start()) {
    state.SkipWithError("the demo site did not start");
    return;
  }
  RunOptions options;
  options.retries = 2;
  double clean_s = 0, dead_s = 0;
  size_t clean_requests = 0, dead_requests = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    clean_requests = RunOnce(clean, 10, options, nullptr).requests;
    clean_s = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    dead_requests = RunOnce(faulty, 10, options, nullptr).requests;
    dead_s = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["fault_free_s"] = clean_s;
  state.counters["dead_path_s"] = dead_s;
  state.counters["dead_to_fault_free"] = dead_s / clean_s;
  state.counters["fault_free_requests"] = static_cast<double>(clean_requests);
  state.counters["dead_path_requests"] = static_cast<double>(dead_requests);
}
BENCHMARK(BM_DeadPathWithRetries)
    ->ArgName("delay_ms")
    ->Arg(0)
    ->Arg(5)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The same 100-page run with seller details by ovrindle-collect and by the Windows build's
// ovrindle-collect.exe under Wine (OVRINDLE_COLLECT_EXE, started by OVRINDLE_WINE; see
// scripts/bench-windows.sh), against this site on loopback. One uncounted start of each
// first (Wine's first start brings up its server), then three rounds, alternating.
void BM_CollectCommandLinuxAndWindows(benchmark::State& state) {
  const char* exe = std::getenv("OVRINDLE_COLLECT_EXE");
  const char* wine = std::getenv("OVRINDLE_WINE");
  if (exe == nullptr || wine == nullptr) {
    state.SkipWithError("OVRINDLE_COLLECT_EXE and OVRINDLE_WINE are not set");
    return;
  }
  const Settings s = StartedSite().settings();
  const std::vector<std::string> options = {
      "--pid",    "1234567890",   "--pages",          "100",           "--with-seller",
      "--format", "xml",          "--affiliate-host", s.AffiliateHost, "--item-host",
      s.ItemHost, "--click-host", s.ClickHost,        "--output"};
  std::vector<std::string> on_linux = {OVRINDLE_COLLECT_COMMAND};
  on_linux.insert(on_linux.end(), options.begin(), options.end());
  on_linux.push_back("/dev/null");
  std::vector<std::string> on_windows = {wine, exe};
  on_windows.insert(on_windows.end(), options.begin(), options.end());
  on_windows.push_back("NUL");

  std::vector<double> linux_seconds, windows_seconds;
  auto timed = [](const std::vector<std::string>& args, std::vector<double>& seconds) {
    const auto start = Clock::now();
    const int status = RunQuietly(args);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    return status == 0;
  };
  for (auto _ : state) {
    std::vector<double> warm_up;
    if (!timed(on_linux, warm_up) || !timed(on_windows, warm_up)) {
      state.SkipWithError("a collect command failed");
      return;
    }
    for (int round = 0; round < 3; ++round) {
      if (!timed(on_linux, linux_seconds) || !timed(on_windows, windows_seconds)) {
        state.SkipWithError("a collect command failed");
        return;
      }
    }
  }
  const double on_linux_s = Median(linux_seconds), on_windows_s = Median(windows_seconds);
  state.counters["linux_s"] = on_linux_s;
  state.counters["wine_s"] = on_windows_s;
  state.counters["wine_to_linux"] = on_windows_s / on_linux_s;
}
BENCHMARK(BM_CollectCommandLinuxAndWindows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
