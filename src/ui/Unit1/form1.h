#pragma once
// Form1, the program's one window: the search inputs and the four command buttons down the
// left, the result table on the right. It owns the collection components for its whole
// life, starts one worker per run, and exports the collected rows.

#include <QWidget>
#include <array>

#include "collect/criteria.h"
#include "collect/run.h"
#include "text/settings.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace ovrindle {

class Dialogs;
class QtRunObserver;
class ResultTableModel;
class SkinData;
class SpinEdit;
class TMyThread;

// The texts of the boxes and captions the window shows (UTF-8).
inline constexpr const char* kPidBoxText = "麻烦你输入 PID，OK？";
inline constexpr const char* kPidBoxCaption = "pid 呢";
inline constexpr const char* kStopQuestion = "是否真的要停止操作？？？";
inline constexpr const char* kTotalFormat = "总共获取 %1 条数据";
inline constexpr const char* kNoDataText =
    "灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！";
inline constexpr const char* kSavedText = "保存完毕啦！！！！！";
inline constexpr const char* kPauseCaption = "暂停";
inline constexpr const char* kResumeCaption = "恢复";
inline constexpr const char* kSaveDialogTitle = "导出文件";
inline constexpr const char* kSaveDialogFileName = "taoke";
// The save dialog's file types, in the order of ExportFormat, and the default extension
// each one sets.
inline constexpr std::array<const char*, 7> kExportFilters = {
    "XML (*.xml)",       "CSV (*.csv)",         "JSON (*.json)",    "Excel 工作簿 (*.xlsx)",
    "CSV UTF-8 (*.csv)", "JSON UTF-8 (*.json)", "XML UTF-8 (*.xml)"};
inline constexpr std::array<const char*, 7> kExportSuffixes = {"xml", "csv",  "json", "xlsx",
                                                               "csv", "json", "xml"};

inline constexpr int kClientWidth = 898;
inline constexpr int kClientHeight = 521;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `dialogs` shows the window's boxes and runs its save dialog; it outlives the window.
  TForm1(Settings settings, Dialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // Inputs, Start and Export take `enabled`; Pause and Stop take the opposite.
  void SetInputsEnabled(bool enabled);

  // A run is active from Start until its worker has made its closing steps.
  bool RunActive() const;
  const RunControl& Control() const { return control_; }
  ResultTableModel& Model() const { return *model_; }

  // The handlers the window's events are bound to.
  void FormCreate();
  void Button1Click();  // Start
  void Button2Click();  // Pause / Resume
  void Button3Click();  // Stop
  void Button4Click();  // Export
  // A key typed into m_pid; true when it may pass, false when it is dropped.
  bool m_pidKeyPress(const QKeyEvent& event);
  void m_shop_boClick();
  void SaveDialog1TypeChange(const QString& filter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  void CreateControls();
  void Place();
  void CreateSaveDialog();
  void ConnectRunReports();
  void SetTabOrder();
  QList<QWidget*> Inputs() const;

  SearchCriteria ReadCriteria() const;
  void WriteCriteria(const SearchCriteria& criteria);
  void StartRun(const SearchCriteria& criteria);
  void WorkerFinished(TMyThread* thread);
  // Stops a run in progress at once (the request in flight is aborted) and joins it.
  void AbortRun();

  Dialogs& dialogs_;
  Collector collector_;
  RunControl control_;
  QtRunObserver* observer_ = nullptr;
  ResultTableModel* model_ = nullptr;
  TMyThread* WorkerThread = nullptr;
  bool closing_ = false;
  bool placed_ = false;

  QLineEdit* m_keyword = nullptr;
  QComboBox* m_cid = nullptr;
  SpinEdit* m_conts = nullptr;
  SpinEdit* m_conte = nullptr;
  SpinEdit* m_hs = nullptr;
  SpinEdit* m_he = nullptr;
  SpinEdit* m_cs = nullptr;
  SpinEdit* m_ce = nullptr;
  QComboBox* m_rs = nullptr;
  QComboBox* m_re = nullptr;
  QComboBox* m_loc = nullptr;
  QCheckBox* m_user_type = nullptr;
  SpinEdit* m_page = nullptr;
  QCheckBox* m_shop_bo = nullptr;
  QLineEdit* m_pid = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QTableView* ListView1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  SkinData* SkinData1 = nullptr;
};

}  // namespace ovrindle
