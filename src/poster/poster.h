#pragma once
// Posters: one product drawn as a picture a person posts in a chat group (its picture, its
// title, the price and what it cost before, the shop, the QR code of its promotion link),
// and the QR code alone. QtGui only: the window and the command draw the same poster, the
// command on Qt's offscreen platform.

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <string>

#include "export/post.h"

namespace ovrindle {

struct PosterLayout {
  int width = 750;
  int height = 1000;
  bool show_shop = true;  // the seller cell under the price, when the row has one
};

// One product's poster. `item` is a row as a post takes it (cells GBK, the price before,
// the lowest price); `picture` the product picture's encoded bytes (any format Qt reads),
// empty or unreadable for a plain placeholder in its place. A row without a promotion link
// gets a poster without a QR code (the batch leaves such rows out).
QImage DrawPoster(const PostItem& item, const QByteArray& picture, const PosterLayout& layout);

// The QR code of `text` (UTF-8, encoded as 8-bit bytes, error correction level M) as a
// black-on-white image, `module_px` pixels per module, with the four-module quiet zone; a
// null image when it cannot be encoded (empty, too long, module_px < 1).
QImage QrCodeImage(const std::string& text, int module_px);

// A poster's file name that sorts in the table's order: the sequence zero-padded to four
// digits, then the product id: "0001-123456.png". Characters a file name cannot carry
// become '_'; without an id the name is "0001.png".
std::string PosterFileName(size_t sequence, const std::string& item_id);

// The families posters draw their text in: the window's CJK fonts (WenQuanYi Micro Hei on
// Debian, Microsoft YaHei or SimSun on Windows).
QStringList PosterFontFamilies();

}  // namespace ovrindle
