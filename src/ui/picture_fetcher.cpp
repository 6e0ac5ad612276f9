#include "ui/picture_fetcher.h"

#include <curl/curl.h>

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>

#include "collect/http_client.h"

namespace ovrindle {
namespace {

// Pictures kept in memory: their bytes, at most this many (the least recently shown go).
constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;
// Fetches waiting beyond this many: the oldest are dropped (the pointer has moved on).
constexpr size_t kMaxWaiting = 16;
// A picture larger than this on either side is not decoded.
constexpr int kMaxSide = 8000;

struct Download {
  QByteArray body;
  bool too_large = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const size_t bytes = size * count;
  if (download.body.size() + static_cast<qsizetype>(bytes) > PictureFetcher::kMaxBytes) {
    download.too_large = true;
    return 0;  // ends the transfer
  }
  download.body.append(data, static_cast<qsizetype>(bytes));
  return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace

PictureFetcher::PictureFetcher(QObject* parent) : QObject(parent), pictures_(kCacheBytes) {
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
    const Outcome outcome = Fetch(url, stop_);
    if (stop_) return;
    QMetaObject::invokeMethod(
        this, [this, url, outcome] { Finish(url, outcome); }, Qt::QueuedConnection);
  }
}

PictureFetcher::Outcome PictureFetcher::Fetch(const QString& url, const std::atomic<bool>& stop) {
  Outcome outcome;
  CURL* curl = curl_easy_init();
  if (!curl) {
    outcome.failure = U("无法发出请求");
    return outcome;
  }
  const QByteArray address = url.toUtf8();
  Download download;
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stop));
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  curl_easy_cleanup(curl);

  if (download.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    outcome.failure = U("图片太大（超过 %1 KB）").arg(kMaxBytes / 1024);
    return outcome;
  }
  if (code != CURLE_OK) {
    // The reason in the words of the run's own failures; libcurl's English stays out.
    outcome.failure = QString::fromUtf8(FetchErrorText(ClassifyCurlResult(code, os_error)));
    return outcome;
  }
  if (status != 200) {
    outcome.failure = QStringLiteral("HTTP %1").arg(status);
    return outcome;
  }
  QBuffer buffer(&download.body);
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
