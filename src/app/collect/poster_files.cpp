// The command's posters: Qt started on its offscreen platform, the kept rows made poster
// jobs, the batch written and its count told.

#include "app/collect/poster_files.h"

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "app/collect/common.h"
#include "app/collect/poster_platform.h"
#include "export/write_file.h"
#include "poster/poster_batch.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// Qt's application for drawing: made on the first posters, ended by EndPosters before the
// program ends (ended among the static objects at exit, after parts of Qt it uses, it
// crashed the Windows program on its way out).
std::unique_ptr<QGuiApplication>& Application() {
  static std::unique_ptr<QGuiApplication> application;
  return application;
}

void StartQt() {
  if (QGuiApplication::instance()) return;
  UseOffscreenPlatform();
  static int argc = 1;
  static char name[] = "ovrindle-collect";
  static char* argv[] = {name, nullptr};
  Application() = std::make_unique<QGuiApplication>(argc, argv);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

void EndPosters() {
  Application().reset();
}

std::optional<std::string> CheckPosterFolder(const std::string& folder) {
  if (auto error = MakePosterFolder(folder)) return error;
  return CheckWritable(InFolder(folder, PosterFileName(1, "1")));
}

std::optional<std::string> WritePosterFolder(const std::vector<KeptRow>& rows,
                                             const std::string& folder, const RunOptions& run) {
  StartQt();
  std::vector<PosterJob> jobs;
  jobs.reserve(rows.size());
  for (const KeptRow& k : rows)
    jobs.push_back({{k.row, k.mark.previous_price, k.mark.lowest_price},
                    k.item_id,
                    GbkToUtf8(k.row.cell(Column::Picture))});
  PictureFetch fetch;
  fetch.retries = run.retries;
  fetch.rate = run.rate;
  const PosterCount count =
      WritePosters(fetch, jobs, folder, PosterLayout{}, run.parallel, nullptr, nullptr);
  if (!count.error.empty()) {
    Warn(count.error);
    return count.error;
  }
  std::fprintf(stderr, "%s\n", PosterCountText(count).c_str());
  return std::nullopt;
}

}  // namespace ovrindle
