// The four list-page parsers over ordinary and hostile pages.
// Targets on a 2-core machine: the 40-item page under 1 ms, the hostile 1 MiB line under
// 250 ms, 4 MiB of ordinary lines under 50 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "collect/page_parser.h"
#include "pages.h"

namespace ovrindle {
namespace {

void ParseLoop(benchmark::State& state, const std::string& page, bool bounded = true) {
  Settings settings;
  settings.ItemHost = "item.taobao.com";
  Scraper scraper(settings);
  if (!bounded) {
    scraper.m_perl.SetLimits(std::nullopt);
    scraper.m_perl2.SetLimits(std::nullopt);
  }
  bool items = false;
  for (auto _ : state) {
    items = pages::ParsePage(scraper, page);
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = items;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_Page40(benchmark::State& state) {
  ParseLoop(state, pages::ReadFixture("list_40.html"));
}
BENCHMARK(BM_Page40)->Unit(benchmark::kMicrosecond);

void BM_Page40Unbounded(benchmark::State& state) {
  ParseLoop(state, pages::ReadFixture("list_40.html"), false);
}
BENCHMARK(BM_Page40Unbounded)->Unit(benchmark::kMicrosecond);

void BM_Page40Lines2KiB(benchmark::State& state) {
  ParseLoop(state, pages::WidenLines(pages::ReadFixture("list_40.html"), 2048));
}
BENCHMARK(BM_Page40Lines2KiB)->Unit(benchmark::kMicrosecond);

void BM_HostileLine1MiB(benchmark::State& state) {
  ParseLoop(state, pages::HostileItemLine(1 << 20));
}
BENCHMARK(BM_HostileLine1MiB)->Unit(benchmark::kMillisecond);

void BM_Ordinary4MiB(benchmark::State& state) {
  ParseLoop(state, pages::AfterOrdinaryLines(4 << 20, pages::ReadFixture("list_40.html")));
}
BENCHMARK(BM_Ordinary4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
