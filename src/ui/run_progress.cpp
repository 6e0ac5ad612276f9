// The run's progress bar and text over the table's corner.

#include "ui/run_progress.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace ovrindle {

// Turns page and row counts into a bar position and a line of text, and lays both over a table.
// RunProgress holds only numbers and takes the time as an argument, so one steady clock must serve
// Start, Pause, Resume and Text. ProgressOverlay asks it for the text and share, and moves its two
// widgets when the text changes or the viewport is resized.
qint64 RunProgress::Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RunProgress::Start(qint64 now_ms) {
  *this = RunProgress();
  started_ms_ = now_ms;
}

void RunProgress::PageStarted(int page, int pages, int rows) {
  page_ = page;
  pages_ = pages;
  rows_ = rows;
  // The rows at the page's start are the baseline: Done takes what SetRows adds beyond it as this
  // page's share.
  rows_before_page_ = rows;
}

void RunProgress::Pause(qint64 now_ms) {
  // A second Pause must not move the start of the hold, or the time already held would count as
  // running time.
  if (paused_) return;
  paused_ = true;
  paused_since_ms_ = now_ms;
}

void RunProgress::Resume(qint64 now_ms) {
  if (!paused_) return;
  paused_ = false;
  paused_ms_ += std::max<qint64>(0, now_ms - paused_since_ms_);
}

int RunProgress::Done() const {
  if (pages_ <= 0 || page_ <= 0) return 0;
  const double page_share =
      std::min(rows_ - rows_before_page_, kRowsPerPage) / double(kRowsPerPage);
  // On page 3 of 10 with 67 rows before it and 87 now, the share is 20/40, so (2 + 0.5) / 10 gives
  // 250 of 1000.
  const double done = (page_ - 1 + page_share) / pages_;
  return std::clamp(static_cast<int>(done * kScale), 0, kScale);
}

QString RunProgress::Text(qint64 now_ms) const {
  if (stopping_) return label_ + QString::fromUtf8("正在停止…");
  QString text = label_ + QString::fromUtf8("第 %1/%2 页 · %3 条")
                              .arg(std::max(page_, 1))
                              .arg(std::max(pages_, 1))
                              .arg(rows_);
  // Returning here also keeps the estimate right, since paused_ms_ does not yet include the pause
  // still going on.
  if (paused_) return text + QString::fromUtf8(" · 已暂停");
  const int done = Done();
  const qint64 elapsed = now_ms - started_ms_ - paused_ms_;
  if (done > 0 && elapsed > 0) {
    // Assumes the rest goes at the pace so far: 250 done in 60000 ms leaves 60000 * 750 / 250 =
    // 180000 ms, or 3 minutes.
    const double left = double(elapsed) * (kScale - done) / done;
    text += QString::fromUtf8(" · ") + TimeLeft(static_cast<qint64>(left));
  }
  return text;
}

QString RunProgress::TimeLeft(qint64 ms) {
  // Rounding comes before the split into hours, so 59.5 minutes reads as 1 hour, not as 60
  // minutes.
  const qint64 minutes = static_cast<qint64>(std::llround(ms / 60000.0));
  if (ms < 60000 || minutes < 1) return QString::fromUtf8("剩余不到 1 分钟");
  if (minutes < 60) return QString::fromUtf8("剩余约 %1 分钟").arg(minutes);
  if (minutes % 60 == 0) return QString::fromUtf8("剩余约 %1 小时").arg(minutes / 60);
  return QString::fromUtf8("剩余约 %1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

ProgressOverlay::ProgressOverlay(QAbstractScrollArea* table)
    : QObject(table),
      viewport_(table->viewport()),
      bar_(new QProgressBar(table)),
      text_(new QLabel(table)) {
  setObjectName(QStringLiteral("RunProgress"));
  bar_->setObjectName(QStringLiteral("RunProgressBar"));
  bar_->setRange(0, RunProgress::kScale);
  bar_->setTextVisible(false);
  bar_->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; background: rgba(195, 204, 216, 160); }"
                     "QProgressBar::chunk { background: #f26b1d; }"));
  text_->setObjectName(QStringLiteral("RunProgressText"));
  text_->setStyleSheet(
      QStringLiteral("QLabel { background: #ffffff; color: #1f2328;"
                     " border: 1px solid #c3ccd8; border-radius: 3px; padding: 1px 5px; }"));
  for (QWidget* part : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(text_)}) {
    // Over the table, never in the way: no focus, and clicks go to the rows beneath.
    part->setFocusPolicy(Qt::NoFocus);
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An explicit hide keeps the parts from appearing together with the table when it is first
    // shown.
    part->hide();
  }
  viewport_->installEventFilter(this);
}

void ProgressOverlay::Show(const RunProgress& progress) {
  Show(progress.Text(RunProgress::Now()), progress.Done());
}

void ProgressOverlay::Update(const RunProgress& progress) {
  SetText(progress.Text(RunProgress::Now()), progress.Done());
}

void ProgressOverlay::SetText(const QString& text, int done) {
  bar_->setValue(done);
  // The label's width follows its text, so only a new text needs placing again.
  if (text != text_->text()) {
    text_->setText(text);
    Place();
  }
}

void ProgressOverlay::Show(const QString& text, int done) {
  SetText(text, done);
  bar_->show();
  text_->show();
  bar_->raise();
  text_->raise();
}

void ProgressOverlay::Hide() {
  bar_->hide();
  text_->hide();
}

bool ProgressOverlay::IsShown() const {
  return text_->isVisible();
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
  // The scroll bars come and go with the rows; the overlay keeps to the rows' area.
  // (Only the stored viewport is compared: while the table is being destroyed it is no
  // longer a scroll area.)
  if (watched == viewport_ && event->type() == QEvent::Resize) Place();
  return QObject::eventFilter(watched, event);
}

void ProgressOverlay::Place() {
  // The parts are the table's children, as the viewport is, so its geometry is already in their
  // coordinates.
  const QRect area = viewport_->geometry();
  constexpr int kBarHeight = 3;
  bar_->setGeometry(area.left(), area.bottom() + 1 - kBarHeight, area.width(), kBarHeight);
  const QSize size = text_->sizeHint();
  // Clear of the vertical scroll bar beside the rows' area.
  constexpr int kRightMargin = 10;
  text_->setGeometry(area.right() + 1 - size.width() - kRightMargin,
                     area.bottom() + 1 - kBarHeight - size.height() - 3, size.width(),
                     size.height());
}

}  // namespace ovrindle
