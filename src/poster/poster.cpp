// One product's poster drawn with QPainter: the picture on top, the title, the price and
// the price before, the shop, and the promotion link's QR code with its caption.

#include "poster/poster.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "poster/poster_picture.h"
#include "poster/poster_text.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// A picture larger than this on either side is not decoded (the placeholder is drawn).
constexpr int kMaxPictureSide = 8000;
constexpr int kTitleLines = 3;

const QColor kInk(0x22, 0x22, 0x22);
const QColor kGrey(0x99, 0x99, 0x99);
const QColor kPriceRed(0xE4, 0x39, 0x3C);
const QColor kPlaceholder(0xEE, 0xEE, 0xEE);
const QColor kPlaceholderMark(0xD0, 0xD0, 0xD0);

// A cell as the poster shows it: UTF-8 on one line, blanks at the ends gone.
QString CellText(const std::string& gbk) {
  return QString::fromStdString(GbkToUtf8(gbk)).simplified();
}

std::optional<double> PriceOf(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "¥89.00" for a number, the cell as it is otherwise.
QString PriceText(const QString& cell) {
  if (const auto value = PriceOf(cell)) return QStringLiteral("¥%1").arg(*value, 0, 'f', 2);
  return cell;
}

QFont PosterFont(double pixels, bool bold = false) {
  QFont font;
  font.setFamilies(PosterFontFamilies());
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  font.setBold(bold);
  return font;
}

// The picture scaled to fit the square, centred; the placeholder when there is none.
void DrawPicture(QPainter& painter, const QImage& picture, const QRect& square) {
  if (picture.isNull()) {
    painter.fillRect(square, kPlaceholder);
    // A frame and a sun over a hill: plainly a picture's place, with no words to read.
    const int unit = square.width() / 10;
    painter.setPen(QPen(kPlaceholderMark, std::max(1, unit / 8)));
    painter.setBrush(Qt::NoBrush);
    const QRect frame = square.adjusted(3 * unit, 3 * unit, -3 * unit, -3 * unit);
    painter.drawRect(frame);
    painter.setBrush(kPlaceholderMark);
    painter.drawEllipse(
        QPoint(frame.left() + frame.width() * 2 / 3, frame.top() + frame.height() / 3), unit / 2,
        unit / 2);
    const QPoint hill[] = {{frame.left(), frame.bottom()},
                           {frame.left() + frame.width() / 3, frame.top() + frame.height() / 2},
                           {frame.left() + frame.width() * 2 / 3, frame.bottom()}};
    painter.drawPolygon(hill, 3);
    return;
  }
  const QImage scaled =
      picture.scaled(square.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  painter.drawImage(square.left() + (square.width() - scaled.width()) / 2,
                    square.top() + (square.height() - scaled.height()) / 2, scaled);
}

// Draws `text` with its top at `top`; returns the top of the next line.
int DrawLine(QPainter& painter, const QFont& font, const QColor& color, int left, int top,
             const QString& text) {
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(left, top + metrics.ascent(), text);
  return top + metrics.lineSpacing();
}

}  // namespace

QStringList PosterFontFamilies() {
  // The window's CJK families (ui/skin.cpp), without its Latin first choice: digits and
  // the yuan sign match the Chinese text.
  return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
          QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
}

QImage ReadPicture(const QByteArray& bytes, std::string* reason) {
  if (bytes.isEmpty()) {
    *reason = "不是能显示的图片";
    return {};
  }
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) {
    *reason =
        "图片太大（" + std::to_string(size.width()) + "×" + std::to_string(size.height()) + "）";
    return {};
  }
  QImage image = reader.read();
  if (image.isNull()) *reason = "不是能显示的图片";
  return image;
}

QImage DrawPoster(const PostItem& item, const QByteArray& picture, const PosterLayout& layout) {
  std::string reason;
  return DrawPosterWith(item, ReadPicture(picture, &reason), layout);
}

QImage DrawPosterWith(const PostItem& item, const QImage& picture, const PosterLayout& layout) {
  const int width = std::clamp(layout.width, 100, 4000);
  const int height = std::clamp(layout.height, 100, 4000);
  const double s = width / 750.0;  // the scale of the 750 pixels wide design
  QImage poster(width, height, QImage::Format_RGB32);
  poster.fill(Qt::white);
  QPainter painter(&poster);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);

  const int margin = static_cast<int>(std::lround(30 * s));
  const int gap = static_cast<int>(std::lround(24 * s));
  const int side = std::max(1, std::min(width - 2 * margin, height * 3 / 5 - margin));
  DrawPicture(painter, picture, QRect((width - side) / 2, margin, side, side));

  const int top = margin + side + gap;
  const ResultRow& row = item.row;
  // The QR code on the right, its caption under it.
  const int qr_box = static_cast<int>(std::lround(230 * s));
  const int qr_left = width - margin - qr_box;
  const std::string link = CellText(row.cell(Column::PromotionLink)).toStdString();
  int text_right = width - margin;
  if (!link.empty()) {
    text_right = qr_left - gap;
    QImage code = QrCodeImage(link, 1);
    if (!code.isNull()) {
      // Whole pixels per module, so that every module is as sharp as the next.
      const int module_px = std::max(1, qr_box / code.width());
      code = QrCodeImage(link, module_px);
      painter.drawImage(qr_left + (qr_box - code.width()) / 2, top + (qr_box - code.height()) / 2,
                        code);
    }
    const QFont caption = PosterFont(20 * s);
    painter.setFont(caption);
    painter.setPen(kGrey);
    painter.drawText(QRect(qr_left, top + qr_box, qr_box, QFontMetrics(caption).lineSpacing() * 2),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("长按识别二维码"));
  }

  // The title, the price and the price before, the shop, on the left.
  const int text_width = std::max(1, text_right - margin);
  int y = top;
  const QFont title_font = PosterFont(28 * s);
  for (const QString& line :
       TitleLines(CellText(row.cell(Column::Title)), title_font, text_width, kTitleLines))
    y = DrawLine(painter, title_font, kInk, margin, y, line);
  y += static_cast<int>(std::lround(12 * s));
  const QString price = CellText(row.cell(Column::Price));
  if (!price.isEmpty()) {
    const QFont price_font = PosterFont(56 * s, true);
    y = DrawLine(painter, price_font, kPriceRed, margin, y,
                 QFontMetrics(price_font).elidedText(PriceText(price), Qt::ElideRight, text_width));
  }
  const QString before = CellText(item.price_before);
  const auto now_value = PriceOf(price);
  const auto before_value = PriceOf(before);
  if (now_value && before_value && *before_value > *now_value) {
    QFont before_font = PosterFont(26 * s);
    before_font.setStrikeOut(true);
    y = DrawLine(painter, before_font, kGrey, margin, y, PriceText(before));
  }
  const QString shop = CellText(row.cell(Column::Seller));
  if (layout.show_shop && !shop.isEmpty()) {
    y += static_cast<int>(std::lround(8 * s));
    const QFont shop_font = PosterFont(22 * s);
    DrawLine(painter, shop_font, kGrey, margin, y,
             QFontMetrics(shop_font).elidedText(shop, Qt::ElideRight, text_width));
  }
  painter.end();
  return poster;
}

std::string PosterFileName(size_t sequence, const std::string& item_id) {
  char number[32];
  std::snprintf(number, sizeof number, "%04zu", sequence);
  std::string name = number;
  if (!item_id.empty()) {
    name += '-';
    // Product ids are digits; anything else is kept out of the name's way.
    for (const char c : item_id.substr(0, 64)) {
      const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
      name += plain ? c : '_';
    }
  }
  return name + ".png";
}

}  // namespace ovrindle
