// The four list-page parsers, and the seller page's reads, over ordinary and hostile pages.
// Targets on a 2-core machine: the 40-item page under 1 ms; 4 MiB of ordinary lines and
// each 4 MiB hostile page under 50 ms; the page just under the 32 MiB body cap under
// 0.5 s. tests/matcher_reference_test checks the same shapes of page against PCRE2.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "collect/lookups.h"
#include "collect/page_parser.h"
#include "collect/patterns.h"
#include "support/pages.h"

namespace ovrindle {
namespace {

void ParseLoop(benchmark::State& state, const std::string& page) {
  Settings settings;
  settings.ItemHost = "item.taobao.com";
  settings.AffiliateHost = "u.alimama.com";
  Scraper scraper(settings);
  ListPage read;
  for (auto _ : state) {
    read = ReadListPieces(scraper, page);
    benchmark::DoNotOptimize(read.counts.titles);
  }
  state.counters["items"] = read.counts.titles > 0;
  int fields = 0;
  for (const ListItem& row : read.items) {
    for (const std::string* f : {&row.id, &row.title, &row.picture, &row.price, &row.shop_page})
      fields += !f->empty();
  }
  state.counters["fields"] = fields;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_Page40(benchmark::State& state) {
  ParseLoop(state, pages::ReadFixture("list_40.html"));
}
BENCHMARK(BM_Page40)->Unit(benchmark::kMicrosecond);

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

// The costliest pages found for a backtracking search: 2 KiB lines of "getSingleCode"
// again and again (the items parser), a price line followed by 4 MiB of white space (the
// prices parser), 2 million one-byte lines, and a list page followed by item beginnings
// up to just under the 32 MiB body cap.
void BM_WorstItemLines4MiB(benchmark::State& state) {
  ParseLoop(state, pages::WorstItemLines(4 << 20));
}
BENCHMARK(BM_WorstItemLines4MiB)->Unit(benchmark::kMillisecond);

void BM_PriceWhiteSpace4MiB(benchmark::State& state) {
  ParseLoop(state, pages::PriceThenWhiteSpace(4 << 20));
}
BENCHMARK(BM_PriceWhiteSpace4MiB)->Unit(benchmark::kMillisecond);

void BM_ShortLines4MiB(benchmark::State& state) {
  ParseLoop(state, pages::OneByteLines(4 << 20));
}
BENCHMARK(BM_ShortLines4MiB)->Unit(benchmark::kMillisecond);

void BM_ItemBeginningsToTheBodyCap(benchmark::State& state) {
  ParseLoop(state, pages::ListThenItemBeginnings((32 << 20) - 4096));
}
BENCHMARK(BM_ItemBeginningsToTheBodyCap)->Unit(benchmark::kMillisecond);

// The seller page's three reads and the search for its shop promotion link, on a seller
// page of 4 MiB minified onto one line.
void BM_SellerOneLine4MiB(benchmark::State& state) {
  const std::string page = pages::SellerPageOnOneLine(4 << 20);
  Settings settings;
  settings.AffiliateHost = "u.alimama.com";
  Scraper scraper(settings);
  SellerDetails row;
  for (auto _ : state) {
    row = ParseSellerPage(scraper, page);
    benchmark::DoNotOptimize(row.shop_code_address.data());
  }
  state.counters["fields"] = !row.cells.nick.empty() + !row.cells.credit.empty() +
                             !row.cells.location.empty() + !row.shop_code_address.empty();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_SellerOneLine4MiB)->Unit(benchmark::kMillisecond);

// One product's title search, as the items parser makes it 40 times a page: a new
// ITEM-TEXT pattern (translated and compiled, for every product holds another id) and one
// search of the item line.
void BM_ItemText(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> items;  // id, item line
  for (int i = 0; i < 100; ++i) {
    const std::string id = std::to_string(80279112100 + i);
    items.emplace_back(id, R"x(<a href="javascript:void(0);" onclick="getSingleCode(')x" + id +
                               R"x(', this)">code</a> <a target="_blank" )x"
                               R"x(href="http://item.taobao.com/item.htm?id=)x" +
                               id + R"x(">title</a>)x");
  }
  Matcher field(MatcherKind::Field);
  size_t i = 0;
  for (auto _ : state) {
    const auto& [id, line] = items[i++ % items.size()];
    field.SetPattern(patterns::ItemText(id));
    benchmark::DoNotOptimize(field.Find(line));
  }
}
BENCHMARK(BM_ItemText);

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
