// Exporting a full run (100 pages of 40 products, with the seller's details) in each of
// the seven forms: the bytes alone, and the file written whole (staged, flushed to disk,
// renamed). Target on a 2-core machine: each form under 200 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "export/export.h"
#include "support/files.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

constexpr size_t kRows = 4000;

// Rows shaped like the platform's: a Chinese title of some 30 characters, a price, the
// picture address, a long promotion link, and the seller's name, credit, location and shop
// link.
const ResultTable& FullRun() {
  static const ResultTable table = [] {
    ResultTable t;
    const std::string title = Gbk("2024新款韩版宽松显瘦连衣裙女夏季雪纺碎花长裙子 包邮 正品");
    const std::string nick = Gbk("小熊的时尚衣橱旗舰店");
    const std::string location = Gbk("浙江 杭州");
    for (size_t i = 0; i < kRows; ++i) {
      const size_t r = t.Append();
      const std::string id = std::to_string(10000000000 + i * 7919);
      t[r].Cells = {
          title + " " + std::to_string(i),
          std::to_string(10 + i % 900) + "." + std::to_string(10 + i % 90),
          "http://img01.taobaocdn.com/bao/uploaded/i1/" + id + "/T1abcdEFgh_jpg.jpg",
          "http://s.click.taobao.com/t_8?e=7HZ6jHSTbIWZxFA2qQ%3D%3D&p=mm_12345678_0_0&n=19&id=" +
              id + "&un=" + id,
          nick,
          std::to_string(i % 20),
          location,
          "http://s.click.taobao.com/t_9?p=mm_12345678_0_0&l=http%3A%2F%2Fshop" + id +
              ".taobao.com"};
      t[r].Sequence = std::to_string(r + 1);
    }
    return t;
  }();
  return table;
}

void BM_Bytes(benchmark::State& state, ExportChoice format) {
  size_t size = 0;
  for (auto _ : state) {
    const ExportedBytes made = ExportBytes(FullRun(), SellerColumns::With, format);
    if (made.error) state.SkipWithError(made.error->c_str());
    size = made.bytes.size();
    benchmark::DoNotOptimize(made.bytes.data());
  }
  state.counters["KiB"] = static_cast<double>(size) / 1024;
}

void BM_File(benchmark::State& state, ExportChoice format) {
  const testing_support::TempDir dir("export-bench");
  const std::string path = (dir / "taoke").string();
  for (auto _ : state) {
    if (const auto error = ExportFile(FullRun(), SellerColumns::With, format, path))
      state.SkipWithError(error->c_str());
  }
}

#define EXPORT_BENCHMARKS(form, format, encoding)                                                 \
  BENCHMARK_CAPTURE(BM_Bytes, form, ExportChoice{ExportFormat::format, ExportEncoding::encoding}) \
      ->Unit(benchmark::kMillisecond);                                                            \
  BENCHMARK_CAPTURE(BM_File, form, ExportChoice{ExportFormat::format, ExportEncoding::encoding})  \
      ->Unit(benchmark::kMillisecond)

EXPORT_BENCHMARKS(Xml, Xml, Gbk);
EXPORT_BENCHMARKS(Csv, Csv, Gbk);
EXPORT_BENCHMARKS(Json, Json, Gbk);
EXPORT_BENCHMARKS(Xlsx, Xlsx, Utf8);
EXPORT_BENCHMARKS(CsvUtf8, Csv, Utf8);
EXPORT_BENCHMARKS(JsonUtf8, Json, Utf8);
EXPORT_BENCHMARKS(XmlUtf8, Xml, Utf8);

}  // namespace
}  // namespace ovrindle

BENCHMARK_MAIN();
