// A whole collection run against the demo site on loopback, set against fetching the
// same addresses with the same clients and no parsing; and the peak memory of
// ovrindle-collect doing the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "collect/http_client.h"
#include "collect/run.h"
#include "demo_site.h"

extern char** environ;

namespace ovrindle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 100;

demo::DemoSite& Site() {
  static demo::DemoSite* site = [] {
    auto* s = new demo::DemoSite;
    if (!s->Start()) std::abort();
    return s;
  }();
  return *site;
}

SearchCriteria Criteria() {
  SearchCriteria c;
  c.Pages = kPages;
  c.WithSeller = true;
  c.Pid = "1234567890";
  return NormalizeCriteria(c);
}

void BM_RunAgainstFetchOnly(benchmark::State& state) {
  demo::DemoSite& site = Site();
  double run_seconds = 0, fetch_seconds = 0;
  size_t rows = 0;
  for (auto _ : state) {
    site.ClearRequests();
    ResultTable table;
    TableObserver observer(table);
    RunControl control;
    Collector collector(site.settings());
    const auto start = Clock::now();
    collector.CollectData(Criteria(), control, observer);
    run_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    rows += table.size();

    // The same requests, in the same order, through two clients as the run's.
    const auto requests = site.Requests();
    HttpClient list, seller;
    std::string body;
    const auto fetch_start = Clock::now();
    for (const auto& r : requests) {
      const bool seller_page =
          r.path == "/spreader/adShopHotList.htm" || r.path == "/spreader/gen_shop_prom_code.htm";
      (seller_page ? seller : list).Get("http://" + site.address() + r.target, body);
    }
    fetch_seconds += std::chrono::duration<double>(Clock::now() - fetch_start).count();
  }
  state.counters["rows_per_s"] = static_cast<double>(rows) / run_seconds;
  state.counters["run_s"] = run_seconds / static_cast<double>(state.iterations());
  state.counters["fetch_only_s"] = fetch_seconds / static_cast<double>(state.iterations());
  state.counters["run_to_fetch"] = run_seconds / fetch_seconds;
}
BENCHMARK(BM_RunAgainstFetchOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_CollectCommandPeakMemory(benchmark::State& state) {
  demo::DemoSite& site = Site();
  const Settings s = site.settings();
  std::vector<std::string> args = {OVRINDLE_COLLECT_COMMAND,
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
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  long peak_kb = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start ovrindle-collect");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ovrindle-collect failed");
      break;
    }
    peak_kb = usage.ru_maxrss;
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_CollectCommandPeakMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
