#pragma once
// 保存图片: the product pictures of table rows fetched and written into a folder, one file a
// row named by its 序号 and id ("0001-123456.jpg", the extension from the picture's bytes),
// each written whole (temporary file, then rename); and the one fetch of a row's picture
// that the picture commands share.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ovrindle {

class HttpClient;
class HttpEngine;

// The usual extension of a picture's bytes ("jpg", "png", "gif", "bmp", "webp"), read from
// their first bytes; empty when they are none of these.
QString PictureExtension(const QByteArray& bytes);

// A row's picture as fetched: its bytes and extension, or why there are none (UTF-8).
struct FetchedPicture {
  QByteArray bytes;
  QString extension;
  QString failure;
};

// Fetches the picture at `url` (a picture cell's address; a blank or bad one fails without a
// request) and waits for it; ends at once, failed, once `stop` is set.
FetchedPicture FetchPicture(HttpEngine& engine, HttpClient& client, const std::string& url,
                            const std::atomic<bool>& stop);

// A row's picture to save: its 序号, its product id and its picture cell.
struct PictureToSave {
  size_t sequence = 0;
  std::string item_id;
  std::string url;
};

// "0001-123456.jpg": the 序号 in four digits at least, so the files sort in the table's order.
QString PictureFileName(size_t sequence, const std::string& item_id, const QString& extension);

struct SavedPictures {
  size_t written = 0;
  size_t failed = 0;     // pictures that could not be fetched
  QStringList reasons;   // why, each reason once, in the order first met
  QString error;         // a file that could not be written ends the saving
  bool stopped = false;  // the user stopped it
};

// Fetches the pictures one after another and writes each into `folder` as it arrives;
// `progress` hears each one through.
SavedPictures SavePictures(HttpEngine& engine, HttpClient& client,
                           const std::vector<PictureToSave>& pictures, const QString& folder,
                           const std::function<void(size_t done, size_t total)>& progress,
                           const std::atomic<bool>& stop);

// What the box at the end says: "图片 12 张已保存", with "（2 张未能获取：HTTP 404）" after it
// when some failed.
QString SavedPicturesText(const SavedPictures& saved);

}  // namespace ovrindle
