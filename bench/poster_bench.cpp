// Posters for 40 rows with pictures from the demo site answering after 80 ms, 8 pictures at
// once: the goal is under 3 s for the 40 (fetching, drawing, encoding, writing).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <memory>

#include "demo_site.h"
#include "poster/poster_batch.h"
#include "support/files.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// Prepares 40 jobs once, then times WritePosters on the whole batch. The site starts before the
// jobs are built because each picture URL contains its address. main creates the QGuiApplication
// before running the benchmarks, since Qt needs one for drawing text.
void BM_Posters40(benchmark::State& state) {
  demo::DemoSiteConfig config;
  config.faults.delay = std::chrono::milliseconds(80);
  demo::DemoSite site(config);
  if (!site.Start()) {
    state.SkipWithError("the demo site did not start");
    return;
  }
  std::vector<PosterJob> jobs;
  for (int i = 0; i < 40; ++i) {
    PosterJob job;
    job.item.row.Sequence = std::to_string(i + 1);
    // Cells go by position: the empty ones keep the link fourth and the seller's name fifth.
    job.item.row.Cells = {
        Gbk("夏季新款纯棉短袖T恤 男士宽松圆领半袖 包邮 多色可选 舒适透气"),
        "89.00",
        "",
        "http://s.click.taobao.com/t?e=m%3D2%26s%3D" + std::to_string(i) + "&pid=mm_26417937_0_0",
        Gbk("小店"),
        "",
        "",
        ""};
    job.item.price_before = "129.00";
    job.item_id = std::to_string(2200000000 + i);
    job.picture_url =
        "http://" + site.address() + "/bao/uploaded/i1/p" + std::to_string(i) + ".jpg";
    jobs.push_back(std::move(job));
  }
  for (auto _ : state) {
    testing_support::TempDir dir("poster-bench");
    // With 8 at once, 40 pictures need at least five rounds of 80 ms, so about 400 ms of each
    // batch is waiting.
    const PosterCount count = WritePosters(PictureFetch{}, jobs, dir.path().string(),
                                           PosterLayout{}, 8, nullptr, nullptr);
    if (count.written != jobs.size()) state.SkipWithError("not every poster was written");
  }
}
BENCHMARK(BM_Posters40)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace ovrindle

int main(int argc, char** argv) {
  // Qt picks its platform when the application is constructed, so this must come first; a
  // non-empty value set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
