#pragma once
// Pictures for the picture column's tooltip. A picture is fetched once, in the background
// (the collection's HTTP engine on a thread of the fetcher's own, one picture at a time),
// capped in size, scaled down to tooltip size and kept in memory for the rest of the
// program run. The window's thread never waits.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "collect/http_engine.h"

namespace ovrindle {

// Why a picture's fetch failed, in the words of the run's own failures ("HTTP 404"); empty
// when it gave the picture's bytes.
QString PictureFetchFailure(const Fetched& fetched);

class PictureFetcher : public QObject {
  Q_OBJECT

 public:
  // A picture answer larger than this is refused.
  static constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;
  // Pictures are scaled down to fit this square.
  static constexpr int kTipSize = 200;
  // Answers wanted within this time.
  static constexpr int kTimeoutSeconds = 15;

  enum class State { Unknown, Loading, Ready, Failed };

  explicit PictureFetcher(QObject* parent = nullptr);
  // Abandons the fetches in flight and waits for the fetching thread.
  ~PictureFetcher() override;

  // Where the picture at `url` stands; Unknown and Failed ones are fetched (again) by
  // Request.
  State StateOf(const QString& url) const;
  // Starts fetching the picture unless it is in memory or on its way.
  void Request(const QString& url);
  // The picture, once Ready; a null image otherwise.
  QImage Picture(const QString& url) const;
  // Why the last fetch of `url` failed.
  QString Failure(const QString& url) const;
  // Fetches made so far (each one a request sent).
  int Fetches() const { return fetches_; }

 signals:
  // A fetch ended: the picture is Ready or Failed.
  void done(const QString& url);

 private:
  struct Outcome {
    QImage image;
    QString failure;
  };
  void Work();
  // On the fetching thread; an empty outcome when the fetcher goes first.
  Outcome Fetch(const QString& url);
  void Finish(const QString& url, const Outcome& outcome);

  QCache<QString, QImage> pictures_;  // window's thread only
  QHash<QString, QString> failures_;  // window's thread only
  QHash<QString, bool> loading_;      // window's thread only
  int fetches_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QString> queue_;  // guarded by mutex_
  std::atomic<bool> stop_{false};
  // The pictures' requests: libcurl's plain GET, redirects followed, the environment's
  // proxy. Used on the fetching thread only, but for the engine's Wake.
  HttpClient client_;
  HttpEngine engine_;
  std::thread thread_;
};

}  // namespace ovrindle
