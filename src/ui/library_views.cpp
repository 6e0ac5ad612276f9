// The product library's views: 历史记录 and a product's history tip.

#include "ui/library_views.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "text/gbk.h"
#include "ui/dialogs.h"
#include "ui/result_model.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// A text drawn in a colour, optionally white on a rounded patch of that colour.
QIcon TextPicture(const QString& text, const QColor& colour, bool patch, const QFont& base,
                  QSize* size) {
  QFont font = base;
  font.setBold(true);
  const QFontMetrics metrics(font);
  // The picture is at least 12 pixels high, and its width leaves a margin around the centred text:
  // a text 20 pixels wide gives a picture of 26 with a patch (3 on each side) and 22 without (1 on
  // each side).
  const int height = std::max(12, metrics.height());
  const int width = metrics.horizontalAdvance(text) + (patch ? 6 : 2);
  QPixmap picture(width, height);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  if (patch) {
    QPainterPath path;
    // One transparent pixel row stays above and below the patch: in a picture 16 high it covers
    // rows 1 to 14.
    path.addRoundedRect(QRectF(0, 1, width, height - 2), 3, 3);
    painter.fillPath(path, colour);
    painter.setPen(Qt::white);
  } else {
    painter.setPen(colour);
  }
  painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
  // Painting ends before the pixmap is copied into the icon.
  painter.end();
  *size = picture.size();
  QIcon icon;
  icon.addPixmap(picture, QIcon::Normal);
  // The same pixmap is given for selected rows, since Qt would otherwise derive one tinted with
  // the highlight colour, and the mark's red or green would change.
  icon.addPixmap(picture, QIcon::Selected);
  return icon;
}

// Two pictures side by side, `first` on the left.
QIcon Beside(const QIcon& first, QSize first_size, const QIcon& second, QSize second_size,
             QSize* size) {
  // Widths add up and the larger height wins: 14x16 beside 30x18 makes 44x18. Both pictures start
  // at the top edge.
  QPixmap picture(first_size.width() + second_size.width(),
                  std::max(first_size.height(), second_size.height()));
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.drawPixmap(0, 0, first.pixmap(first_size));
  painter.drawPixmap(first_size.width(), 0, second.pixmap(second_size));
  painter.end();
  *size = picture.size();
  QIcon icon;
  icon.addPixmap(picture, QIcon::Normal);
  icon.addPixmap(picture, QIcon::Selected);
  return icon;
}

QString Time(const std::string& when) {
  return QString::fromStdString(when);
}

}  // namespace

// The pictures are drawn once, here, in the application's default font, and then reused for each
// cell. A font changed later does not reach them.
RowMarkDelegate::RowMarkDelegate(int title_column, int price_column, QObject* parent)
    : QStyledItemDelegate(parent), title_column_(title_column), price_column_(price_column) {
  QFont font;
  new_badge_ = TextPicture(U("新"), QColor(0xd9, 0x30, 0x25), true, font, &badge_size_);
  // As price boards in China show them: down in green, up in red.
  down_ = TextPicture(U("↓"), QColor(0x1a, 0x8f, 0x3c), false, font, &arrow_size_);
  up_ = TextPicture(U("↑"), QColor(0xd9, 0x30, 0x25), false, font, &arrow_size_);
  lowest_ = TextPicture(U("史低"), QColor(0x1a, 0x8f, 0x3c), true, font, &lowest_size_);
  // Built from two finished pictures, so it has to come after down_ and lowest_ and their sizes
  // are set.
  down_lowest_ = Beside(down_, arrow_size_, lowest_, lowest_size_, &down_lowest_size_);
}

void RowMarkDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  // The base class fills the option from the model first; the marks are then laid over that.
  // Called the other way round, a decoration from the model would replace them.
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == title_column_ && index.data(ResultTableModel::kNewRole).toBool()) {
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = new_badge_;
    option->decorationSize = badge_size_;
    option->decorationPosition = QStyleOptionViewItem::Left;
  } else if (index.column() == price_column_) {
    const auto move = static_cast<PriceMove>(index.data(ResultTableModel::kPriceMoveRole).toInt());
    const bool lowest = index.data(ResultTableModel::kLowestEverRole).toBool();
    // An unchanged price that is not the lowest gets no picture, and the option stays as the base
    // class left it.
    if (move == PriceMove::Same && !lowest) return;
    option->features |= QStyleOptionViewItem::HasDecoration;
    if (lowest) {
      // The lowest mark takes precedence over the up arrow: a price that is lowest and went down
      // shows both pictures, any other lowest price shows 史低 alone.
      option->icon = move == PriceMove::Down ? down_lowest_ : lowest_;
      option->decorationSize = move == PriceMove::Down ? down_lowest_size_ : lowest_size_;
    } else {
      // Same has already returned above, so whatever is not Down here is drawn as up.
      option->icon = move == PriceMove::Down ? down_ : up_;
      option->decorationSize = arrow_size_;
    }
    option->decorationPosition = QStyleOptionViewItem::Right;
  }
}

QString HistoryText(const ProductHistory& history) {
  QStringList lines;
  lines << U("首次采集：%1").arg(Time(history.first_seen));
  lines << U("最近采集：%1").arg(Time(history.last_seen));
  lines << U("采集次数：%1").arg(history.times_seen);
  if (!history.prices.empty()) {
    lines << U("价格变化：");
    // Prices are kept as GBK bytes and need converting, while the times are shown as they are. A
    // product without prices gets no heading either.
    for (const auto& [when, price] : history.prices)
      lines << U("  %1  %2").arg(Time(when), QString::fromStdString(GbkToUtf8(price)));
  }
  return lines.join(u'\n');
}

// Keyword 手机 with 5 pages gives “手机，5 页”; a task's name goes in front and the command-line note at
// the end. A keyword of blanks only counts as none.
QString CriteriaSummary(const LibraryRun& run) {
  QString keyword = QString::fromStdString(GbkToUtf8(run.criteria.Keyword)).trimmed();
  if (keyword.isEmpty()) keyword = U("（无关键字）");
  QString text = U("%1，%2 页").arg(keyword).arg(run.criteria.Pages);
  if (!run.task.empty()) text = U("任务“%1”：").arg(QString::fromStdString(run.task)) + text;
  // This is the same text as kProgram in library_part.cpp, under which the window records its
  // runs. If the two differed, the window's own runs would be listed as command-line ones.
  if (run.program != "ovrindle") text += U("（命令行）");
  return text;
}

QString StateText(const LibraryRun& run) {
  // A run still marked Running but no longer live was cut short. The page named is the one after
  // the last finished: with 3 pages done it reads 第 4 页.
  if (run.state == RunState::Running)
    return run.live ? U("采集中") : U("中断（第 %1 页）").arg(run.pages_done + 1);
  return QString::fromStdString(RunStateText(run));
}

HistoryDialog::HistoryDialog(Library& library, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      library_(library),
      dialogs_(dialogs),
      list_(new QTreeWidget(this)),
      open_(new QPushButton(U("打开"), this)),
      export_(new QPushButton(U("导出…"), this)),
      delete_(new QPushButton(U("删除"), this)) {
  setObjectName(QStringLiteral("HistoryDialog"));
  setWindowTitle(U("历史记录"));
  resize(760, 420);
  list_->setObjectName(QStringLiteral("runs"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setHeaderLabels({U("开始时间"), U("条件"), U("条数"), U("状态"), U("导出到")});
  list_->header()->setStretchLastSection(true);
  open_->setObjectName(QStringLiteral("open"));
  open_->setToolTip(U("把这次采集的数据放进表格"));
  export_->setObjectName(QStringLiteral("export"));
  delete_->setObjectName(QStringLiteral("delete"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  // Buttons with ActionRole neither accept nor reject the dialog, so it stays open after a
  // command. The window accepts it itself once a run was really opened.
  buttons->addButton(open_, QDialogButtonBox::ActionRole);
  buttons->addButton(export_, QDialogButtonBox::ActionRole);
  buttons->addButton(delete_, QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(open_, &QPushButton::clicked, this, [this] {
    if (const int64_t run = CurrentRun()) emit openRequested(run);
  });
  connect(export_, &QPushButton::clicked, this, [this] {
    if (const int64_t run = CurrentRun()) emit exportRequested(run);
  });
  connect(delete_, &QPushButton::clicked, this, &HistoryDialog::DeleteCurrent);
  connect(list_, &QTreeWidget::currentItemChanged, this, &HistoryDialog::UpdateButtons);
  // Going through the button means a double click or Enter does nothing while 打开 is disabled.
  connect(list_, &QTreeWidget::itemActivated, this, [this] { open_->click(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  Reload();
}

int64_t HistoryDialog::CurrentRun() const {
  const QTreeWidgetItem* item = list_->currentItem();
  return item ? item->data(0, Qt::UserRole).toLongLong() : 0;
}

void HistoryDialog::Reload() {
  // Read before clear(), which deletes the items. The same run is selected again below; if it is
  // gone, the first line is.
  const int64_t current = CurrentRun();
  list_->clear();
  QTreeWidgetItem* keep = nullptr;
  const std::optional<std::vector<LibraryRun>> runs = library_.Runs();
  if (!runs) {
    // Never a list cut short: nothing, and why.
    dialogs_.ShowError(this, windowTitle(), QString::fromStdString(library_.problem()));
    UpdateButtons();
    return;
  }
  for (const LibraryRun& run : *runs) {
    auto* item = new QTreeWidgetItem(list_);
    item->setData(0, Qt::UserRole, static_cast<qlonglong>(run.id));
    item->setText(0, Time(run.started));
    item->setText(1, CriteriaSummary(run));
    item->setText(2, QString::number(run.rows));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(3, StateText(run));
    // A run going on in a program is not deleted under it.
    item->setData(3, Qt::UserRole, run.state == RunState::Running && run.live);
    item->setText(4, QString::fromStdString(run.exported_to));
    item->setToolTip(4, item->text(4));
    if (!run.outcome.empty()) item->setToolTip(3, QString::fromStdString(run.outcome));
    if (run.id == current) keep = item;
  }
  for (int column = 0; column < 4; ++column) list_->resizeColumnToContents(column);
  list_->setCurrentItem(keep ? keep : list_->topLevelItem(0));
  // Called directly as well, because an empty list may change no current item and so send no
  // signal.
  UpdateButtons();
}

void HistoryDialog::UpdateButtons() {
  const QTreeWidgetItem* item = list_->currentItem();
  const bool any = item != nullptr;
  // Compares with the plain number text Reload wrote into column 2, so that format must stay as it
  // is. A run without rows can only be deleted.
  const bool rows = any && item->text(2) != u"0";
  open_->setEnabled(rows && open_allowed_);
  export_->setEnabled(rows);
  delete_->setEnabled(any && !item->data(3, Qt::UserRole).toBool());
}

void HistoryDialog::SetOpenAllowed(bool allowed) {
  // Kept in a field because each change of the current line works the buttons out again. Exporting
  // does not depend on it.
  open_allowed_ = allowed;
  UpdateButtons();
}

void HistoryDialog::DeleteCurrent() {
  const QTreeWidgetItem* item = list_->currentItem();
  const int64_t run = CurrentRun();
  if (!item || run == 0) return;
  // The three-argument arg() replaces all places in one pass, so a “%1” inside a keyword is left
  // as typed.
  const QString text = U("删除 %1 的这次采集（%2，%3 条数据）？\n删除后无法恢复。")
                           .arg(item->text(0), item->text(1), item->text(2));
  if (!dialogs_.AskDelete(this, windowTitle(), text)) return;
  if (!library_.DeleteRun(run)) {
    dialogs_.ShowError(this, windowTitle(), QString::fromStdString(library_.problem()));
    return;
  }
  // Sent only after the deletion succeeded, so that the window can drop its link to the run if its
  // table holds those rows.
  emit runDeleted(run);
  Reload();
}

}  // namespace ovrindle
