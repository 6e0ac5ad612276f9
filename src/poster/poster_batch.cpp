// Posters into a folder: the pictures fetched `parallel` at once on one HTTP engine on the
// calling thread, while a few drawing threads draw, encode and write the posters whole.

#include "poster/poster_batch.h"

#include <QBuffer>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "collect/http_engine.h"
#include "export/write_file.h"
#include "poster/poster_picture.h"

namespace ovrindle {
namespace {

constexpr size_t kMostDrawing = 8;
constexpr size_t kMaxPictureBytes = 2 * 1024 * 1024;

// The text without the blanks at its ends.
std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

// A picture as it came: its bytes, or why there are none.
struct Arrived {
  size_t job = 0;
  QByteArray bytes;
  std::string reason;  // the fetch failed: why
};

// What the drawing threads and the fetching loop share.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Arrived> arrived;
  bool closing = false;
  size_t finished = 0;  // posters written, or given up by a write error
  PosterCount count;
};

void NoteReason(PosterCount& count, const std::string& reason) {
  ++count.placeholder;
  if (std::find(count.picture_reasons.begin(), count.picture_reasons.end(), reason) ==
      count.picture_reasons.end())
    count.picture_reasons.push_back(reason);
}

std::string SequenceOf(const PosterJob& job, size_t index) {
  const std::string& sequence = job.item.row.Sequence;
  size_t number = 0;
  bool digits = !sequence.empty() && sequence.size() <= 9;
  for (const char c : sequence) {
    if (c < '0' || c > '9')
      digits = false;
    else
      number = number * 10 + static_cast<size_t>(c - '0');
  }
  return PosterFileName(digits ? number : index + 1, job.item_id);
}

// Draws, encodes and writes one poster; the write's error or nothing.
std::optional<std::string> WriteOne(const PosterJob& job, const std::string& path,
                                    const Arrived& picture, const PosterLayout& layout,
                                    std::string* reason) {
  QImage image;
  if (picture.reason.empty())
    image = ReadPicture(picture.bytes, reason);
  else
    *reason = picture.reason;
  const QImage poster = DrawPosterWith(job.item, image, layout);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!poster.save(&buffer, "PNG")) return "Cannot encode " + path;
  return WriteFileWhole(path, std::string_view(png.constData(), static_cast<size_t>(png.size())));
}

}  // namespace

HttpPolicy PictureFetch::PicturePolicy() {
  HttpPolicy policy;
  policy.max_redirects = 3;
  policy.protocols = "http,https";
  policy.proxy = HttpPolicy::Proxy::FromEnvironment;
  policy.limits.connect_timeout = std::chrono::seconds(5);
  policy.limits.deadline = std::chrono::seconds(15);
  // Only the deadline counts: no stall or floor speed check ends a picture before it.
  policy.limits.stall_timeout = policy.limits.deadline;
  policy.limits.floor_window = policy.limits.deadline;
  policy.limits.max_body = kMaxPictureBytes;
  return policy;
}

std::optional<std::string> MakePosterFolder(const std::string& folder_utf8) {
  std::error_code error;
  const std::filesystem::path folder(
      std::u8string(reinterpret_cast<const char8_t*>(folder_utf8.data()), folder_utf8.size()));
  std::filesystem::create_directories(folder, error);
  if (std::filesystem::is_directory(folder)) return std::nullopt;
  return "Cannot make the folder " + folder_utf8 + ": " +
         (error ? error.message() : std::string("not a folder"));
}

PosterCount WritePosters(const PictureFetch& fetch, const std::vector<PosterJob>& jobs,
                         const std::string& folder_utf8, const PosterLayout& layout, int parallel,
                         const std::function<void(size_t, size_t)>& progress,
                         const std::atomic<bool>* stop) {
  PosterCount count;
  std::vector<size_t> todo;  // the jobs with a link, in order
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (Trimmed(jobs[i].item.row.cell(Column::PromotionLink)).empty())
      ++count.without_link;
    else
      todo.push_back(i);
  }
  const size_t total = todo.size();
  if (total == 0) return count;
  const auto stopped = [stop] { return stop && stop->load(); };

  if (auto error = MakePosterFolder(folder_utf8)) {
    count.error = *error;
    return count;
  }
  const std::string prefix =
      folder_utf8.empty() || folder_utf8.back() == '/' ? folder_utf8 : folder_utf8 + "/";

  const size_t window = static_cast<size_t>(std::clamp(parallel, 1, 64));
  Shared shared;
  shared.count = count;
  // The client outlives the engine: a stop leaves a transfer in flight, which the engine
  // ends through its client when it goes.
  HttpClient client(HttpManner::Plain, fetch.policy);
  HttpEngine engine;
  engine.SetRetries(fetch.retries);
  engine.SetRate(fetch.rate);

  // Drawing is the slow part once pictures come in: a few threads draw and write while the
  // engine fetches the next pictures.
  const size_t drawers = std::clamp<size_t>(
      std::min<size_t>(window, std::max(1u, std::thread::hardware_concurrency())), 1, kMostDrawing);
  // Qt's own threads: Qt's painting and font objects are used in them, and a thread Qt
  // did not start is cleaned up at its end in a way that crashed the Windows program.
  std::vector<std::unique_ptr<QThread>> threads;
  for (size_t t = 0; t < drawers; ++t) {
    threads.emplace_back(QThread::create([&] {
      for (;;) {
        Arrived picture;
        {
          std::unique_lock lock(shared.mutex);
          shared.wake.wait(lock, [&] { return shared.closing || !shared.arrived.empty(); });
          if (shared.closing) return;
          picture = std::move(shared.arrived.front());
          shared.arrived.pop_front();
        }
        const PosterJob& job = jobs[picture.job];
        std::string reason;
        const auto failed =
            WriteOne(job, prefix + SequenceOf(job, picture.job), picture, layout, &reason);
        {
          std::lock_guard lock(shared.mutex);
          ++shared.finished;
          if (failed) {
            if (shared.count.error.empty()) shared.count.error = *failed;
          } else {
            ++shared.count.written;
            if (!reason.empty()) NoteReason(shared.count, reason);
          }
        }
        engine.Wake();
      }
    }));
    threads.back()->start();
  }
  const auto arrive = [&](Arrived picture) {
    {
      std::lock_guard lock(shared.mutex);
      shared.arrived.push_back(std::move(picture));
    }
    shared.wake.notify_one();
  };

  size_t next = 0, in_flight = 0, reported = 0;
  for (;;) {
    size_t finished = 0, waiting = 0;
    bool failed = false;
    {
      std::lock_guard lock(shared.mutex);
      finished = shared.finished;
      waiting = shared.arrived.size();
      failed = !shared.count.error.empty();
    }
    if (finished > reported) {
      reported = finished;
      if (progress) progress(finished, total);
    }
    if (finished == total || failed || stopped()) break;
    // At most `window` pictures on their way, and as many more waiting to be drawn.
    while (next < total && in_flight < window && waiting + in_flight < 2 * window) {
      const size_t job = todo[next++];
      const std::string url = Trimmed(jobs[job].picture_url);
      if (url.empty()) {
        arrive({job, {}, "没有图片地址"});
        ++waiting;
        continue;
      }
      ++in_flight;
      engine.Fetch(client, url, [&, job](bool ok, std::string& body, const FetchFailure& failure) {
        --in_flight;
        Arrived picture{job, {}, {}};
        if (!ok)
          picture.reason =
              failure.error == FetchError::TooLarge
                  ? "图片太大（超过 " + std::to_string(kMaxPictureBytes / 1024) + " KB）"
                  : failure.Reason();
        else if (failure.status != 200)
          picture.reason = "HTTP " + std::to_string(failure.status);
        else
          picture.bytes = QByteArray::fromStdString(body);
        arrive(std::move(picture));
      });
    }
    engine.Step();
  }
  {
    std::lock_guard lock(shared.mutex);
    shared.closing = true;
    shared.arrived.clear();
  }
  shared.wake.notify_all();
  for (const auto& thread : threads) thread->wait();
  return shared.count;
}

std::string PosterCountText(const PosterCount& count) {
  std::string text = "海报 " + std::to_string(count.written) + " 张";
  if (count.without_link > 0)
    text += "（" + std::to_string(count.without_link) + " 条没有推广链接，未生成）";
  if (count.placeholder > 0) {
    text += "（" + std::to_string(count.placeholder) + " 张图片未能获取：";
    for (size_t i = 0; i < count.picture_reasons.size() && i < 3; ++i)
      text += (i > 0 ? "；" : "") + count.picture_reasons[i];
    if (count.picture_reasons.size() > 3) text += "…";
    text += "，用了占位图）";
  }
  return text;
}

}  // namespace ovrindle
