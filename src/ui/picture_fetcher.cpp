// Fetches the pictures of the picture tip on a thread and engine of its own.

#include "ui/picture_fetcher.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>

#include "poster/poster_batch.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// Pictures kept in memory: their bytes, at most this many (the least recently shown go).
constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;
// Fetches waiting beyond this many: the oldest are dropped (the pointer has moved on).
constexpr size_t kMaxWaiting = 16;
// A picture larger than this on either side is not decoded.
constexpr int kMaxSide = 8000;

}  // namespace

QString PictureFetchFailure(const Fetched& fetched) {
  const FetchFailure& failure = fetched.failure;
  if (failure.error == FetchError::TooLarge)
    return U("图片太大（超过 %1 KB）").arg(PictureFetcher::kMaxBytes / 1024);
  // The reason in the words of the run's own failures ("HTTP 404" for a status).
  if (!fetched.ok) return QString::fromStdString(failure.Reason());
  if (failure.status != 200) return QStringLiteral("HTTP %1").arg(failure.status);
  return {};
}

PictureFetcher::PictureFetcher(QObject* parent)
    : QObject(parent),
      pictures_(kCacheBytes),
      client_(HttpManner::Plain, PictureFetch::PicturePolicy()) {
  setObjectName(QStringLiteral("PictureFetcher"));
  thread_ = std::thread([this] { Work(); });
}

PictureFetcher::~PictureFetcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  engine_.Wake();  // a fetch in flight ends at once
  thread_.join();
}

PictureFetcher::State PictureFetcher::StateOf(const QString& url) const {
  if (pictures_.contains(url)) return State::Ready;
  if (loading_.contains(url)) return State::Loading;
  if (failures_.contains(url)) return State::Failed;
  return State::Unknown;
}

void PictureFetcher::Request(const QString& url) {
  const State state = StateOf(url);
  if (state == State::Ready || state == State::Loading) return;
  failures_.remove(url);
  loading_.insert(url, true);
  ++fetches_;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(url);
    while (queue_.size() > kMaxWaiting) {
      const QString dropped = queue_.front();
      queue_.pop_front();
      // Forgotten, so that the next hover asks again.
      QMetaObject::invokeMethod(
          this, [this, dropped] { loading_.remove(dropped); }, Qt::QueuedConnection);
    }
  }
  wake_.notify_one();
}

QImage PictureFetcher::Picture(const QString& url) const {
  const QImage* image = pictures_.object(url);
  return image ? *image : QImage();
}

QString PictureFetcher::Failure(const QString& url) const {
  return failures_.value(url);
}

void PictureFetcher::Work() {
  for (;;) {
    QString url;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      // The newest first: it is the one under the pointer.
      url = queue_.back();
      queue_.pop_back();
    }
    const Outcome outcome = Fetch(url);
    if (stop_) return;
    QMetaObject::invokeMethod(
        this, [this, url, outcome] { Finish(url, outcome); }, Qt::QueuedConnection);
  }
}

PictureFetcher::Outcome PictureFetcher::Fetch(const QString& url) {
  Outcome outcome;
  Fetched fetched =
      FetchAndWait(engine_, client_, url.toUtf8().toStdString(), [this] { return stop_.load(); });
  if (stop_) return outcome;
  outcome.failure = PictureFetchFailure(fetched);
  if (!outcome.failure.isEmpty()) return outcome;
  QByteArray bytes = QByteArray::fromStdString(fetched.body);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
    outcome.failure = U("图片太大（%1×%2）").arg(size.width()).arg(size.height());
    return outcome;
  }
  QImage image = reader.read();
  if (image.isNull()) {
    outcome.failure = U("不是能显示的图片");
    return outcome;
  }
  if (image.width() > kTipSize || image.height() > kTipSize)
    image = image.scaled(kTipSize, kTipSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  outcome.image = std::move(image);
  return outcome;
}

void PictureFetcher::Finish(const QString& url, const Outcome& outcome) {
  loading_.remove(url);
  if (outcome.image.isNull()) {
    failures_.insert(url, outcome.failure);
  } else {
    pictures_.insert(url, new QImage(outcome.image),
                     std::max<qsizetype>(1, outcome.image.sizeInBytes()));
  }
  emit done(url);
}

}  // namespace ovrindle
