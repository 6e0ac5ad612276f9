#pragma once
// The background job of the table's picture commands (生成海报, 保存图片, 复制海报, 复制图文):
// one job at a time on a thread of its own, fetching through an HTTP engine of its own with
// the pictures' one policy (PictureFetch::PicturePolicy, the tip's and the posters' too) and
// the run's retries and rate. The job tells its progress and, at its end, hands the window's
// thread what to do with its result; a stop ends the fetch in flight at once. The window's
// thread never waits, but for the job's end when it goes.

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "collect/http_client.h"
#include "collect/http_engine.h"
#include "collect/run_options.h"

namespace ovrindle {

class PictureJob : public QObject {
  Q_OBJECT

 public:
  // What the job's work has at hand, on the job's thread.
  struct Context {
    HttpEngine& engine;
    HttpClient& client;
    const std::atomic<bool>& stop;
    // `done` of `total` items are through; safe to call often.
    std::function<void(size_t done, size_t total)> progress;
  };
  // The work, on the job's thread; what it returns runs on the window's thread at its end
  // (unless the job is gone by then).
  using Work = std::function<std::function<void()>(Context& context)>;

  explicit PictureJob(QObject* parent = nullptr);
  // Stops the job and waits for its thread.
  ~PictureJob() override;

  // Starts `work` unless a job is running; false then.
  bool Start(Work work, const RunOptions& options);
  bool Running() const { return running_; }
  // Asks the running job to stop: the fetch in flight ends at once, the work returns early.
  void Stop();
  bool Stopping() const { return stop_.load(); }

 signals:
  // From the window's thread, as the work tells it.
  void progressed(qulonglong done, qulonglong total);
  // The job is over and its result was handled.
  void finished();

 private:
  void Join();

  bool running_ = false;  // window's thread only
  std::atomic<bool> stop_{false};
  // Used by the job's thread only, but for the engine's Wake.
  HttpClient client_;
  HttpEngine engine_;
  // A thread of Qt's own: posters are drawn in it, and Qt's per-thread font caches of a
  // thread Qt did not start are cleaned up at its end in a way that crashes on Windows.
  std::unique_ptr<QThread> thread_;
};

}  // namespace ovrindle
