// Fetches rows' product pictures and writes them whole into a folder.

#include "ui/picture_saver.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include "collect/http_engine.h"
#include "ui/picture_fetcher.h"
#include "ui/utf8_text.h"

namespace ovrindle {

// Turns picture addresses into files on disk. An address is checked, fetched with a blocking wait,
// and its bytes accepted only when their leading signature names a known format, whose extension
// then ends the file name. FetchPicture puts its trouble in `failure`, and SavePictures counts
// such a picture and goes on, while a file that cannot be written ends the loop. Both calls block
// until done or until `stop` is set, so they belong on a job's thread.
QString PictureExtension(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xD8\xFF")) return QStringLiteral("jpg");
  if (bytes.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("png");
  if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return QStringLiteral("gif");
  if (bytes.startsWith("BM") && bytes.size() > 14) return QStringLiteral("bmp");
  if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("webp");
  return {};
}

FetchedPicture FetchPicture(HttpEngine& engine, HttpClient& client, const std::string& url,
                            const std::atomic<bool>& stop) {
  FetchedPicture picture;
  // Only an address a picture can come from is asked for.
  const QUrl address(QString::fromStdString(url).trimmed(), QUrl::StrictMode);
  if (!address.isValid() || address.host().isEmpty() ||
      (address.scheme() != u"http" && address.scheme() != u"https")) {
    picture.failure = U("没有图片地址");
    return picture;
  }
  const Fetched fetched =
      FetchAndWait(engine, client, address.toString(QUrl::FullyEncoded).toStdString(),
                   [&stop] { return stop.load(); });
  picture.failure = PictureFetchFailure(fetched);
  if (!picture.failure.isEmpty()) return picture;
  picture.bytes = QByteArray::fromStdString(fetched.body);
  picture.extension = PictureExtension(picture.bytes);
  // A server can answer with a web page instead of a picture. The bytes go too, so a caller that
  // passes them on without testing `failure` hands over nothing.
  if (picture.extension.isEmpty()) {
    picture.failure = U("不是能显示的图片");
    picture.bytes.clear();
  }
  return picture;
}

QString PictureFileName(size_t sequence, const std::string& item_id, const QString& extension) {
  QString id;
  // Only the id's digits: a file name never takes a separator or a dot from a page.
  for (char c : item_id)
    if (c >= '0' && c <= '9') id += QLatin1Char(c);
  // Four is a minimum width: 7 gives "0007", 12345 stays "12345". Without digits in the id the
  // name is just "0007.jpg".
  QString name = QStringLiteral("%1").arg(qulonglong(sequence), 4, 10, QLatin1Char('0'));
  if (!id.isEmpty()) name += u'-' + id;
  return name + u'.' + extension;
}

SavedPictures SavePictures(HttpEngine& engine, HttpClient& client,
                           const std::vector<PictureToSave>& pictures, const QString& folder,
                           const std::function<void(size_t done, size_t total)>& progress,
                           const std::atomic<bool>& stop) {
  SavedPictures saved;
  const QDir dir(folder);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (stop) {
      saved.stopped = true;
      break;
    }
    const PictureToSave& wanted = pictures[i];
    const FetchedPicture picture = FetchPicture(engine, client, wanted.url, stop);
    // Tested again because a stop ends the fetch as a failure, which would otherwise be counted
    // among the pictures not fetched.
    if (stop) {
      saved.stopped = true;
      break;
    }
    if (!picture.failure.isEmpty()) {
      ++saved.failed;
      if (!saved.reasons.contains(picture.failure)) saved.reasons << picture.failure;
    } else {
      const QString path =
          dir.filePath(PictureFileName(wanted.sequence, wanted.item_id, picture.extension));
      // Whole or not at all: a temporary file beside it, renamed once written.
      QSaveFile file(path);
      // The tests run in order, so nothing is renamed into place after a short write. Pictures
      // saved earlier stay in the folder.
      if (!file.open(QIODevice::WriteOnly) || file.write(picture.bytes) != picture.bytes.size() ||
          !file.commit()) {
        saved.error = U("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString());
        break;
      }
      ++saved.written;
    }
    if (progress) progress(i + 1, pictures.size());
  }
  return saved;
}

QString SavedPicturesText(const SavedPictures& saved) {
  QString text = U("图片 %1 张已保存").arg(saved.written);
  if (saved.failed > 0)
    text += U("（%1 张未能获取：%2）").arg(saved.failed).arg(saved.reasons.join(U("；")));
  if (saved.stopped) text = U("已停止。") + text;
  if (!saved.error.isEmpty()) text += u'\n' + saved.error;
  return text;
}

}  // namespace ovrindle
