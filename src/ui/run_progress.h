#pragma once
// Progress during a run, shown without moving a control: a slim bar along the bottom edge
// of the result table and a short text over its bottom-right corner, such as
// "第 3/10 页 · 87 条 · 剩余约 2 分钟". Both disappear when the run ends.

#include <QString>
#include <QWidget>
#include <QtGlobal>

class QLabel;
class QProgressBar;
class QTimer;
class QAbstractScrollArea;

namespace ovrindle {

// What the run has done so far, and the text and share of the bar made from it. Times
// are milliseconds on any steady clock.
class RunProgress {
 public:
  // Products a full list page holds; a page's share grows with its rows up to this.
  static constexpr int kRowsPerPage = 40;
  // The bar's range.
  static constexpr int kScale = 1000;

  // Milliseconds on the steady clock the window times its runs by.
  static qint64 Now();

  void Start(qint64 now_ms);
  // Page `page` of `pages` is being fetched; `rows` rows were collected before it.
  void PageStarted(int page, int pages, int rows);
  void SetRows(int rows) { rows_ = rows; }
  void SetStopping() { stopping_ = true; }
  // Put before the text: whose run it is ("任务“手机”："), empty for the user's own.
  void SetLabel(const QString& label) { label_ = label; }
  // The run is held from `now_ms` until Resume; the time left counts only running time.
  void Pause(qint64 now_ms);
  void Resume(qint64 now_ms);
  bool Paused() const { return paused_; }

  // Done so far, 0 to kScale.
  int Done() const;
  // "第 p/n 页 · r 条", with the time left once it can be told, or "已暂停" while paused;
  // "正在停止…" after a stop.
  QString Text(qint64 now_ms) const;

  // The time left, in words: "剩余不到 1 分钟", "剩余约 N 分钟", "剩余约 H 小时 M 分钟".
  static QString TimeLeft(qint64 ms);

 private:
  qint64 started_ms_ = 0;
  int page_ = 0;
  int pages_ = 0;
  int rows_ = 0;
  int rows_before_page_ = 0;
  bool stopping_ = false;
  bool paused_ = false;
  qint64 paused_since_ms_ = 0;
  qint64 paused_ms_ = 0;  // held time of the pauses already over
  QString label_;
};

// The bar and the text over a table; hidden until Show.
class ProgressOverlay : public QObject {
  Q_OBJECT

 public:
  explicit ProgressOverlay(QAbstractScrollArea* table);

  void Show(const RunProgress& progress);
  // Shows the progress as it stands now (called as reports arrive and once a second).
  void Update(const RunProgress& progress);
  // Shows another job's progress: `text`, and the bar at `done` of RunProgress::kScale.
  void Show(const QString& text, int done);
  void Hide();
  bool IsShown() const;

  QLabel* Text() const { return text_; }
  QProgressBar* Bar() const { return bar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetText(const QString& text, int done);
  void Place();

  QWidget* viewport_;  // the table's rows area
  QProgressBar* bar_;
  QLabel* text_;
};

}  // namespace ovrindle
