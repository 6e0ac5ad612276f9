// The criteria inputs and the PID box on the window's left.

#include "ui/criteria_panel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTimer>

#include "collect/data/lookup_tables.h"
#include "text/bytes.h"
#include "text/gbk.h"
#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/spin_edit.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// The labels: name, left, top, width, height, text.
struct LabelPlace {
  const char* name;
  int left, top, width, height;
  const char* text;
};

// Places share the window's coordinates with kFields, so moving an input means moving its labels
// too. For example, commissionFrom ends at 57 + 72 = 129, its dash covers 132 to 142, and
// commissionTo starts at 146.
constexpr LabelPlace kLabels[] = {
    {"keywordLabel", 14, 11, 36, 13, "关键字"},     {"categoryLabel", 7, 46, 48, 13, "商品类目"},
    {"commissionLabel", 6, 81, 48, 13, "佣金比率"}, {"commissionDash", 132, 81, 10, 13, "—"},
    {"commissionUnit", 222, 81, 11, 13, "%"},       {"promotionLabel", 6, 118, 48, 13, "30天推广"},
    {"promotionDash", 132, 118, 10, 13, "—"},       {"promotionUnit", 222, 118, 12, 13, "个"},
    {"priceLabel", 6, 156, 48, 13, "价格区间"},     {"priceDash", 132, 155, 10, 13, "—"},
    {"priceUnit", 222, 155, 12, 13, "元"},          {"creditLabel", 6, 190, 48, 13, "卖家信用"},
    {"creditDash", 131, 190, 10, 13, "—"},          {"locationLabel", 7, 225, 48, 13, "所在地区"},
    {"pagesLabel", 6, 257, 48, 13, "搜索页数"},     {"pidLabel", 6, 291, 44, 13, "淘客 PID"},
};

// What an input is: the keyword's box, a list, a number box, a tick box or the PID's box.
enum class Kind { Keyword, List, Spin, Box, Pid };

// One input: its object name and place, the setting it is kept under, the criteria field it
// holds, whether NormalizeCriteria may change that field, and what it is made of.
struct Field {
  // Decides which widget MakeInput builds, and so which type Input may cast to and which of the
  // members below are meaningful.
  Kind kind;
  const char* name;
  int left, top, width, height;
  const char* key;
  // Pointers to members let Read, Show and Save reach the right criteria field with c.*number or
  // c.*flag. Both stay null for the keyword and the PID, which those methods handle by kind.
  int SearchCriteria::*number = nullptr;  // List: the index chosen; Spin: the value
  bool SearchCriteria::*flag = nullptr;   // Box
  bool cleaned = false;
  const std::vector<LookupEntry>& (*entries)() = nullptr;  // List: its items,
  int visible = 0;                                         // how many show at once,
  int first = 0;                                           // and the one chosen at first
  int low = 0, high = 0;                                   // Spin
  const char* text = nullptr;                              // Box
};

struct Place {
  int left, top, width, height;
};

constexpr Field TextField(Kind kind, const char* name, Place p, const char* key) {
  // The values are positional, so this list and those of the three builders below must follow the
  // order of Field's members. Of the two text kinds, the keyword alone is marked as cleaned.
  return {kind,     name, p.left,  p.top,   p.width,
          p.height, key,  nullptr, nullptr, kind == Kind::Keyword};
}
constexpr Field List(const char* name, Place p, const char* key, int SearchCriteria::*number,
                     const std::vector<LookupEntry>& (*entries)(), int visible, int first = 0,
                     bool cleaned = false) {
  return {Kind::List, name,    p.left,  p.top,   p.width, p.height, key,
          number,     nullptr, cleaned, entries, visible, first};
}
constexpr Field Spin(const char* name, Place p, const char* key, int SearchCriteria::*number,
                     int low, int high, bool cleaned) {
  return {Kind::Spin, name,    p.left,  p.top, p.width, p.height, key, number,
          nullptr,    cleaned, nullptr, 0,     0,       low,      high};
}
constexpr Field Box(const char* name, Place p, const char* key, bool SearchCriteria::*flag,
                    const char* text) {
  return {Kind::Box, name,  p.left,  p.top, p.width, p.height, key, nullptr,
          flag,      false, nullptr, 0,     0,       0,        0,   text};
}

constexpr bool kCleaned = true;
using C = SearchCriteria;

// The inputs, in their tab order.
const Field kFields[CriteriaPanel::kInputs] = {
    TextField(Kind::Keyword, "keywordEdit", {57, 8, 176, 21}, "keyword"),
    List("categoryList", {57, 43, 176, 21}, "category", &C::CategoryIndex, CategoryIds, 20),
    Spin("commissionFrom", {57, 78, 72, 22}, "commissionFrom", &C::CommissionFrom, 0,
         Limits::kCommissionMax, kCleaned),
    Spin("commissionTo", {146, 78, 72, 22}, "commissionTo", &C::CommissionTo, 0,
         Limits::kCommissionMax, kCleaned),
    Spin("promotionFrom", {57, 115, 72, 22}, "promotionFrom", &C::PromotionFrom, 0,
         Limits::kPromotionMax, kCleaned),
    Spin("promotionTo", {146, 115, 72, 22}, "promotionTo", &C::PromotionTo, 0,
         Limits::kPromotionMax, kCleaned),
    Spin("priceFrom", {57, 152, 72, 22}, "priceFrom", &C::PriceFrom, 0, Limits::kPriceFromMax,
         kCleaned),
    Spin("priceTo", {146, 152, 72, 22}, "priceTo", &C::PriceTo, 0, Limits::kPriceToMax, kCleaned),
    List("creditFrom", {57, 187, 71, 21}, "creditFrom", &C::CreditFromIndex, CreditCodes, 14,
         Limits::kCreditNone, kCleaned),
    List("creditTo", {146, 187, 71, 21}, "creditTo", &C::CreditToIndex, CreditCodes, 14,
         Limits::kCreditNone, kCleaned),
    List("locationList", {57, 222, 81, 21}, "location", &C::LocationIndex, LocationValues, 18),
    Box("mallOnlyBox", {144, 224, 74, 17}, "mallOnly", &C::MallOnly, "淘宝商城"),
    Spin("pagesSpin", {57, 254, 72, 22}, "pages", &C::Pages, Limits::kPagesMin, Limits::kPagesMax,
         false),
    Box("sellerBox", {137, 257, 90, 14}, "withSeller", &C::WithSeller, "包括卖家信息"),
    TextField(Kind::Pid, "pidEdit", {57, 286, 128, 21}, "pid"),
};

// Position of sellerBox in kFields, counted from 0. It must be changed when an input is added or
// moved before that entry, because Input casts without a check; the constructor likewise expects
// the PID's box in the last place.
constexpr size_t kSellerField = 13;

// The keyword as the list address sends it. The edit's validator admits only text that
// GBK can carry; should other text arrive anyway, each character GBK lacks becomes '?',
// as the system's own conversion to the ANSI code page does.
std::string KeywordBytes(const QString& text) {
  // The whole text is tried first; the loop below runs just when that fails. It goes by code
  // points and not by QChar, so a character stored as a surrogate pair yields one question mark
  // instead of two.
  if (auto gbk = Utf8ToGbk(text.toStdString())) return *gbk;
  std::string out;
  for (const uint c : text.toUcs4()) {
    const auto one =
        Utf8ToGbk(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toStdString());
    out += one ? *one : std::string("?");
  }
  return out;
}

// Accepts only text that can be written in GBK, the code page the pages are searched in.
class GbkValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // There is no Intermediate answer, so an edit that would bring in a character GBK lacks is
  // refused at once and the text before it stays.
  State validate(QString& input, int& /*pos*/) const override {
    return Utf8ToGbk(input.toStdString()) ? Acceptable : Invalid;
  }
};

// Builds the bare widget for a field; the constructor gives it its name and place. The parent owns
// the widget, and each validator belongs to its edit.
QWidget* MakeInput(QWidget* parent, const Field& field) {
  switch (field.kind) {
    case Kind::Keyword: {
      auto* edit = new QLineEdit(parent);
      edit->setValidator(new GbkValidator(edit));
      return edit;
    }
    case Kind::List: {
      auto* list = new QComboBox(parent);
      list->setEditable(false);
      for (const LookupEntry& entry : field.entries())
        list->addItem(QString::fromStdString(entry.item));
      list->setMaxVisibleItems(field.visible);
      // A combo box selects its first item by itself when items are added, so just a different
      // starting choice needs setting, and it has to come after the items.
      if (field.first != 0) list->setCurrentIndex(field.first);
      return list;
    }
    case Kind::Spin: {
      auto* spin = new SpinEdit(parent);
      // The range goes in before the value, so that the starting value is set against the field's
      // own limits.
      spin->setRange(field.low, field.high);
      spin->setValue(field.low);
      return spin;
    }
    case Kind::Box:
      return new QCheckBox(U(field.text), parent);
    case Kind::Pid: {
      auto* edit = new QLineEdit(parent);
      // The pattern also matches the empty text, so the box can be cleared. It covers input that
      // does not arrive as a key press and so passes by PidKeyPress.
      edit->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      edit->setMaxLength(kPidMaxLength);
      // Text dragged onto the box would bypass both the key check and the PID extraction in
      // PastePid.
      edit->setAcceptDrops(false);
      return edit;
    }
  }
  return nullptr;
}

}  // namespace

// The panel, the labels and the inputs are all children of the window, which deletes them. The
// inputs are made in table order, so inputs_[i] belongs to kFields[i] throughout. The PID's box
// must be known before the event filter and CreatePidCommands, which both use it.
CriteriaPanel::CriteriaPanel(QWidget& window, Dialogs& dialogs)
    : QObject(&window), dialogs_(dialogs) {
  for (const LabelPlace& place : kLabels) {
    auto* label = new QLabel(U(place.text), &window);
    label->setObjectName(U(place.name));
    label->setGeometry(place.left, place.top, place.width, place.height);
  }
  for (size_t i = 0; i < kInputs; ++i) {
    const Field& field = kFields[i];
    QWidget* input = MakeInput(&window, field);
    input->setObjectName(U(field.name));
    // setGeometry does not go below a widget's minimum size, so the minimum is cleared first to
    // let the table's sizes apply.
    input->setMinimumSize(0, 0);
    input->setGeometry(field.left, field.top, field.width, field.height);
    inputs_[i] = input;
  }
  pid_edit_ = Input<QLineEdit>(kInputs - 1);
  pid_edit_->installEventFilter(this);
  // clicked comes from the user's click and not from setChecked, which is why Show emits
  // sellerBoxChanged itself.
  connect(Input<QCheckBox>(kSellerField), &QCheckBox::clicked, this,
          &CriteriaPanel::sellerBoxChanged);
  CreatePidCommands(window);
}

template <typename T>
T* CriteriaPanel::Input(size_t field) const {
  // The cast is unchecked: T must be the class MakeInput creates for that field's kind.
  return static_cast<T*>(inputs_[field]);
}

// Collects the inputs as they stand, without normalizing them. The keyword leaves as GBK bytes,
// which Show turns back into UTF-8; a list with nothing chosen gives -1.
SearchCriteria CriteriaPanel::Read() const {
  SearchCriteria c;
  for (size_t i = 0; i < kInputs; ++i) {
    const Field& field = kFields[i];
    switch (field.kind) {
      case Kind::Keyword:
        c.Keyword = KeywordBytes(Input<QLineEdit>(i)->text());
        break;
      case Kind::List:
        c.*field.number = Input<QComboBox>(i)->currentIndex();
        break;
      case Kind::Spin:
        c.*field.number = Input<SpinEdit>(i)->value();
        break;
      case Kind::Box:
        c.*field.flag = Input<QCheckBox>(i)->isChecked();
        break;
      case Kind::Pid:
        c.Pid = Input<QLineEdit>(i)->text().toStdString();
        break;
    }
  }
  return c;
}

void CriteriaPanel::Show(const SearchCriteria& c, Shown shown) {
  // Remembered before the loop, so that the signal at the end goes out just when the tick really
  // changed.
  const bool with_seller = WithSeller();
  for (size_t i = 0; i < kInputs; ++i) {
    const Field& field = kFields[i];
    // After a cleaning, the inputs whose fields cannot have changed are left alone, among them the
    // category, the page count and the PID.
    if (shown == Shown::Cleaned && !field.cleaned) continue;
    switch (field.kind) {
      case Kind::Keyword:
        Input<QLineEdit>(i)->setText(QString::fromStdString(GbkToUtf8(c.Keyword)));
        break;
      case Kind::List: {
        QComboBox* list = Input<QComboBox>(i);
        // A cleaned index is set as it is. Any other is checked against the list first, because
        // setCurrentIndex with an index outside the list would clear the choice; such an index
        // leaves the list unchanged.
        const int index = c.*field.number;
        if (shown == Shown::Cleaned || (index >= 0 && index < list->count()))
          list->setCurrentIndex(index);
        break;
      }
      case Kind::Spin:
        Input<SpinEdit>(i)->setValue(c.*field.number);
        break;
      case Kind::Box:
        Input<QCheckBox>(i)->setChecked(c.*field.flag);
        break;
      case Kind::Pid:
        Input<QLineEdit>(i)->setText(QString::fromStdString(c.Pid));
        break;
    }
  }
  if (WithSeller() != with_seller) emit sellerBoxChanged();
}

// Each setting is judged by itself: one that is missing or out of range leaves its input as it
// was, and the others are still restored. The limits are asked of the widgets, so a stored number
// that no longer fits a shorter list or a narrower range is passed over.
void CriteriaPanel::Restore(QSettings& stored) const {
  stored.beginGroup(QStringLiteral("criteria"));
  for (size_t i = 0; i < kInputs; ++i) {
    const Field& field = kFields[i];
    const QVariant value = stored.value(U(field.key));
    bool ok = false;
    // A missing key gives an invalid value, for which ok becomes false. Numbers kept as text, as
    // in an INI file, still convert.
    const int number = value.toInt(&ok);
    switch (field.kind) {
      case Kind::Keyword:
        if (Utf8ToGbk(value.toString().toStdString()))
          Input<QLineEdit>(i)->setText(value.toString());
        break;
      case Kind::List: {
        QComboBox* list = Input<QComboBox>(i);
        if (ok && number >= 0 && number <= list->count() - 1) list->setCurrentIndex(number);
        break;
      }
      case Kind::Spin: {
        SpinEdit* spin = Input<SpinEdit>(i);
        if (ok && number >= spin->minimum() && number <= spin->maximum()) spin->setValue(number);
        break;
      }
      case Kind::Box:
        // Without the isValid test a missing key would read as false and untick the box.
        if (value.isValid()) Input<QCheckBox>(i)->setChecked(value.toBool());
        break;
      case Kind::Pid: {
        const QString pid = value.toString();
        // The comparison admits plain digits, or an empty text, and nothing that would need
        // extracting: mm_12_3_4 yields 12, which differs from the stored text, so the box keeps
        // its content.
        if (pid.size() <= kPidMaxLength && PidFromText(pid) == pid)
          Input<QLineEdit>(i)->setText(pid);
        break;
      }
    }
  }
  stored.endGroup();
}

// Numbers and ticks come from the given criteria, but the keyword and the PID come from their
// boxes. The keyword in the criteria is GBK bytes, while Restore expects ordinary text.
void CriteriaPanel::Save(QSettings& stored, const SearchCriteria& c) const {
  stored.beginGroup(QStringLiteral("criteria"));
  for (size_t i = 0; i < kInputs; ++i) {
    const Field& field = kFields[i];
    const QString key = U(field.key);
    switch (field.kind) {
      case Kind::Keyword:
        stored.setValue(key, Input<QLineEdit>(i)->text());
        break;
      case Kind::List:
      case Kind::Spin:
        stored.setValue(key, c.*field.number);
        break;
      case Kind::Box:
        stored.setValue(key, c.*field.flag);
        break;
      case Kind::Pid:
        // Trimmed because Restore takes a PID only when PidFromText returns it unchanged, and
        // surrounding blanks would make the two differ.
        stored.setValue(key, Input<QLineEdit>(i)->text().trimmed());
        break;
    }
  }
  // Closes the group opened above; left open, later keys of the same QSettings object would land
  // under criteria.
  stored.endGroup();
}

void CriteriaPanel::SetEnabled(bool enabled) const {
  for (QWidget* input : inputs_) input->setEnabled(enabled);
}

// In table order, which is the tab order.
QList<QWidget*> CriteriaPanel::Inputs() const {
  return {inputs_.begin(), inputs_.end()};
}

bool CriteriaPanel::WithSeller() const {
  return Input<QCheckBox>(kSellerField)->isChecked();
}

bool CriteriaPanel::PidMissing() const {
  // A box holding nothing but blanks counts as missing too.
  return TrimBytes(pid_edit_->text().toStdString()).empty();
}

void CriteriaPanel::FocusPid() const {
  pid_edit_->setFocus();
}

void CriteriaPanel::HideStatus() const {
  // The timer is left running; when it fires it hides a note already hidden, and ShowPidStatus
  // starts it afresh for a new one.
  pid_status_->hide();
}

// The filter sees the key before the box does. Its result is the reverse of PidKeyPress: true here
// swallows the key, while true there lets it through.
bool CriteriaPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pid_edit_ && event->type() == QEvent::KeyPress)
    return !PidKeyPress(static_cast<const QKeyEvent&>(*event));
  return QObject::eventFilter(watched, event);
}

// Returns true when the box may handle the key itself. The order of the tests matters: paste comes
// first, because Shift+Insert would otherwise pass as a special key and reach the box's own paste,
// and Ctrl+V would be dropped with a beep.
bool CriteriaPanel::PidKeyPress(const QKeyEvent& event) {
  pid_status_->hide();
  if (event.matches(QKeySequence::Paste)) {
    // Ctrl+V and Shift+Insert paste the PID in the clipboard, as the digits alone or in the
    // back end's mm_..._..._... form or a link that carries one, over the whole box.
    PastePid();
    return false;
  }
  // Qt numbers its special keys from Key_Escape upward and keys that type a character below it.
  // The strict comparison below therefore passes Tab, Enter, the arrows and Delete, with or
  // without modifiers, but holds back Escape itself.
  const int key = event.key();
  if (key == Qt::Key_Backspace) return true;
  // Special keys type no character (moving, deleting forward, Insert, Enter, which presses
  // Start, Tab, which moves on); Escape types one, a control character.
  if (key > Qt::Key_Escape) return true;
  // The editing shortcuts have to be matched before the test for Ctrl: Ctrl+C passes in the loop,
  // while Ctrl+B gets past it and is dropped with a beep.
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  // The box's editing keys: select all, copy, cut, undo and redo.
  for (const QKeySequence::StandardKey edit :
       {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Undo,
        QKeySequence::Redo})
    if (event.matches(edit)) return true;
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    // A control character (Ctrl+V, Ctrl+C, ...): dropped like any other non-digit.
    dialogs_.Beep();
    return false;
  }
  // Ctrl and Alt held together were already dropped by the test above.
  if (modifiers & Qt::AltModifier) return true;  // an accelerator, not typing
  const QString text = event.text();
  // Compares with the ASCII digits instead of calling isDigit, which would also accept full-width
  // digits that the validator and PidFromText do not take.
  if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') return true;
  // Escape is excepted so that it is dropped even when its event carries no text.
  if (text.isEmpty() && key != Qt::Key_Escape) return true;  // a modifier key alone
  dialogs_.Beep();
  return false;
}

// Needs pid_edit_ to be set. It also creates pid_status_ and its timer, which the key handling and
// PastePid use without a null check.
void CriteriaPanel::CreatePidCommands(QWidget& window) {
  // The PID box's own menu: the editing commands, with the PID paste.
  auto* menu = new QMenu(&window);
  menu->setObjectName(QStringLiteral("pidMenu"));
  QAction* undo = menu->addAction(U("撤销"), pid_edit_, &QLineEdit::undo);
  QAction* redo = menu->addAction(U("重做"), pid_edit_, &QLineEdit::redo);
  menu->addSeparator();
  QAction* cut = menu->addAction(U("剪切"), pid_edit_, &QLineEdit::cut);
  QAction* copy = menu->addAction(U("复制"), pid_edit_, &QLineEdit::copy);
  // Goes to PastePid and not to QLineEdit::paste, so the menu extracts the PID from a link just as
  // the keyboard does.
  QAction* paste = menu->addAction(U("粘贴"), this, &CriteriaPanel::PastePid);
  // With no selection, del would remove the character after the cursor; the command is enabled
  // just while text is selected, so from the menu it removes the selection.
  QAction* erase = menu->addAction(U("删除"), pid_edit_, &QLineEdit::del);
  menu->addSeparator();
  QAction* all = menu->addAction(U("全选"), pid_edit_, &QLineEdit::selectAll);
  // Replaces the menu QLineEdit would show by itself, whose paste inserts the clipboard text as it
  // is.
  pid_edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The commands' states are worked out at each opening. The lambda holds copies of the action
  // pointers, which stay valid because the menu owns the actions.
  connect(pid_edit_, &QWidget::customContextMenuRequested, this, [=, this](const QPoint& pos) {
    const bool selected = pid_edit_->hasSelectedText();
    undo->setEnabled(pid_edit_->isUndoAvailable());
    redo->setEnabled(pid_edit_->isRedoAvailable());
    cut->setEnabled(selected);
    copy->setEnabled(selected);
    // Any clipboard text enables the command, even one without a PID; PastePid then beeps and
    // shows the note.
    paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    erase->setEnabled(selected);
    all->setEnabled(!pid_edit_->text().isEmpty());
    menu->popup(pid_edit_->mapToGlobal(pos));
  });

  // The box's status text: a note beside it, gone after a while or at the next key.
  pid_status_ = new QLabel(&window, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  pid_status_->setObjectName(QStringLiteral("pidStatus"));
  pid_status_->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8e1; color: #1f2328; border: 1px solid #c9a227; "
                     "padding: 2px 4px; }"));
  pid_status_->hide();
  pid_status_timer_ = new QTimer(this);
  // Fires once, 5000 ms after the latest note was shown.
  pid_status_timer_->setSingleShot(true);
  pid_status_timer_->setInterval(5000);
  connect(pid_status_timer_, &QTimer::timeout, pid_status_, &QWidget::hide);
}

void CriteriaPanel::PastePid() {
  const QString pid = PidFromText(QGuiApplication::clipboard()->text());
  // Without a PID in the clipboard the box keeps what it had.
  if (pid.isEmpty()) {
    dialogs_.Beep();
    ShowPidStatus(U(kNoPidInClipboardText));
    return;
  }
  pid_status_->hide();
  // One edit over the whole box, so that Ctrl+Z brings back what was there.
  pid_edit_->selectAll();
  // insert replaces the selection as an undoable edit and respects the validator and the maximum
  // length; setText would clear the undo history.
  pid_edit_->insert(pid);
}

void CriteriaPanel::ShowPidStatus(const QString& text) {
  pid_status_->setText(text);
  // The label must take its new size before the move, which uses its height. With the box 128 by
  // 21 and a note 25 high, the offset is 132 across and (21 - 25) / 2 = -2 down, which centres the
  // note on the box.
  pid_status_->adjustSize();
  // Beside the box, level with it: under it the note would cover 开始.
  pid_status_->move(pid_edit_->mapToGlobal(
      QPoint(pid_edit_->width() + 4, (pid_edit_->height() - pid_status_->height()) / 2)));
  pid_status_->show();
  // Starting a running timer begins its interval again, so a repeated note stays for the full
  // time.
  pid_status_timer_->start();
}

}  // namespace ovrindle
