// The results view's notes: the count beside the filter box of the rows shown of all
// ("12/85 条"), and the short note under the table after a copy ("已复制 N 条"). Both take
// room of their own in the layout, so they cover no other text.

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include "ui/result_sort.h"
#include "ui/results_view.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// How long the copy note stays.
constexpr int kCopyNoteMs = 3000;

}  // namespace

void ResultsView::CreateNotes(QWidget& window) {
  // The count is sized for the widest it gets, so that the filter box keeps its width.
  filter_count_ = new QLabel(&window);
  filter_count_->setObjectName(QStringLiteral("filterCount"));
  filter_count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  filter_count_->setMinimumWidth(
      filter_count_->fontMetrics().horizontalAdvance(U("88888/88888 条")));
  filter_count_->hide();
  connect(sorted_, &QAbstractItemModel::rowsInserted, this, &ResultsView::UpdateFilterCount);
  connect(sorted_, &QAbstractItemModel::rowsRemoved, this, &ResultsView::UpdateFilterCount);
  connect(sorted_, &QAbstractItemModel::modelReset, this, &ResultsView::UpdateFilterCount);
  connect(sorted_, &QAbstractItemModel::layoutChanged, this, &ResultsView::UpdateFilterCount);
  // The count shows with the filter box, and the table's room changes with them.
  connect(this, &ResultsView::filterBoxToggled, this, [this] {
    filter_count_->setVisible(!filter_box_->isHidden());
    UpdateFilterCount();
  });

  copy_note_ = new QLabel(&window);
  copy_note_->setObjectName(QStringLiteral("copyNote"));
  copy_note_->hide();
  copy_note_timer_ = new QTimer(this);
  copy_note_timer_->setObjectName(QStringLiteral("copyNoteTimer"));
  copy_note_timer_->setSingleShot(true);
  copy_note_timer_->setInterval(kCopyNoteMs);
  connect(copy_note_timer_, &QTimer::timeout, this, [this] {
    copy_note_->hide();
    PlaceIn(area_);
  });
}

void ResultsView::UpdateFilterCount() {
  if (!filter_count_ || filter_count_->isHidden()) return;
  filter_count_->setText(U("%1/%2 条").arg(sorted_->rowCount()).arg(model_.rowCount()));
}

void ResultsView::ShowCopied(qsizetype count) {
  copy_note_->setText(U("已复制 %1 条").arg(count));
  copy_note_timer_->start();
  if (!copy_note_->isHidden()) return;
  copy_note_->show();
  PlaceIn(area_);
}

}  // namespace ovrindle
