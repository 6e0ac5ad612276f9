// The results view's tips: a cut-off cell's whole text, why a failed lookup left a cell empty,
// a title's history in the product library, and the product's picture ("pictureTip") fetched
// on hovering its cell, kept on the screen.

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "ui/library_views.h"
#include "ui/picture_fetcher.h"
#include "ui/result_sort.h"
#include "ui/results_view.h"
#include "ui/utf8_text.h"

namespace ovrindle {

void ResultsView::CreatePictureTip(QWidget& window) {
  pictures_ = new PictureFetcher(this);
  connect(pictures_, &PictureFetcher::done, this, [this](const QString& url) {
    if (url == tip_url_ && tip_index_.isValid()) ShowPictureTip(url, tip_global_);
  });
  picture_tip_ = new QLabel(&window, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  picture_tip_->setObjectName(QStringLiteral("pictureTip"));
  picture_tip_->setAlignment(Qt::AlignCenter);
  picture_tip_->setStyleSheet(
      QStringLiteral("QLabel { background: white; border: 1px solid #9aa7b8; padding: 3px; }"));
  picture_tip_->hide();
}

bool ResultsView::ToolTip(const QPoint& pos, const QPoint& global) {
  const QModelIndex index = table_->indexAt(pos);
  if (!index.isValid()) {
    QToolTip::hideText();
    HidePictureTip();
    return true;
  }
  if (index.column() == ResultTableModel::ViewColumn(Column::Picture)) {
    const QString url = LinkOf(sorted_->mapToSource(index).row(), Column::Picture).toString();
    if (!url.isEmpty()) {
      QToolTip::hideText();
      tip_index_ = index;
      tip_url_ = url;
      tip_global_ = global;
      pictures_->Request(url);
      ShowPictureTip(url, global);
      return true;
    }
  }
  HidePictureTip();
  // A cell cut off by its column shows its whole text.
  const QString text = index.data().toString();
  const QRect cell = table_->visualRect(index);
  const bool cut_off =
      !text.trimmed().isEmpty() && table_->sizeHintForIndex(index).width() > cell.width();
  // A product's title tells its history in the library.
  if (index.column() == ResultTableModel::ViewColumn(Column::Title)) {
    const QByteArray id = model_.ItemId(sorted_->mapToSource(index).row());
    if (const auto history = id.isEmpty() ? std::nullopt : window_.history(id.toStdString())) {
      QString tip = HistoryText(*history);
      if (cut_off) tip = text + QStringLiteral("\n\n") + tip;
      QToolTip::showText(global, tip, table_->viewport(), cell);
      return true;
    }
  }
  // A cell that a failed lookup left empty tells why.
  const QString failure = index.data(Qt::ToolTipRole).toString();
  if (!failure.isEmpty()) {
    QToolTip::showText(global, failure, table_->viewport(), cell);
    return true;
  }
  if (cut_off)
    QToolTip::showText(global, text, table_->viewport(), cell);
  else
    QToolTip::hideText();
  return true;
}

void ResultsView::ShowPictureTip(const QString& url, const QPoint& global) {
  switch (pictures_->StateOf(url)) {
    case PictureFetcher::State::Ready:
      picture_tip_->setPixmap(QPixmap::fromImage(pictures_->Picture(url)));
      break;
    case PictureFetcher::State::Failed:
      picture_tip_->setText(U("图片无法显示：%1").arg(pictures_->Failure(url)));
      break;
    default:
      picture_tip_->setText(U("正在载入图片…"));
      break;
  }
  picture_tip_->adjustSize();
  // Below and to the right of the pointer, kept on the screen.
  QPoint at = global + QPoint(12, 16);
  if (const QScreen* screen = QGuiApplication::screenAt(global)) {
    const QRect area = screen->availableGeometry();
    at.setX(std::min(at.x(), area.right() - picture_tip_->width()));
    if (at.y() + picture_tip_->height() > area.bottom())
      at.setY(global.y() - picture_tip_->height() - 4);
  }
  picture_tip_->move(at);
  picture_tip_->show();
}

void ResultsView::HidePictureTip() {
  tip_index_ = QPersistentModelIndex();
  tip_url_.clear();
  if (picture_tip_) picture_tip_->hide();
}

}  // namespace ovrindle
