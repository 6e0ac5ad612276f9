// Runs the table's picture commands' jobs on a thread and engine of their own.

#include "ui/picture_job.h"

#include <QMetaObject>

#include "poster/poster_batch.h"

namespace ovrindle {

PictureJob::PictureJob(QObject* parent)
    : QObject(parent), client_(HttpManner::Plain, PictureFetch::PicturePolicy()) {
  setObjectName(QStringLiteral("PictureJob"));
}

PictureJob::~PictureJob() {
  Stop();
  Join();
}

void PictureJob::Join() {
  if (!thread_) return;
  thread_->wait();
  thread_.reset();
}

bool PictureJob::Start(Work work, const RunOptions& options) {
  if (running_) return false;
  // The last job's thread has told its end: it is only returning.
  Join();
  running_ = true;
  stop_ = false;
  thread_.reset(QThread::create([this, work = std::move(work), options] {
    engine_.Discard();
    engine_.SetRetries(options.retries);
    engine_.SetRate(options.rate);
    Context context{engine_, client_, stop_, [this](size_t done, size_t total) {
                      QMetaObject::invokeMethod(
                          this,
                          [this, done, total] {
                            if (running_) emit progressed(done, total);
                          },
                          Qt::QueuedConnection);
                    }};
    std::function<void()> then = work(context);
    QMetaObject::invokeMethod(
        this,
        [this, then = std::move(then)] {
          running_ = false;
          Join();
          if (then) then();
          emit finished();
        },
        Qt::QueuedConnection);
  }));
  thread_->start();
  return true;
}

void PictureJob::Stop() {
  if (stop_.exchange(true)) return;
  engine_.Wake();  // a fetch in flight ends at once
}

}  // namespace ovrindle
