#pragma once
// The criteria panel: the search inputs down the left of the main window (关键字 … 淘客 PID
// and 包括卖家信息) with their labels. One table lists the inputs with their places, their
// settings and the criteria fields they hold; creating, placing, reading, showing, saving,
// restoring, enabling and the tab order all go through it. The PID box's own commands (its
// key filter, the PID paste, its menu and status text) live here too.

#include <QList>
#include <QObject>
#include <array>

#include "collect/criteria.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QSettings;
class QTimer;
class QWidget;

namespace ovrindle {

class Dialogs;

// Paste into the PID box when the clipboard holds no PID.
inline constexpr const char* kNoPidInClipboardText =
    "剪贴板中没有 PID（可粘贴数字、mm_…_…_… 形式或带 PID 的链接）";
// The PID is the run of 7 to 12 digits that the promotion links carry.
inline constexpr int kPidMaxLength = 12;

class CriteriaPanel : public QObject {
  Q_OBJECT

 public:
  // The number of inputs, keyword to PID.
  static constexpr size_t kInputs = 15;

  // Creates the labels and the inputs as children of `window`, at their places there;
  // `dialogs` beeps at keys the PID box drops.
  CriteriaPanel(QWidget& window, Dialogs& dialogs);

  // The criteria as the inputs hold them.
  SearchCriteria Read() const;
  // Which fields Show writes.
  enum class Shown {
    // The fields that NormalizeCriteria may have changed, written as they are.
    Cleaned,
    // Every field (a run of the product library); a list index outside its list leaves
    // the list as it is.
    All,
  };
  void Show(const SearchCriteria& criteria, Shown shown);
  // The inputs as the last Start left them, kept between program runs under the
  // settings' group "criteria"; values that no longer fit are left out.
  void Restore(QSettings& stored) const;
  void Save(QSettings& stored, const SearchCriteria& criteria) const;

  void SetEnabled(bool enabled) const;
  // The inputs in the order of the table, which is their tab order.
  QList<QWidget*> Inputs() const;

  bool WithSeller() const;
  // True when the PID box holds nothing but spaces.
  bool PidMissing() const;
  void FocusPid() const;
  // Hides the PID box's status text.
  void HideStatus() const;

  // A key typed into the PID box; true when it may pass, false when it is dropped.
  bool PidKeyPress(const QKeyEvent& event);
  // Pastes the PID the clipboard carries over the whole box (Ctrl+V, Shift+Insert, the
  // box's menu); without one the box stays as it is and its status text says why.
  void PastePid();

 signals:
  // The user ticked or cleared 包括卖家信息, or Show changed it.
  void sellerBoxChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreatePidCommands(QWidget& window);
  void ShowPidStatus(const QString& text);
  template <typename T>
  T* Input(size_t field) const;

  Dialogs& dialogs_;
  std::array<QWidget*, kInputs> inputs_{};
  QLineEdit* pid_edit_ = nullptr;
  QLabel* pid_status_ = nullptr;
  QTimer* pid_status_timer_ = nullptr;
};

}  // namespace ovrindle
