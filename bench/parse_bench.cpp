// The four list-page parsers over ordinary and hostile pages.
// Targets on a 2-core machine: the 40-item page under 1 ms, the hostile 1 MiB line under
// 250 ms, 4 MiB of ordinary lines under 50 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "collect/page_parser.h"
#include "collect/patterns.h"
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

// The costliest pages found for the limits (see kDefaultMatchLimits): 2 KiB lines of
// "getSingleCode" again and again (ParseItems), a price line followed by 4 MiB of white
// space (ParsePrices), and 2 million one-byte lines (one attempt each).
void BM_WorstItemLines4MiB(benchmark::State& state) {
  std::string line;
  while (line.size() < 2048) line += "getSingleCode";
  std::string page;
  while (page.size() < (4 << 20)) page += line + "\r\n";
  ParseLoop(state, page);
}
BENCHMARK(BM_WorstItemLines4MiB)->Unit(benchmark::kMillisecond);

void BM_PriceWhiteSpace4MiB(benchmark::State& state) {
  ParseLoop(state, "preprice" + std::string(2 << 20, ' ') + std::string(2 << 20, '\n') + "x");
}
BENCHMARK(BM_PriceWhiteSpace4MiB)->Unit(benchmark::kMillisecond);

void BM_ShortLines4MiB(benchmark::State& state) {
  std::string page;
  while (page.size() < (4 << 20)) page += "a\n";
  ParseLoop(state, page);
}
BENCHMARK(BM_ShortLines4MiB)->Unit(benchmark::kMillisecond);

// One product's title search, as ParseItems makes it 40 times a page: a new ITEM-TEXT
// pattern on the item line. A line under kJitMinSubject bytes is matched interpreted; the
// padded line forces the JIT compile, which costs several times the whole search.
void ItemTextLoop(benchmark::State& state, const std::string& line) {
  Matcher field(MatcherKind::Field);
  for (auto _ : state) {
    field.SetSubject(line);
    field.SetPattern(patterns::ItemText("80279112138"));
    benchmark::DoNotOptimize(field.FindFirst());
  }
}

const std::string kItemLine =
    R"x(<a href="javascript:void(0);" onclick="getSingleCode('80279112138', this)">code</a>)x"
    R"( <a target="_blank" href="http://item.taobao.com/item.htm?id=80279112138">title</a>)";

void BM_ItemTextInterpreted(benchmark::State& state) {
  ItemTextLoop(state, kItemLine);
}
BENCHMARK(BM_ItemTextInterpreted);

void BM_ItemTextJitCompiled(benchmark::State& state) {
  ItemTextLoop(state, std::string(kJitMinSubject, ' ') + kItemLine);
}
BENCHMARK(BM_ItemTextJitCompiled);

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
