// The product library: a 100-page run (4,000 rows) with and without its rows saved as
// they arrive; the library's own writing of such a run; "only new" looked up in a library of a
// million products, and that library's size on disk; the library's share of a program's start with
// it (opening it and looking for an interrupted run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "collect/run.h"
#include "demo_site.h"
#include "library/library.h"
#include "library/recorder.h"
#include "support/files.h"

namespace ovrindle {
namespace {

using bench::Median;
using bench::StartedSite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A 100-page run with seller details at the demo site's 0 ms, plain and with every row
// saved to the library as it arrives, to its end in the library (the export follows either
// way and is left out), five rounds alternating; the medians. The library, opened before
// the run as the programs open it at their start, grows by each round's run.
void BM_RunWithLibrary(benchmark::State& state) {
  SearchCriteria criteria;
  criteria.Pages = 100;
  criteria.WithSeller = true;
  criteria.Pid = "1234567890";
  criteria = NormalizeCriteria(criteria);
  const testing_support::TempDir dir("library-run");
  std::vector<double> plain_s, saved_s;
  size_t rows = 0;
  for (auto _ : state) {
    for (int round = 0; round < 6; ++round) {
      // Each side goes first in every other round: the second run of a pair is slower.
      for (bool save : {round % 2 == 1, round % 2 == 0}) {
        ResultTable table;
        TableObserver observer(table);
        RunControl control;
        Collector collector(StartedSite().settings());
        if (save) {
          // The library is opened with the program, before the run.
          std::string problem;
          auto library = Library::Open((dir / "library.sqlite").string(), &problem);
          if (!library) {
            state.SkipWithError(problem.c_str());
            return;
          }
          const int64_t run = library->BeginRun("ovrindle-collect", criteria, {}, {});
          const auto start = Clock::now();
          LibraryRecorder recorder(std::move(library), run, observer);
          collector.CollectData(criteria, control, recorder);
          recorder.Finish(RunState::Finished, criteria.Pages, "");
          saved_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        } else {
          const auto start = Clock::now();
          collector.CollectData(criteria, control, observer);
          plain_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        rows = table.size();
      }
    }
  }
  const double plain = Median(plain_s), saved = Median(saved_s);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["plain_s"] = plain;
  state.counters["with_library_s"] = saved;
  state.counters["added_pct"] = (saved / plain - 1) * 100;
}
BENCHMARK(BM_RunWithLibrary)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

constexpr int kProducts = 1'000'000;

std::string ProductId(int i) {
  return std::to_string(10'000'000'000LL + i);
}

// The library's own cost while a run records: a run of 100 pages of 40 rows added page by
// page, as the recorder adds them, from BeginRun to EndRun, into a library that keeps
// every round's run (so later rounds meet known products and a longer file); rows/s.
void BM_RecordARun(benchmark::State& state) {
  const testing_support::TempDir dir("library-record");
  std::string problem;
  auto library = Library::Open((dir / "library.sqlite").string(), &problem);
  if (!library) {
    state.SkipWithError(problem.c_str());
    return;
  }
  std::vector<std::vector<SavedRow>> pages(100);
  for (int page = 0; page < 100; ++page) {
    for (int i = 0; i < 40; ++i) {
      const int n = page * 40 + i;
      SavedRow r;
      r.page = page + 1;
      r.item_id = ProductId(n);
      r.shop_page = "http://pub.alimama.com/spreader/adShopHotList.htm?oid=" + std::to_string(n);
      r.row.Sequence = std::to_string(n + 1);
      r.row.Cells = {
          "\xB0\xFC\xD3\xCA product title of a usual length " + std::to_string(n),
          std::to_string(n % 1000) + ".90",
          "http://img01.taobaocdn.com/bao/uploaded/i1/T1abcdefgh" + std::to_string(n) + ".jpg",
          "http://s.click.taobao.com/t_8?e=7HZ6jHTyQwQwQrUh&p=mm_42_0_0&n=19",
          "seller",
          "12",
          "\xD5\xE3\xBD\xAD",
          "http://s.click.taobao.com/t_1?e=x"};
      pages[size_t(page)].push_back(std::move(r));
    }
  }
  size_t rows = 0;
  for (auto _ : state) {
    const int64_t run = library->BeginRun("ovrindle-collect", {}, {}, {});
    for (int page = 0; page < 100; ++page)
      if (!library->AddRows(run, pages[size_t(page)], page + 1)) std::abort();
    library->EndRun(run, RunState::Finished, 100, "");
    rows += 4000;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordARun)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// A library holding a million products, each collected by one of 250 runs of 4,000 rows,
// made once per process.
const std::string& MillionLibrary(double* seconds_to_make) {
  static testing_support::TempDir dir("library-million");
  static std::string path = (dir / "library.sqlite").string();
  static double made_in = [] {
    const auto start = Clock::now();
    std::string problem;
    auto library = Library::Open(path, &problem);
    if (!library) std::abort();
    std::vector<SavedRow> rows(4000);
    for (int run_index = 0; run_index < kProducts / 4000; ++run_index) {
      const int64_t run = library->BeginRun("ovrindle-collect", {}, {}, {});
      for (int i = 0; i < 4000; ++i) {
        SavedRow& r = rows[static_cast<size_t>(i)];
        const int n = run_index * 4000 + i;
        r.page = i / 40 + 1;
        r.item_id = ProductId(n);
        r.shop_page =
            "http://pub.alimama.com/spreader/adShopHotList.htm?oid=" + std::to_string(n % 50'000);
        r.row.Sequence = std::to_string(i + 1);
        r.row.Cells = {
            "\xB0\xFC\xD3\xCA product title of a usual length " + std::to_string(n),
            std::to_string(n % 1000) + ".90",
            "http://img01.taobaocdn.com/bao/uploaded/i1/T1abcdefgh" + std::to_string(n) + ".jpg",
            "http://s.click.taobao.com/t_8?e=7HZ6jHTyQwQwQrUh&p=mm_42_0_0&n=19",
            "seller",
            "12",
            "\xD5\xE3\xBD\xAD",
            "http://s.click.taobao.com/t_1?e=x"};
      }
      if (!library->AddRows(run, rows, 100)) std::abort();
      library->EndRun(run, RunState::Finished, 100, "");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }();
  if (seconds_to_make) *seconds_to_make = made_in;
  return path;
}

double FileMegabytes(const std::string& path) {
  double bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(path + suffix, ec);
    if (!ec) bytes += static_cast<double>(size);
  }
  return bytes / (1 << 20);
}

// "Only new" for the rows of a new run: one lookup per row, half of them known products.
void BM_OnlyNewInAMillionProducts(benchmark::State& state) {
  double made_in = 0;
  const std::string& path = MillionLibrary(&made_in);
  std::string problem;
  auto library = Library::Open(path, &problem);
  if (!library) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const int64_t run = library->BeginRun("ovrindle-collect", {}, {}, {});
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 2 * kProducts);
  size_t fresh = 0;
  for (auto _ : state) {
    fresh += library->IsNew(run, ProductId(pick(random)));
  }
  benchmark::DoNotOptimize(fresh);
  state.counters["products"] = kProducts;
  state.counters["file_MB"] = FileMegabytes(path);
  state.counters["made_in_s"] = made_in;
}
BENCHMARK(BM_OnlyNewInAMillionProducts)->Unit(benchmark::kMicrosecond);

// What the library adds to a program's start: opening the file (with its checks) and
// looking for an interrupted run to offer, with a million products in it.
void BM_StartWithAMillionProducts(benchmark::State& state) {
  const std::string& path = MillionLibrary(nullptr);
  for (auto _ : state) {
    std::string problem;
    auto library = Library::Open(path, &problem);
    if (!library) {
      state.SkipWithError(problem.c_str());
      return;
    }
    benchmark::DoNotOptimize(library->LastInterrupted("ovrindle"));
  }
}
BENCHMARK(BM_StartWithAMillionProducts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
