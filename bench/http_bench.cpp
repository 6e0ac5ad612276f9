// Fetching from the demo site on loopback: what keeping the connection open saves, and
// what one product's promotion lookup costs.

#include <benchmark/benchmark.h>

#include "catalogue.h"
#include "collect/http_engine.h"
#include "demo_site.h"
#include "support/blocking_client.h"
#include "support/lookup_fetch.h"

namespace ovrindle {
namespace {

// Times single fetches against one in-process site, shared by the whole program through Site().
// main starts it before any benchmark asks for its address and stops it once they are over. The
// two list-page benchmarks request the same address and differ in whether the client lives outside
// or inside the timed loop.
demo::DemoSite& Site() {
  static demo::DemoSite site;
  return site;
}

std::string ListUrl() {
  return "http://" + Site().address() + "/spreader/auction_list.htm?q=&cat=16&loc=&toPage=1";
}

void BM_ListPageKeptConnection(benchmark::State& state) {
  testing_support::BlockingClient client;
  std::string body;
  for (auto _ : state) {
    if (!client.Get(ListUrl(), body)) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(body.data());
  }
  // The last body's length stands for every iteration: 1,000 iterations ending on a 50,000-byte
  // page report 50,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ListPageKeptConnection)->Unit(benchmark::kMicrosecond);

void BM_ListPageNewClientEachTime(benchmark::State& state) {
  std::string body;
  for (auto _ : state) {
    // Building and destroying the client is timed too, and no connection carries over from the
    // previous iteration.
    testing_support::BlockingClient client;
    if (!client.Get(ListUrl(), body)) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(BM_ListPageNewClientEachTime)->Unit(benchmark::kMicrosecond);

void BM_PromotionLookup(benchmark::State& state) {
  Scraper scraper(Site().settings());
  testing_support::BlockingClient list_client;
  const std::string id = std::to_string(demo::Catalogue::Get().products[0].id);
  for (auto _ : state) {
    if (testing_support::FetchPromotionLink(scraper, list_client, id, "12345678").empty())
      state.SkipWithError("no link");
  }
}
BENCHMARK(BM_PromotionLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ovrindle

int main(int argc, char** argv) {
  // A site that cannot start ends the program with status 1 before anything is measured.
  if (!ovrindle::Site().Start()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ovrindle::Site().Stop();
  return 0;
}
