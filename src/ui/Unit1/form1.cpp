#include "ui/Unit1/form1.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <thread>

#include "collect/data/lookup_tables.h"
#include "export/export.h"
#include "library/recorder.h"
#include "text/bytes.h"
#include "text/gbk.h"
#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/file_names.h"
#include "ui/library_views.h"
#include "ui/picture_fetcher.h"
#include "ui/result_model.h"
#include "ui/result_sort.h"
#include "ui/run_observer.h"
#include "ui/run_options_dialog.h"
#include "ui/skin.h"
#include "ui/spin_edit.h"

namespace ovrindle {
namespace {

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The labels: name, left, top, width, height, text.
struct LabelPlace {
  const char* name;
  int left, top, width, height;
  const char* text;
};

constexpr LabelPlace kLabels[] = {
    {"Label2", 14, 11, 36, 13, "关键字"},    {"Label1", 7, 46, 48, 13, "商品类目"},
    {"Label5", 6, 81, 48, 13, "佣金比率"},   {"Label4", 132, 81, 10, 13, "—"},
    {"Label8", 222, 81, 11, 13, "%"},        {"Label9", 6, 118, 48, 13, "30天推广"},
    {"Label11", 132, 118, 10, 13, "—"},      {"Label10", 222, 118, 12, 13, "个"},
    {"Label12", 6, 156, 48, 13, "价格区间"}, {"Label13", 132, 155, 10, 13, "—"},
    {"Label14", 222, 155, 12, 13, "元"},     {"Label15", 6, 190, 48, 13, "卖家信用"},
    {"Label16", 131, 190, 10, 13, "—"},      {"Label3", 7, 225, 48, 13, "所在地区"},
    {"Label6", 6, 257, 48, 13, "搜索页数"},  {"Label7", 6, 291, 44, 13, "淘客 PID"},
};

// Starting widths of ListView1's columns, and the widths m_shop_boClick gives columns 1 to
// 8 when the seller box is cleared (the seller columns hidden at width 0).
constexpr int kColumnWidths[ResultTableModel::kColumns] = {40, 170, 60, 170, 207, 76, 76, 76, 76};
constexpr int kSellerColumnWidth = 76;

constexpr int kPictureColumn = ResultTableModel::ViewColumn(Column::Picture);

// Where the export dialog last saved, and the type it saved, kept between program runs.
const QString kExportFolderKey = QStringLiteral("export/folder");
const QString kExportTypeKey = QStringLiteral("export/type");
// The criteria of the last Start, the window's size and the table's columns.
const QString kCriteriaGroup = QStringLiteral("criteria");
const QString kWindowSizeKey = QStringLiteral("window/size");
const QString kWindowMaximizedKey = QStringLiteral("window/maximized");
const QString kColumnWidthsKey = QStringLiteral("window/columnWidths");

// The table's place at the window's first size; a larger window gives the table the room
// it gains, and the title column the table's extra width.
constexpr int kTableLeft = 240;
constexpr int kTableTop = 8;
constexpr int kTableWidth = 652;
constexpr int kTableHeight = 506;
constexpr int kTitleColumn = ResultTableModel::ViewColumn(Column::Title);
constexpr int kFilterHeight = 21;
constexpr int kFilterGap = 4;
constexpr int kPriceColumn = ResultTableModel::ViewColumn(Column::Price);
constexpr int kMaxColumnWidth = 4000;

// The Fusion style's header arrow for an ascending sort points down on Linux (the desktops'
// custom there) and up elsewhere; this style shows ▲ for ascending everywhere, as Chinese
// desktops and spreadsheets do.
#if defined(Q_OS_LINUX)
constexpr bool kFusionShowsAscendingDown = true;
#else
constexpr bool kFusionShowsAscendingDown = false;
#endif

class HeaderStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (kFusionShowsAscendingDown && element == PE_IndicatorHeaderArrow) {
      if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
        QStyleOptionHeader flipped(*header);
        if (header->sortIndicator == QStyleOptionHeader::SortDown)
          flipped.sortIndicator = QStyleOptionHeader::SortUp;
        else if (header->sortIndicator == QStyleOptionHeader::SortUp)
          flipped.sortIndicator = QStyleOptionHeader::SortDown;
        QProxyStyle::drawPrimitive(element, &flipped, painter, widget);
        return;
      }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// The keyword as the list address sends it. The edit's validator admits only text that
// GBK can carry; should other text arrive anyway, each character GBK lacks becomes '?',
// as the system's own conversion to the ANSI code page does.
std::string KeywordBytes(const QString& text) {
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
  State validate(QString& input, int& /*pos*/) const override {
    return Utf8ToGbk(input.toStdString()) ? Acceptable : Invalid;
  }
};

QComboBox* MakeList(QWidget* parent, const std::vector<LookupEntry>& entries, int visible) {
  auto* list = new QComboBox(parent);
  list->setEditable(false);
  for (const LookupEntry& entry : entries) list->addItem(QString::fromStdString(entry.item));
  list->setMaxVisibleItems(visible);
  return list;
}

SpinEdit* MakeSpin(QWidget* parent, int minimum, int maximum) {
  auto* spin = new SpinEdit(parent);
  spin->setRange(minimum, maximum);
  spin->setValue(minimum);
  return spin;
}

}  // namespace

TForm1::TForm1(Settings settings, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      settings_(settings),
      collector_(std::move(settings)) {
  run_body_ = [this](const SearchCriteria& criteria, RunControl& control, RunObserver& observer,
                     const RunOptions& options) {
    return collector_.CollectData(criteria, control, observer, options);
  };
  options_ = LoadRunOptions(*ProgramSettings());
  library_enabled_ = LoadLibraryEnabled(*ProgramSettings());
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(U(kWindowTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  // The first size is the smallest; the window grows from there.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  SkinData1 = new SkinData(this);

  CreateControls();
  CreatePidCommands();
  CreateTableCommands();
  CreateWorkbench();
  CreateSaveDialog();
  ConnectRunReports();
  SetTabOrder();
  RestoreState();
  FormCreate();
}

TForm1::~TForm1() {
  // The controls go after this body; none of their events is the window's business then.
  ListView1->viewport()->removeEventFilter(this);
  m_pid->removeEventFilter(this);
  // Nor their signals: the table's scroll bar may still change its range as the table goes.
  ListView1->verticalScrollBar()->disconnect(this);
  AbortRun();
}

void TForm1::CreateControls() {
  for (const LabelPlace& place : kLabels) {
    auto* label = new QLabel(U(place.text), this);
    label->setObjectName(U(place.name));
    label->setGeometry(place.left, place.top, place.width, place.height);
  }

  m_keyword = new QLineEdit(this);
  m_keyword->setValidator(new GbkValidator(m_keyword));
  m_cid = MakeList(this, CategoryIds(), 20);
  m_conts = MakeSpin(this, 0, Limits::kCommissionMax);
  m_conte = MakeSpin(this, 0, Limits::kCommissionMax);
  m_hs = MakeSpin(this, 0, Limits::kPromotionMax);
  m_he = MakeSpin(this, 0, Limits::kPromotionMax);
  m_cs = MakeSpin(this, 0, Limits::kPriceFromMax);
  m_ce = MakeSpin(this, 0, Limits::kPriceToMax);
  m_rs = MakeList(this, CreditCodes(), 14);
  m_re = MakeList(this, CreditCodes(), 14);
  m_rs->setCurrentIndex(Limits::kCreditNone);
  m_re->setCurrentIndex(Limits::kCreditNone);
  m_loc = MakeList(this, LocationValues(), 18);
  m_user_type = new QCheckBox(U("淘宝商城"), this);
  m_page = MakeSpin(this, Limits::kPagesMin, Limits::kPagesMax);
  m_shop_bo = new QCheckBox(U("包括卖家信息"), this);

  m_pid = new QLineEdit(this);
  m_pid->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pid));
  m_pid->setMaxLength(kPidMaxLength);
  m_pid->setAcceptDrops(false);
  m_pid->installEventFilter(this);

  Button1 = new QPushButton(U("开始"), this);
  Button2 = new QPushButton(U(kPauseCaption), this);
  Button3 = new QPushButton(U("停止"), this);
  Button4 = new QPushButton(U("导出"), this);
  // Enter presses Start (the window's default button), or the button that has the focus.
  // (Start is the default without being "auto default": outside a dialog an auto-default
  // button loses its default state when it loses the focus.)
  Button1->setAutoDefault(false);
  Button1->setDefault(true);
  for (QPushButton* button : {Button2, Button3, Button4}) button->setAutoDefault(true);

  model_ = new ResultTableModel(this);
  sorted_ = new ResultSortModel(this);
  sorted_->setSourceModel(model_);
  ListView1 = new QTableView(this);
  ListView1->setModel(sorted_);
  ListView1->setShowGrid(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setTabKeyNavigation(false);
  ListView1->setWordWrap(false);
  ListView1->setCornerButtonEnabled(false);
  ListView1->verticalHeader()->hide();
  ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView1->verticalHeader()->setMinimumSectionSize(17);
  ListView1->verticalHeader()->setDefaultSectionSize(17);
  QHeaderView* header = ListView1->horizontalHeader();
  auto* header_style = new HeaderStyle;
  header_style->setParent(header);
  header->setStyle(header_style);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    ListView1->setColumnWidth(column, kColumnWidths[column]);

  struct Place {
    QWidget* widget;
    const char* name;
    int left, top, width, height;
  };
  const Place places[] = {
      {m_keyword, "m_keyword", 57, 8, 176, 21}, {m_cid, "m_cid", 57, 43, 176, 21},
      {m_conts, "m_conts", 57, 78, 72, 22},     {m_conte, "m_conte", 146, 78, 72, 22},
      {m_hs, "m_hs", 57, 115, 72, 22},          {m_he, "m_he", 146, 115, 72, 22},
      {m_cs, "m_cs", 57, 152, 72, 22},          {m_ce, "m_ce", 146, 152, 72, 22},
      {m_rs, "m_rs", 57, 187, 71, 21},          {m_re, "m_re", 146, 187, 71, 21},
      {m_loc, "m_loc", 57, 222, 81, 21},        {m_user_type, "m_user_type", 144, 224, 74, 17},
      {m_page, "m_page", 57, 254, 72, 22},      {m_shop_bo, "m_shop_bo", 137, 257, 90, 14},
      {m_pid, "m_pid", 57, 286, 128, 21},       {Button1, "Button1", 11, 315, 217, 46},
      {Button2, "Button2", 11, 366, 217, 46},   {Button3, "Button3", 11, 417, 217, 46},
      {Button4, "Button4", 10, 468, 217, 46},   {ListView1, "ListView1", 240, 8, 652, 506},
  };
  for (const Place& place : places) {
    place.widget->setObjectName(U(place.name));
    place.widget->setMinimumSize(0, 0);
    place.widget->setGeometry(place.left, place.top, place.width, place.height);
  }

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(m_shop_bo, &QCheckBox::clicked, this, &TForm1::m_shop_boClick);
}

void TForm1::CreateSaveDialog() {
  // Qt's own dialog everywhere: it behaves the same on every desktop, and it keeps the
  // type and file name last used for as long as the window lives.
  SaveDialog1 = new QFileDialog(this, U(kSaveDialogTitle));
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
  SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const ExportFilter& type : kExportFilters) filters << U(type.filter);
  SaveDialog1->setNameFilters(filters);
  // The type last saved, in an earlier program run too; XML at first.
  const auto stored = ProgramSettings();
  bool known = false;
  const int type = stored->value(kExportTypeKey).toInt(&known);
  const size_t chosen =
      known && type >= 0 && size_t(type) < kExportFilters.size() ? size_t(type) : 0;
  SaveDialog1->selectNameFilter(filters[qsizetype(chosen)]);
  SaveDialog1->setDefaultSuffix(U(kExportFilters[chosen].suffix));
  SaveDialog1->selectFile(U(kSaveDialogFileName));
  SaveDialog1->setSizeGripEnabled(true);
  const QString folder = stored->value(kExportFolderKey).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) SaveDialog1->setDirectory(folder);
  connect(SaveDialog1, &QFileDialog::filterSelected, this, &TForm1::SaveDialog1TypeChange);
}

void TForm1::ConnectRunReports() {
  // The run reports on its worker thread; every report is queued to this thread, where
  // the reports are applied one after another in the order they were made.
  // The observer emits its signals on this thread, in slices that leave the event loop
  // its turns.
  observer_ = new QtRunObserver(this);
  connect(observer_, &QtRunObserver::rowStarted, this, [this](const StartedRow& row) {
    model_->AppendRow({}, QByteArray::fromStdString(row.item_id),
                      QByteArray::fromStdString(row.shop_page));
  });
  connect(observer_, &QtRunObserver::rowCompleted, this, [this](const CompletedRow& row) {
    model_->CompleteRow(static_cast<qsizetype>(row.row), row.values, row.failed);
    // The library tells whether its product is new.
    MarkRow(static_cast<qsizetype>(row.row));
  });
  connect(observer_, &QtRunObserver::rowRetried, model_, &ResultTableModel::ApplyRetry);
  connect(observer_, &QtRunObserver::pageStarted, this, &TForm1::PageStarted);
  connect(observer_, &QtRunObserver::finished, this, &TForm1::RunFinished);

  // Rows not yet exported, and the table following its newest rows.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { unexported_ = true; });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    unexported_ = false;
    deleted_ = {};
    undo_action_->setEnabled(false);
  });
  connect(sorted_, &QAbstractItemModel::rowsInserted, this, &TForm1::RowsArrived);
  // The user scrolling away from the end stops the following, scrolling back to the end
  // starts it again. More rows, or a scroll bar that comes with them, move the end: while
  // following, the view goes with it.
  QScrollBar* bar = ListView1->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { following_ = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (following_ && (follow_scheduled_ || overlay_->IsShown())) bar->setValue(maximum);
  });

  overlay_ = new ProgressOverlay(ListView1);
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(1000);
  connect(progress_timer_, &QTimer::timeout, this, &TForm1::UpdateProgress);
}

void TForm1::SetTabOrder() {
  // (The filter box, while shown, comes between Export and the table.)
  const QList<QWidget*> order = {m_keyword, m_cid,     m_conts,  m_conte, m_hs,    m_he,
                                 m_cs,      m_ce,      m_rs,     m_re,    m_loc,   m_user_type,
                                 m_page,    m_shop_bo, m_pid,    Button1, Button2, Button3,
                                 Button4,   FilterBox, ListView1};
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> TForm1::Inputs() const {
  // (Also the table's commands that change the rows: see TableBusy.)
  return {m_keyword, m_cid, m_conts,     m_conte, m_hs,      m_he,  m_cs,    m_ce,   m_rs,
          m_re,      m_loc, m_user_type, m_page,  m_shop_bo, m_pid, Button1, Button4};
}

void TForm1::SetInputsEnabled(bool enabled) {
  for (QWidget* input : Inputs()) input->setEnabled(enabled);
  // Rows go and come back only between runs: a run fills its rows by their places.
  if (delete_action_) {
    delete_action_->setEnabled(enabled);
    undo_action_->setEnabled(enabled && !deleted_.empty());
  }
  Button2->setEnabled(!enabled);
  Button3->setEnabled(!enabled);
}

bool TForm1::RunActive() const {
  return WorkerThread != nullptr && !WorkerThread->Executed();
}

void TForm1::FormCreate() {
  Place();
  SetInputsEnabled(true);
}

void TForm1::Place() {
  // Centred on the screen, 10 pixels above the centre; the sizes are the outer ones.
  if (isMaximized() || isFullScreen()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    placed_frame_ = outer - size();
    move(area.left() + (area.width() - outer.width()) / 2,
         area.top() + (area.height() - outer.height()) / 2 - 10);
  }
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) HidePictureTip();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A window manager frames the window only after it is shown, and the frame then moves
  // it: once the frame's size is known, the window is placed again by its outer size. A
  // move or a resize by the user keeps the frame's size and is left alone.
  if (placed_ && frameGeometry().size() - size() != placed_frame_) Place();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TForm1::LayOut() {
  const int extra_width = std::max(0, width() - kClientWidth);
  const int extra_height = std::max(0, height() - kClientHeight);
  const int table_width = kTableWidth + extra_width;
  int top = kTableTop;
  int height = kTableHeight + extra_height;
  if (FilterBox && !FilterBox->isHidden()) {
    FilterBox->setGeometry(kTableLeft, top, table_width, kFilterHeight);
    top += kFilterHeight + kFilterGap;
    height -= kFilterHeight + kFilterGap;
  }
  if (LibraryNote && !LibraryNote->isHidden()) {
    const int note = LibraryNote->heightForWidth(table_width);
    const int note_height = std::min(note > 0 ? note : LibraryNote->sizeHint().height(), 60);
    height -= note_height + kFilterGap;
    LibraryNote->setGeometry(kTableLeft, top + height + kFilterGap, table_width, note_height);
  }
  ListView1->setGeometry(kTableLeft, top, table_width, height);
  // What the table gained or lost since the last fit goes to the title column.
  if (fitted_table_width_ == 0) fitted_table_width_ = kTableWidth;
  const int gained = table_width - fitted_table_width_;
  fitted_table_width_ = table_width;
  if (gained != 0 && ListView1->columnWidth(kTitleColumn) > 0)
    ListView1->setColumnWidth(kTitleColumn,
                              std::max(0, ListView1->columnWidth(kTitleColumn) + gained));
}

void TForm1::RestoreState() {
  const auto stored = ProgramSettings();
  // The criteria and the PID of the last Start. Values that no longer fit are left out.
  stored->beginGroup(kCriteriaGroup);
  const auto number = [&](const char* key, int low, int high, auto set) {
    bool ok = false;
    const int value = stored->value(QString::fromUtf8(key)).toInt(&ok);
    if (ok && value >= low && value <= high) set(value);
  };
  const auto index = [&](const char* key, QComboBox* list) {
    number(key, 0, list->count() - 1, [list](int i) { list->setCurrentIndex(i); });
  };
  const auto spin = [&](const char* key, SpinEdit* box) {
    number(key, box->minimum(), box->maximum(), [box](int v) { box->setValue(v); });
  };
  const auto tick = [&](const char* key, QCheckBox* box) {
    const QVariant value = stored->value(QString::fromUtf8(key));
    if (value.isValid()) box->setChecked(value.toBool());
  };
  const QString keyword = stored->value(QStringLiteral("keyword")).toString();
  if (Utf8ToGbk(keyword.toStdString())) m_keyword->setText(keyword);
  index("category", m_cid);
  spin("commissionFrom", m_conts);
  spin("commissionTo", m_conte);
  spin("promotionFrom", m_hs);
  spin("promotionTo", m_he);
  spin("priceFrom", m_cs);
  spin("priceTo", m_ce);
  index("creditFrom", m_rs);
  index("creditTo", m_re);
  index("location", m_loc);
  tick("mallOnly", m_user_type);
  spin("pages", m_page);
  tick("withSeller", m_shop_bo);
  const QString pid = stored->value(QStringLiteral("pid")).toString();
  if (pid.size() <= kPidMaxLength && PidFromText(pid) == pid) m_pid->setText(pid);
  stored->endGroup();

  // The window's size, and the columns as they were at the first size.
  const QSize size = stored->value(kWindowSizeKey).toSize();
  if (size.isValid() && size.width() <= 20000 && size.height() <= 20000)
    resize(size.expandedTo(minimumSize()));
  LayOut();
  const QVariantList widths = stored->value(kColumnWidthsKey).toList();
  if (widths.size() == ResultTableModel::kColumns) {
    QList<int> read;
    for (const QVariant& width : widths) {
      bool ok = false;
      const int value = width.toInt(&ok);
      if (!ok || value < 0 || value > kMaxColumnWidth) break;
      read << value;
    }
    if (read.size() == ResultTableModel::kColumns) {
      const int slack = fitted_table_width_ - kTableWidth;
      for (int column = 0; column < ResultTableModel::kColumns; ++column)
        ListView1->setColumnWidth(
            column, read[column] + (column == kTitleColumn && read[column] > 0 ? slack : 0));
    }
  }
  if (stored->value(kWindowMaximizedKey).toBool()) setWindowState(Qt::WindowMaximized);
}

void TForm1::SaveWindowState() {
  const auto stored = ProgramSettings();
  stored->setValue(kWindowMaximizedKey, isMaximized());
  const QSize normal = isMaximized() || isFullScreen() ? normalGeometry().size() : size();
  if (normal.isValid()) stored->setValue(kWindowSizeKey, normal);
  // The columns as at the first size: the title column without the slack it was given.
  const int slack = fitted_table_width_ - kTableWidth;
  QVariantList widths;
  for (int column = 0; column < ResultTableModel::kColumns; ++column) {
    int width = ListView1->columnWidth(column);
    if (column == kTitleColumn && width > 0) width = std::max(1, width - slack);
    widths << width;
  }
  stored->setValue(kColumnWidthsKey, widths);
  stored->sync();
}

void TForm1::SaveCriteria(const SearchCriteria& c) {
  const auto stored = ProgramSettings();
  stored->beginGroup(kCriteriaGroup);
  stored->setValue(QStringLiteral("keyword"), m_keyword->text());
  stored->setValue(QStringLiteral("category"), c.CategoryIndex);
  stored->setValue(QStringLiteral("commissionFrom"), c.CommissionFrom);
  stored->setValue(QStringLiteral("commissionTo"), c.CommissionTo);
  stored->setValue(QStringLiteral("promotionFrom"), c.PromotionFrom);
  stored->setValue(QStringLiteral("promotionTo"), c.PromotionTo);
  stored->setValue(QStringLiteral("priceFrom"), c.PriceFrom);
  stored->setValue(QStringLiteral("priceTo"), c.PriceTo);
  stored->setValue(QStringLiteral("creditFrom"), c.CreditFromIndex);
  stored->setValue(QStringLiteral("creditTo"), c.CreditToIndex);
  stored->setValue(QStringLiteral("location"), c.LocationIndex);
  stored->setValue(QStringLiteral("mallOnly"), c.MallOnly);
  stored->setValue(QStringLiteral("pages"), c.Pages);
  stored->setValue(QStringLiteral("withSeller"), c.WithSeller);
  stored->setValue(QStringLiteral("pid"), m_pid->text().trimmed());
  stored->endGroup();
  stored->sync();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The frame's size becomes known once the window exists on the screen: place it again
  // by its outer size.
  if (!placed_ && !event->spontaneous()) {
    placed_ = true;
    Place();
  }
}

SearchCriteria TForm1::ReadCriteria() const {
  SearchCriteria c;
  c.Keyword = KeywordBytes(m_keyword->text());
  c.CategoryIndex = m_cid->currentIndex();
  c.CommissionFrom = m_conts->value();
  c.CommissionTo = m_conte->value();
  c.PromotionFrom = m_hs->value();
  c.PromotionTo = m_he->value();
  c.PriceFrom = m_cs->value();
  c.PriceTo = m_ce->value();
  c.CreditFromIndex = m_rs->currentIndex();
  c.CreditToIndex = m_re->currentIndex();
  c.LocationIndex = m_loc->currentIndex();
  c.MallOnly = m_user_type->isChecked();
  c.Pages = m_page->value();
  c.WithSeller = m_shop_bo->isChecked();
  c.Pid = m_pid->text().toStdString();
  return c;
}

void TForm1::WriteCriteria(const SearchCriteria& c) {
  m_keyword->setText(QString::fromStdString(GbkToUtf8(c.Keyword)));
  m_conts->setValue(c.CommissionFrom);
  m_conte->setValue(c.CommissionTo);
  m_hs->setValue(c.PromotionFrom);
  m_he->setValue(c.PromotionTo);
  m_cs->setValue(c.PriceFrom);
  m_ce->setValue(c.PriceTo);
  m_rs->setCurrentIndex(c.CreditFromIndex);
  m_re->setCurrentIndex(c.CreditToIndex);
}

void TForm1::Button1Click() {
  if (TrimBytes(m_pid->text().toStdString()).empty()) {
    dialogs_.Inform(this, U(kPidBoxCaption), U(kPidBoxText));
    m_pid->setFocus();
    return;
  }
  if (RunActive() || !MayDropRows()) return;
  const SearchCriteria criteria = NormalizeCriteria(ReadCriteria());
  WriteCriteria(criteria);
  SaveCriteria(criteria);
  StartRun(criteria);
}

bool TForm1::MayDropRows() {
  if (!unexported_ || model_->rowCount() == 0) return true;
  switch (dialogs_.AskUnsaved(this, U(kApplicationTitle),
                              U(kUnexportedFormat).arg(model_->rowCount()))) {
    case UnsavedChoice::Export:
      // Goes on only once the rows are in a file.
      return !RunActive() && ExportRows();
    case UnsavedChoice::Discard:
      return true;
    case UnsavedChoice::Cancel:
      break;
  }
  return false;
}

void TForm1::SetRunBody(RunBody body) {
  run_body_ = std::move(body);
}

void TForm1::StartRun(const SearchCriteria& criteria) {
  if (RunActive()) return;
  model_->Clear();
  run_pid_ = criteria.Pid;
  RunBody body = run_body_;
  table_run_ = 0;
  // Recorded in the library when it is on and can be used; otherwise the run goes on all
  // the same.
  if (Library* library = OpenLibrary()) {
    const int64_t run = library->BeginRun("ovrindle", criteria, options_, {});
    if (run == 0) {
      TellLibraryProblem(library->problem());
    } else {
      table_run_ = run;
      body = Recorded(std::move(body), NewJob(run, 0));
    }
  }
  StartWorker(std::move(body), criteria);
}

void TForm1::StartWorker(RunBody body, const SearchCriteria& criteria, RunKind kind) {
  if (RunActive()) return;
  if (WorkerThread) {
    // The last run has made its closing steps; its thread is only returning.
    WorkerThread->wait();
    WorkerThread.reset();
  }
  control_.Reset();
  following_ = true;
  run_kind_ = kind;
  SetInputsEnabled(false);
  setWindowTitle(U(kRunningCaption));
  Button2->setText(U(kPauseCaption));
  WorkerThread =
      std::make_unique<TMyThread>(std::move(body), criteria, options_, control_, *observer_);
  TMyThread* thread = WorkerThread.get();
  // Numbered: the end of a worker already let go of must not be taken for this one's.
  const quint64 number = ++run_number_;
  connect(
      thread, &QThread::finished, this,
      [this, number] {
        if (number == run_number_) WorkerFinished();
      },
      Qt::QueuedConnection);
  progress_.Start(RunProgress::Now());
  progress_.PageStarted(1, criteria.Pages, 0);
  overlay_->Show(progress_);
  progress_timer_->start();
  thread->start();
}

void TForm1::WorkerFinished() {
  if (!WorkerThread) return;
  WorkerThread->wait();
  WorkerThread.reset();
  if (job_) {
    const std::shared_ptr<LibraryJob> job = std::move(job_);
    FinishJob(*job);
  }
}

void TForm1::RunFinished(const RunResult& result) {
  EndProgress();
  setWindowTitle(U(kWindowTitle));
  SetInputsEnabled(true);
  // Once the window is closing, the end of the aborted run is no news to anyone; lookups
  // tried again end without a box.
  if (closing_ || run_kind_ != RunKind::Collection) return;
  if (result.outcome == RunOutcome::Collected)
    ShowCollected(result);
  else if (result.first_page_empty)
    ShowNoData(result.failure);
}

void TForm1::AbortRun() {
  if (!WorkerThread) return;
  control_.Abort();
  WorkerThread->wait();
}

void TForm1::Button2Click() {
  if (!control_.Paused()) {
    control_.Pause();
    progress_.Pause(RunProgress::Now());
    Button2->setText(U(kResumeCaption));
  } else {
    control_.Resume();
    progress_.Resume(RunProgress::Now());
    Button2->setText(U(kPauseCaption));
  }
  UpdateProgress();
}

void TForm1::Button3Click() {
  if (!dialogs_.Confirm(this, windowTitle(), U(kStopQuestion))) return;
  Button2->setText(U(kPauseCaption));
  control_.RequestStop();
  progress_.Resume(RunProgress::Now());  // a stop releases a pause
  // The run may still be waiting on a server: say at once that it is stopping.
  if (RunActive()) {
    progress_.SetStopping();
    UpdateProgress();
  }
}

void TForm1::Button4Click() {
  ExportRows();
}

bool TForm1::ExportRows() {
  const SellerColumns seller =
      m_shop_bo->isChecked() ? SellerColumns::With : SellerColumns::Without;
  return ExportTable(model_->table(), seller, table_run_, true);
}

bool TForm1::ExportTable(const ResultTable& table, SellerColumns seller, int64_t run,
                         bool window_rows) {
  if (table.empty()) {
    dialogs_.Inform(this, U(kApplicationTitle), U(kNothingToExportText));
    return false;
  }
  if (!dialogs_.ExecSaveDialog(*SaveDialog1)) return false;
  const QStringList files = SaveDialog1->selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return false;

  size_t type = 0;
  const QString filter = SaveDialog1->selectedNameFilter();
  for (size_t i = 0; i < kExportFilters.size(); ++i)
    if (filter == U(kExportFilters[i].filter)) type = i;

  // The dialog opens in this folder, with this type, next time, also in the next program
  // run.
  {
    const auto stored = ProgramSettings();
    stored->setValue(kExportFolderKey, QFileInfo(files.front()).absolutePath());
    stored->setValue(kExportTypeKey, static_cast<int>(type));
  }

  // The file name reaches the writer as the system spells it, and so comes back in the
  // reason of a failure.
  if (const auto error =
          ExportFile(table, seller, kExportFilters[type].choice, SystemFileName(files.front()))) {
    dialogs_.ShowError(this, U(kApplicationTitle), SystemFileMessage(*error));
    return false;
  }
  if (window_rows) unexported_ = false;
  const QFileInfo saved(files.front());
  if (run != 0 && library_ &&
      !library_->SetExported(run, QDir::toNativeSeparators(saved.absoluteFilePath()).toStdString()))
    TellLibraryProblem(library_->problem());
  if (dialogs_.InformWithAction(
          this, U(kApplicationTitle),
          U(kSavedText) + u'\n' + QDir::toNativeSeparators(saved.absoluteFilePath()),
          U(kOpenFolderCaption)))
    dialogs_.OpenUrl(QUrl::fromLocalFile(saved.absolutePath()));
  return true;
}

void TForm1::SaveDialog1TypeChange(const QString& filter) {
  for (const ExportFilter& type : kExportFilters)
    if (filter == U(type.filter)) SaveDialog1->setDefaultSuffix(U(type.suffix));
}

bool TForm1::m_pidKeyPress(const QKeyEvent& event) {
  PidStatus->hide();
  if (event.matches(QKeySequence::Paste)) {
    // Ctrl+V and Shift+Insert paste the PID in the clipboard, as the digits alone or in the
    // back end's mm_..._..._... form or a link that carries one, over the whole box.
    PastePid();
    return false;
  }
  const int key = event.key();
  if (key == Qt::Key_Backspace) return true;
  // Special keys type no character (moving, deleting forward, Insert, Enter, which presses
  // Start, Tab, which moves on); Escape types one, a control character.
  if (key > Qt::Key_Escape) return true;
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
  if (modifiers & Qt::AltModifier) return true;  // an accelerator, not typing
  const QString text = event.text();
  if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') return true;
  if (text.isEmpty() && key != Qt::Key_Escape) return true;  // a modifier key alone
  dialogs_.Beep();
  return false;
}

void TForm1::m_shop_boClick() {
  const bool ticked = m_shop_bo->isChecked();
  // The title column also keeps what a larger window gives it.
  const int slack = fitted_table_width_ - kTableWidth;
  for (const ColumnInfo& cell : kColumnInfo) {
    const int column = ResultTableModel::ViewColumn(cell.column);
    const int width = ticked ? kSellerColumnWidth : cell.seller ? 0 : kColumnWidths[column];
    ListView1->setColumnWidth(column, width + (column == kTitleColumn ? slack : 0));
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pid && event->type() == QEvent::KeyPress)
    return !m_pidKeyPress(static_cast<const QKeyEvent&>(*event));
  if (watched == FilterBox && event->type() == QEvent::KeyPress &&
      static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    ClearFilter();
    return true;
  }
  if (watched == ListView1->viewport()) {
    switch (event->type()) {
      case QEvent::ToolTip: {
        const auto& help = static_cast<const QHelpEvent&>(*event);
        return TableToolTip(help.pos(), help.globalPos());
      }
      case QEvent::MouseMove:
        if (PictureTip->isVisible() &&
            ListView1->indexAt(static_cast<const QMouseEvent&>(*event).position().toPoint()) !=
                QModelIndex(tip_index_))
          HidePictureTip();
        break;
      case QEvent::Leave:
      case QEvent::Wheel:
      case QEvent::MouseButtonPress:
        HidePictureTip();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // The window's default button: Enter anywhere in the window presses Start.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (Button1->isEnabled()) Button1->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!MayDropRows()) {
    event->ignore();
    return;
  }
  // Closing ends the program, and with it a run in progress: the run is stopped, its
  // request in flight aborted, and its thread joined before the window goes.
  closing_ = true;
  HidePictureTip();
  PidStatus->hide();
  SaveWindowState();
  AbortRun();
  event->accept();
}

}  // namespace ovrindle

namespace ovrindle {

void TForm1::ShowNoData(const std::string& failure) {
  // The box's text stays as it is; why the first page failed goes underneath.
  QString text = U(kNoDataText);
  if (!failure.empty()) text += u'\n' + QString::fromStdString(failure);
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void TForm1::ShowCollected(const RunResult& result) {
  // The box's text stays as it is; what was not clean goes underneath, a line each. A
  // stop is the user's own doing and needs no word.
  RunResult told = result;
  told.stopped = false;
  QString text = U(TotalText(static_cast<size_t>(model_->rowCount())).c_str());
  for (const std::string& line : OutcomeLines(told)) text += u'\n' + QString::fromStdString(line);
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void TForm1::RetryFailedLookups() {
  if (RunActive()) return;
  std::vector<LookupRetry> rows;
  for (int row : SelectedRows()) {
    const QString promotion = model_->LookupFailure(row, LookupKind::Promotion);
    const bool seller = !model_->LookupFailure(row, LookupKind::SellerPage).isEmpty() ||
                        !model_->LookupFailure(row, LookupKind::ShopPromotion).isEmpty();
    if (promotion.isEmpty() && !seller) continue;
    LookupRetry retry;
    retry.row = static_cast<size_t>(row);
    retry.item_id = model_->ItemId(row).toStdString();
    retry.shop_page = model_->ShopPage(row).toStdString();
    retry.promotion = !promotion.isEmpty();
    retry.seller = seller;
    rows.push_back(std::move(retry));
    // What fails again is reported again.
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      model_->SetLookupFailure(row, static_cast<LookupKind>(kind), QString());
  }
  if (rows.empty()) return;
  unexported_ = true;
  SearchCriteria criteria;
  criteria.Pid = run_pid_;
  StartWorker(
      [this, rows = std::move(rows)](const SearchCriteria& c, RunControl& control,
                                     RunObserver& observer, const RunOptions&) {
        return collector_.RetryLookups(rows, c.Pid, control, observer);
      },
      criteria, RunKind::Retry);
}

void TForm1::CreateTableCommands() {
  ListView1->viewport()->installEventFilter(this);
  ListView1->viewport()->setMouseTracking(true);

  // Clicking a caption sorts the view by that column, again the other way round; 序号
  // brings back the collected order.
  QHeaderView* header = ListView1->horizontalHeader();
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
    if (column == 0) {
      sorted_->sort(-1);
      header->setSortIndicatorShown(false);
      return;
    }
    const Qt::SortOrder order =
        sorted_->sortColumn() == column && sorted_->sortOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    sorted_->sort(column, order);
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
  });

  ListMenu = new QMenu(this);
  ListMenu->setObjectName(QStringLiteral("ListMenu"));
  copy_action_ = ListMenu->addAction(U("复制"), this, &TForm1::CopyRows);
  copy_action_->setShortcut(QKeySequence::Copy);
  copy_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ListView1->addAction(copy_action_);
  copy_click_action_ =
      ListMenu->addAction(U("复制推广链接"), this, [this] { CopyLinks(Column::PromotionLink); });
  copy_shop_action_ =
      ListMenu->addAction(U("复制店铺链接"), this, [this] { CopyLinks(Column::ShopLink); });
  ListMenu->addSeparator();
  open_item_action_ = ListMenu->addAction(U("打开商品页"), this, &TForm1::OpenItemPage);
  open_click_action_ =
      ListMenu->addAction(U("打开推广链接"), this, [this] { OpenLink(Column::PromotionLink); });
  open_shop_action_ =
      ListMenu->addAction(U("打开店铺链接"), this, [this] { OpenLink(Column::ShopLink); });
  ListMenu->addSeparator();
  retry_action_ = ListMenu->addAction(U("重新获取失败的链接"), this, &TForm1::RetryFailedLookups);
  retry_action_->setObjectName(QStringLiteral("RetryFailedLookups"));
  options_action_ = ListMenu->addAction(U("采集选项…"), this, &TForm1::EditRunOptions);
  options_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  options_action_->setShortcutContext(Qt::WindowShortcut);
  addAction(options_action_);

  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this, &TForm1::ShowTableMenu);
  connect(ListView1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    const QUrl url = LinkOf(sorted_->mapToSource(index).row(), Column::PromotionLink);
    if (url.isValid()) dialogs_.OpenUrl(url);
  });

  pictures_ = new PictureFetcher(this);
  connect(pictures_, &PictureFetcher::done, this, [this](const QString& url) {
    if (url == tip_url_ && tip_index_.isValid()) ShowPictureTip(url, tip_global_);
  });
  PictureTip = new QLabel(this, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  PictureTip->setObjectName(QStringLiteral("PictureTip"));
  PictureTip->setAlignment(Qt::AlignCenter);
  PictureTip->setStyleSheet(
      QStringLiteral("QLabel { background: white; border: 1px solid #9aa7b8; padding: 3px; }"));
  PictureTip->hide();
}

QList<int> TForm1::SelectedRows() const {
  QList<int> shown;
  for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) shown << index.row();
  std::sort(shown.begin(), shown.end());
  QList<int> rows;
  for (int row : shown) rows << sorted_->mapToSource(sorted_->index(row, 0)).row();
  return rows;
}

int TForm1::CurrentRow() const {
  const QModelIndex current = ListView1->currentIndex();
  if (!current.isValid()) return -1;
  return sorted_->mapToSource(current).row();
}

QUrl TForm1::LinkOf(int row, Column cell) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  const QString text =
      model_->index(row, ResultTableModel::ViewColumn(cell)).data().toString().trimmed();
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != u"http" && url.scheme() != u"https"))
    return {};
  return url;
}

QUrl TForm1::ItemPageOf(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  const QByteArray id = model_->ItemId(row);
  if (id.isEmpty()) return {};
  return QUrl(QStringLiteral("http://%1/item.htm?id=%2")
                  .arg(QString::fromStdString(settings_.ItemHost), QString::fromLatin1(id)),
              QUrl::StrictMode);
}

void TForm1::CopyRows() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The columns the user sees (the hidden seller columns stay out).
  QList<int> columns;
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    if (!ListView1->isColumnHidden(column) && ListView1->columnWidth(column) > 0) columns << column;
  QGuiApplication::clipboard()->setText(RowsAsTsv(*model_, rows, columns));
}

void TForm1::CopyLinks(Column cell) {
  QStringList links;
  for (int row : SelectedRows())
    if (const QUrl url = LinkOf(row, cell); url.isValid()) links << url.toString();
  if (!links.isEmpty()) QGuiApplication::clipboard()->setText(links.join(u'\n') + u'\n');
}

void TForm1::OpenItemPage() {
  if (const QUrl url = ItemPageOf(CurrentRow()); url.isValid()) dialogs_.OpenUrl(url);
}

void TForm1::OpenLink(Column cell) {
  if (const QUrl url = LinkOf(CurrentRow(), cell); url.isValid()) dialogs_.OpenUrl(url);
}

void TForm1::EditRunOptions() {
  RunOptionsDialog dialog(options_, this);
  dialog.SetChatTemplate(LoadChatTemplate(*ProgramSettings()));
  dialog.SetLibraryEnabled(library_enabled_);
  if (!dialogs_.ExecDialog(dialog)) return;
  options_ = dialog.Options();
  const auto stored = ProgramSettings();
  SaveRunOptions(*stored, options_);
  SaveChatTemplate(*stored, dialog.ChatTemplate());
  library_enabled_ = dialog.LibraryEnabled();
  SaveLibraryEnabled(*stored, library_enabled_);
  if (!library_enabled_) {
    // Turned off: the window lets go of the file (a run in progress still finishes its
    // record through its own connection).
    library_.reset();
    table_run_ = 0;
  }
}

void TForm1::CreatePidCommands() {
  // The PID box's own menu, PopupMenu1: the editing commands, with the PID paste.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* undo = PopupMenu1->addAction(U("撤销"), m_pid, &QLineEdit::undo);
  QAction* redo = PopupMenu1->addAction(U("重做"), m_pid, &QLineEdit::redo);
  PopupMenu1->addSeparator();
  QAction* cut = PopupMenu1->addAction(U("剪切"), m_pid, &QLineEdit::cut);
  QAction* copy = PopupMenu1->addAction(U("复制"), m_pid, &QLineEdit::copy);
  QAction* paste = PopupMenu1->addAction(U("粘贴"), this, &TForm1::PastePid);
  QAction* erase = PopupMenu1->addAction(U("删除"), m_pid, &QLineEdit::del);
  PopupMenu1->addSeparator();
  QAction* all = PopupMenu1->addAction(U("全选"), m_pid, &QLineEdit::selectAll);
  m_pid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_pid, &QWidget::customContextMenuRequested, this, [=, this](const QPoint& pos) {
    const bool selected = m_pid->hasSelectedText();
    undo->setEnabled(m_pid->isUndoAvailable());
    redo->setEnabled(m_pid->isRedoAvailable());
    cut->setEnabled(selected);
    copy->setEnabled(selected);
    paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    erase->setEnabled(selected);
    all->setEnabled(!m_pid->text().isEmpty());
    PopupMenu1->popup(m_pid->mapToGlobal(pos));
  });

  // The box's status text: a note under it, gone after a while or at the next key.
  PidStatus = new QLabel(this, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  PidStatus->setObjectName(QStringLiteral("PidStatus"));
  PidStatus->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8e1; color: #1f2328; border: 1px solid #c9a227; "
                     "padding: 2px 4px; }"));
  PidStatus->hide();
  pid_status_timer_ = new QTimer(this);
  pid_status_timer_->setSingleShot(true);
  pid_status_timer_->setInterval(5000);
  connect(pid_status_timer_, &QTimer::timeout, PidStatus, &QWidget::hide);
}

void TForm1::PastePid() {
  const QString pid = PidFromText(QGuiApplication::clipboard()->text());
  if (pid.isEmpty()) {
    dialogs_.Beep();
    ShowPidStatus(U(kNoPidInClipboardText));
    return;
  }
  PidStatus->hide();
  // One edit over the whole box, so that Ctrl+Z brings back what was there.
  m_pid->selectAll();
  m_pid->insert(pid);
}

void TForm1::ShowPidStatus(const QString& text) {
  PidStatus->setText(text);
  PidStatus->adjustSize();
  PidStatus->move(m_pid->mapToGlobal(QPoint(0, m_pid->height() + 2)));
  PidStatus->show();
  pid_status_timer_->start();
}

void TForm1::CreateWorkbench() {
  // 筛选: a box above the table, shown on Ctrl+F, that narrows the view to the rows with
  // the text in any cell. Escape empties and hides it.
  FilterBox = new QLineEdit(this);
  FilterBox->setObjectName(QStringLiteral("FilterBox"));
  FilterBox->setPlaceholderText(U("筛选：输入任一单元格中的文字，Esc 清除"));
  FilterBox->setClearButtonEnabled(true);
  FilterBox->hide();
  FilterBox->installEventFilter(this);
  sorted_->setFilterKeyColumn(-1);
  sorted_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(FilterBox, &QLineEdit::textChanged, this,
          [this](const QString& text) { sorted_->setFilterFixedString(text.trimmed()); });
  filter_action_ = new QAction(U("筛选…"), this);
  filter_action_->setShortcut(QKeySequence::Find);
  filter_action_->setShortcutContext(Qt::WindowShortcut);
  connect(filter_action_, &QAction::triggered, this, &TForm1::ShowFilter);
  addAction(filter_action_);

  // 复制为推广文案, 删除所选行 and its undo, in the table's menu.
  QAction* first_separator = ListMenu->actions().value(3);
  chat_action_ = new QAction(U("复制为推广文案"), this);
  connect(chat_action_, &QAction::triggered, this, &TForm1::CopyChatText);
  ListMenu->insertAction(first_separator, chat_action_);
  delete_action_ = new QAction(U("删除所选行"), this);
  delete_action_->setShortcut(QKeySequence::Delete);
  delete_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(delete_action_, &QAction::triggered, this, &TForm1::DeleteRows);
  ListView1->addAction(delete_action_);
  undo_action_ = new QAction(U("撤销删除"), this);
  undo_action_->setShortcut(QKeySequence::Undo);
  undo_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  undo_action_->setEnabled(false);
  connect(undo_action_, &QAction::triggered, this, &TForm1::UndoDelete);
  ListView1->addAction(undo_action_);
  // Between 重新获取失败的链接 and 采集选项…, each group behind a separator.
  ListMenu->insertSeparator(options_action_);
  ListMenu->insertAction(options_action_, delete_action_);
  ListMenu->insertAction(options_action_, undo_action_);
  ListMenu->insertSeparator(options_action_);
  ListMenu->insertAction(options_action_, filter_action_);

  // The product library's commands: 只看新商品 and 历史记录 (Ctrl+H).
  new_only_action_ = new QAction(U("只看新商品"), this);
  new_only_action_->setObjectName(QStringLiteral("NewOnly"));
  new_only_action_->setCheckable(true);
  connect(new_only_action_, &QAction::toggled, this, &TForm1::ShowNewOnly);
  ListMenu->insertAction(options_action_, new_only_action_);
  history_action_ = new QAction(U("历史记录…"), this);
  history_action_->setObjectName(QStringLiteral("History"));
  history_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  history_action_->setShortcutContext(Qt::WindowShortcut);
  connect(history_action_, &QAction::triggered, this, &TForm1::ShowHistory);
  addAction(history_action_);
  ListMenu->insertAction(options_action_, history_action_);
  ListMenu->insertSeparator(options_action_);

  // What the library could not do: a line under the table, until the user closes it.
  LibraryNote = new QLabel(this);
  LibraryNote->setObjectName(QStringLiteral("LibraryNote"));
  LibraryNote->setWordWrap(true);
  LibraryNote->setTextFormat(Qt::RichText);
  LibraryNote->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8e1; color: #1f2328; border: 1px solid #c9a227; "
                     "padding: 2px 4px; }"));
  LibraryNote->hide();
  connect(LibraryNote, &QLabel::linkActivated, this, [this] {
    LibraryNote->hide();
    LayOut();
  });
  ListView1->setItemDelegate(new RowMarkDelegate(kTitleColumn, kPriceColumn, ListView1));
}

bool TForm1::TableBusy() const {
  return RunActive() || overlay_->IsShown();
}

void TForm1::ShowFilter() {
  if (FilterBox->isHidden()) {
    FilterBox->show();
    LayOut();
  }
  FilterBox->setFocus();
  FilterBox->selectAll();
}

void TForm1::ClearFilter() {
  FilterBox->clear();
  FilterBox->hide();
  LayOut();
  ListView1->setFocus();
}

void TForm1::CopyChatText() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  QGuiApplication::clipboard()->setText(
      RowsAsChatText(*model_, rows, LoadChatTemplate(*ProgramSettings())));
}

void TForm1::DeleteRows() {
  if (TableBusy()) return;
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The row after the last deleted one (in the order shown) becomes the current one.
  const QList<QModelIndex> shown = ListView1->selectionModel()->selectedRows();
  int next = 0;
  for (const QModelIndex& index : shown) next = std::max(next, index.row());
  next = next + 1 - static_cast<int>(shown.size());
  deleted_unexported_ = unexported_;
  deleted_ = model_->RemoveRows(rows);
  undo_action_->setEnabled(!deleted_.empty());
  if (sorted_->rowCount() > 0) {
    const QModelIndex current = sorted_->index(std::clamp(next, 0, sorted_->rowCount() - 1), 0);
    ListView1->selectionModel()->setCurrentIndex(
        current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void TForm1::UndoDelete() {
  if (TableBusy() || deleted_.empty()) return;
  // The rows come back as they were: exported or not.
  const bool unexported = unexported_ || deleted_unexported_;
  model_->RestoreRows(deleted_);
  unexported_ = unexported;
  QItemSelection selection;
  for (int row : deleted_.rows) {
    const QModelIndex shown = sorted_->mapFromSource(model_->index(row, 0));
    if (shown.isValid()) selection.select(shown, shown);
  }
  ListView1->selectionModel()->select(
      selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  deleted_ = {};
  undo_action_->setEnabled(false);
}

void TForm1::UpdateTableMenu() {
  const QList<int> rows = SelectedRows();
  const int current = CurrentRow();
  auto any_link = [&](Column cell) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](int row) { return LinkOf(row, cell).isValid(); });
  };
  copy_action_->setEnabled(!rows.isEmpty());
  chat_action_->setEnabled(!rows.isEmpty());
  delete_action_->setEnabled(!rows.isEmpty() && !TableBusy());
  undo_action_->setEnabled(!deleted_.empty() && !TableBusy());
  copy_click_action_->setEnabled(any_link(Column::PromotionLink));
  copy_shop_action_->setEnabled(any_link(Column::ShopLink));
  open_item_action_->setEnabled(ItemPageOf(current).isValid());
  open_click_action_->setEnabled(LinkOf(current, Column::PromotionLink).isValid());
  open_shop_action_->setEnabled(LinkOf(current, Column::ShopLink).isValid());
  new_only_action_->setEnabled(library_enabled_ || new_only_action_->isChecked());
  retry_action_->setEnabled(!RunActive() && std::any_of(rows.begin(), rows.end(), [&](int row) {
    return model_->HasFailedLookup(row);
  }));
}

void TForm1::ShowTableMenu(const QPoint& pos) {
  HidePictureTip();
  // `pos` is on the rows' area. The row under the pointer becomes the current one; a click
  // outside the selection selects that row alone, as file lists do.
  const QModelIndex index = ListView1->indexAt(pos);
  if (index.isValid()) {
    QItemSelectionModel* selection = ListView1->selectionModel();
    if (!selection->isRowSelected(index.row(), QModelIndex()))
      selection->setCurrentIndex(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
      selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  UpdateTableMenu();
  ListMenu->popup(ListView1->viewport()->mapToGlobal(pos));
}

bool TForm1::TableToolTip(const QPoint& pos, const QPoint& global) {
  const QModelIndex index = ListView1->indexAt(pos);
  if (!index.isValid()) {
    QToolTip::hideText();
    HidePictureTip();
    return true;
  }
  if (index.column() == kPictureColumn) {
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
  // A product's title tells its history in the library.
  if (index.column() == kTitleColumn && library_) {
    const QByteArray id = model_->ItemId(sorted_->mapToSource(index).row());
    if (const auto history = id.isEmpty() ? std::nullopt : library_->History(id.toStdString())) {
      const QString text = index.data().toString();
      const QRect cell = ListView1->visualRect(index);
      QString tip = HistoryText(*history);
      if (!text.trimmed().isEmpty() && ListView1->sizeHintForIndex(index).width() > cell.width())
        tip = text + QStringLiteral("\n\n") + tip;
      QToolTip::showText(global, tip, ListView1->viewport(), cell);
      return true;
    }
  }
  // A cell that a failed lookup left empty tells why.
  const QString failure = index.data(Qt::ToolTipRole).toString();
  if (!failure.isEmpty()) {
    QToolTip::showText(global, failure, ListView1->viewport(), ListView1->visualRect(index));
    return true;
  }
  // A cell cut off by its column shows its whole text.
  const QString text = index.data().toString();
  const QRect cell = ListView1->visualRect(index);
  if (!text.trimmed().isEmpty() && ListView1->sizeHintForIndex(index).width() > cell.width())
    QToolTip::showText(global, text, ListView1->viewport(), cell);
  else
    QToolTip::hideText();
  return true;
}

void TForm1::ShowPictureTip(const QString& url, const QPoint& global) {
  switch (pictures_->StateOf(url)) {
    case PictureFetcher::State::Ready:
      PictureTip->setPixmap(QPixmap::fromImage(pictures_->Picture(url)));
      break;
    case PictureFetcher::State::Failed:
      PictureTip->setText(U("图片无法显示：%1").arg(pictures_->Failure(url)));
      break;
    default:
      PictureTip->setText(U("正在载入图片…"));
      break;
  }
  PictureTip->adjustSize();
  // Below and to the right of the pointer, kept on the screen.
  QPoint at = global + QPoint(12, 16);
  if (const QScreen* screen = QGuiApplication::screenAt(global)) {
    const QRect area = screen->availableGeometry();
    at.setX(std::min(at.x(), area.right() - PictureTip->width()));
    if (at.y() + PictureTip->height() > area.bottom())
      at.setY(global.y() - PictureTip->height() - 4);
  }
  PictureTip->move(at);
  PictureTip->show();
}

void TForm1::HidePictureTip() {
  tip_index_ = QPersistentModelIndex();
  tip_url_.clear();
  if (PictureTip) PictureTip->hide();
}

void TForm1::RowsArrived() {
  UpdateProgress();
  if (!following_ || follow_scheduled_) return;
  // Once for all the rows that arrive together, after the view has laid them out.
  follow_scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    follow_scheduled_ = false;
    // Unless the user scrolled away in the meantime.
    if (following_) ListView1->scrollToBottom();
  });
}

void TForm1::PageStarted(int page, int pages) {
  progress_.PageStarted(page, pages, model_->rowCount());
  UpdateProgress();
}

void TForm1::UpdateProgress() {
  if (!overlay_->IsShown()) return;
  progress_.SetRows(model_->rowCount());
  overlay_->Update(progress_);
}

void TForm1::EndProgress() {
  progress_timer_->stop();
  overlay_->Hide();
}

}  // namespace ovrindle

namespace ovrindle {

// A run's record in the library: the recorder's own connection and what the worker's side
// leaves for the window once the run has ended.
struct TForm1::LibraryJob {
  ~LibraryJob() { Join(); }
  void Join() {
    if (finisher.joinable()) finisher.join();
  }

  std::unique_ptr<Library> writer;  // handed to the recorder on the worker's thread
  int64_t run = 0;
  int pages_before = 0;  // pages an earlier part of the run had done
  std::unique_ptr<LibraryRecorder> recorder;
  // Writes the last rows and the run's end once the run's body has returned, so that the
  // worker ends (and the window shows the run's end) as soon as it would without the
  // library. Joined by the window before it reads what follows.
  std::thread finisher;
  bool ended = false;  // the run's end is written
  RunState state = RunState::Finished;
  int pages_done = 0;
  std::string outcome;
  std::string problem;
};

Library* TForm1::OpenLibrary() {
  if (!library_enabled_) return nullptr;
  if (library_) return library_.get();
  const std::string path = DefaultLibraryPath();
  if (path.empty()) {
    TellLibraryProblem("找不到存放资料库的文件夹");
    return nullptr;
  }
  std::string problem;
  library_ = Library::Open(path, &problem);
  if (!problem.empty()) TellLibraryProblem(problem);
  return library_.get();
}

void TForm1::TellLibraryProblem(const std::string& problem) {
  const QString text = QString::fromStdString(problem).trimmed();
  // Each problem once: the runs go on without a word more.
  if (text.isEmpty() || told_problems_.contains(text)) return;
  told_problems_ << text;
  LibraryNote->setText(U("资料库：%1　<a href=\"close\">关闭</a>").arg(text.toHtmlEscaped()));
  LibraryNote->show();
  LayOut();
}

std::shared_ptr<TForm1::LibraryJob> TForm1::NewJob(int64_t run, int pages_before) {
  auto job = std::make_shared<LibraryJob>();
  job->run = run;
  job->pages_before = pages_before;
  job->pages_done = pages_before;
  // The rows are written off the window's thread, through a connection of their own.
  std::string problem;
  job->writer = Library::Open(library_->path(), &problem);
  if (!job->writer) TellLibraryProblem(problem);
  job_ = job;
  return job;
}

RunBody TForm1::Recorded(RunBody body, std::shared_ptr<LibraryJob> job) {
  return [body = std::move(body), job = std::move(job)](const SearchCriteria& criteria,
                                                        RunControl& control, RunObserver& observer,
                                                        const RunOptions& options) {
    job->recorder = std::make_unique<LibraryRecorder>(std::move(job->writer), job->run, observer,
                                                      job->pages_before);
    RunResult result = body(criteria, control, *job->recorder, options);
    std::string outcome;
    for (const std::string& line : OutcomeLines(result))
      outcome += (outcome.empty() ? "" : "\n") + line;
    job->state = result.stopped ? RunState::Stopped : RunState::Finished;
    job->pages_done = std::max(job->pages_before, result.pages_read);
    job->outcome = outcome;
    // (The job outlives the thread: whoever lets it go last joins it.)
    LibraryJob* ending = job.get();
    job->finisher = std::thread([ending] {
      const std::unique_ptr<Library> writer =
          ending->recorder->Finish(ending->state, ending->pages_done, ending->outcome);
      ending->problem = ending->recorder->problem();
      ending->ended = writer != nullptr && ending->problem.empty();
    });
    return result;
  };
}

void TForm1::FinishJob(LibraryJob& job) {
  job.Join();
  // Without a connection of its own the recorder saved nothing: the window writes the end.
  if (!job.ended && library_ && job.problem.empty() &&
      !library_->EndRun(job.run, job.state, job.pages_done, job.outcome))
    job.problem = library_->problem();
  if (!job.problem.empty()) TellLibraryProblem("未能全部保存：" + job.problem);
}

void TForm1::MarkRow(qsizetype row) {
  if (!library_ || table_run_ == 0 || row < 0 || row >= model_->rowCount()) return;
  const QByteArray id = model_->ItemId(row);
  if (id.isEmpty()) return;
  const ResultRow& cells = model_->table()[static_cast<size_t>(row)];
  model_->SetMark(row, library_->Mark(table_run_, id.toStdString(), cells.cell(Column::Price)));
}

void TForm1::ShowNewOnly(bool new_only) {
  sorted_->SetNewOnly(new_only);
  if (new_only_action_->isChecked() != new_only) new_only_action_->setChecked(new_only);
}

void TForm1::LayRows(const std::vector<SavedRow>& rows, int64_t run) {
  model_->Clear();
  table_run_ = run;
  for (const SavedRow& saved : rows) {
    model_->AppendRow(saved.row, QByteArray::fromStdString(saved.item_id),
                      QByteArray::fromStdString(saved.shop_page));
    MarkRow(model_->rowCount() - 1);
  }
  // Rows laid back count as not exported: no file of this window holds them yet.
  unexported_ = !rows.empty();
}

void TForm1::ShowCriteria(const SearchCriteria& c) {
  m_keyword->setText(QString::fromStdString(GbkToUtf8(c.Keyword)));
  const auto pick = [](QComboBox* list, int index) {
    if (index >= 0 && index < list->count()) list->setCurrentIndex(index);
  };
  pick(m_cid, c.CategoryIndex);
  m_conts->setValue(c.CommissionFrom);
  m_conte->setValue(c.CommissionTo);
  m_hs->setValue(c.PromotionFrom);
  m_he->setValue(c.PromotionTo);
  m_cs->setValue(c.PriceFrom);
  m_ce->setValue(c.PriceTo);
  pick(m_rs, c.CreditFromIndex);
  pick(m_re, c.CreditToIndex);
  pick(m_loc, c.LocationIndex);
  m_user_type->setChecked(c.MallOnly);
  m_page->setValue(c.Pages);
  if (m_shop_bo->isChecked() != c.WithSeller) {
    m_shop_bo->setChecked(c.WithSeller);
    m_shop_boClick();
  }
  m_pid->setText(QString::fromStdString(c.Pid));
}

void TForm1::OfferResume() {
  if (RunActive()) return;
  Library* library = OpenLibrary();
  if (!library) return;
  const std::optional<LibraryRun> run = library->LastInterrupted("ovrindle");
  if (!run) return;
  const QString text = U(kResumeFormat)
                           .arg(run->pages_done + 1)
                           .arg(run->criteria.Pages)
                           .arg(static_cast<qulonglong>(run->rows));
  switch (dialogs_.AskResume(this, U(kApplicationTitle), text)) {
    case ResumeChoice::Continue:
      ContinueRun(*run);
      break;
    case ResumeChoice::RestoreOnly:
      LayRows(library->Rows(run->id), run->id);
      ShowCriteria(run->criteria);
      if (!library->SetState(run->id, RunState::Resumed)) TellLibraryProblem(library->problem());
      break;
    case ResumeChoice::Ignore:
      if (!library->SetState(run->id, RunState::Ignored)) TellLibraryProblem(library->problem());
      break;
  }
}

void TForm1::ContinueRun(const LibraryRun& run) {
  if (run.pages_done >= run.criteria.Pages) {
    // Every page was done (it was stopped as it ended): nothing is left to collect.
    LayRows(library_->Rows(run.id), run.id);
    ShowCriteria(run.criteria);
    if (!library_->SetState(run.id, RunState::Resumed)) TellLibraryProblem(library_->problem());
    return;
  }
  // The rows of the pages done stay; the page it was cut short in is read again.
  if (!library_->ContinueRun(run.id, run.pages_done)) {
    TellLibraryProblem(library_->problem());
    return;
  }
  const std::vector<SavedRow> rows = library_->Rows(run.id);
  LayRows(rows, run.id);
  ShowCriteria(run.criteria);
  SaveCriteria(run.criteria);
  options_ = run.options;
  RunStart start;
  start.first_page = run.pages_done + 1;
  start.first_row = rows.size();
  for (const SavedRow& row : rows) start.seen_ids.push_back(row.item_id);
  run_pid_ = run.criteria.Pid;
  RunBody body = [this, start](const SearchCriteria& criteria, RunControl& control,
                               RunObserver& observer, const RunOptions& options) {
    return collector_.ContinueData(criteria, control, observer, options, start);
  };
  StartWorker(Recorded(std::move(body), NewJob(run.id, run.pages_done)), run.criteria);
}

bool TForm1::OpenRun(int64_t run) {
  if (RunActive() || !library_) return false;
  const std::optional<LibraryRun> found = library_->Run(run);
  if (!found || !MayDropRows()) return false;
  LayRows(library_->Rows(run), run);
  ShowCriteria(found->criteria);
  return true;
}

void TForm1::ExportRun(int64_t run) {
  if (!library_) return;
  const std::optional<LibraryRun> found = library_->Run(run);
  if (!found) return;
  ResultTable table;
  for (const SavedRow& saved : library_->Rows(run)) table[table.Append()] = saved.row;
  ExportTable(table, found->criteria.WithSeller ? SellerColumns::With : SellerColumns::Without, run,
              false);
}

void TForm1::ShowHistory() {
  Library* library = OpenLibrary();
  if (!library) {
    dialogs_.Inform(
        this, U(kApplicationTitle),
        library_enabled_ ? U("资料库无法打开。") : U("资料库已关闭，可在“采集选项”中打开。"));
    return;
  }
  HistoryDialog dialog(*library, dialogs_, this);
  dialog.SetOpenAllowed(!RunActive());
  connect(&dialog, &HistoryDialog::openRequested, this, [this, &dialog](qint64 run) {
    if (OpenRun(run)) dialog.accept();
  });
  connect(&dialog, &HistoryDialog::exportRequested, this, [this, &dialog](qint64 run) {
    ExportRun(run);
    dialog.Reload();
  });
  connect(&dialog, &HistoryDialog::runDeleted, this, [this](qint64 run) {
    if (run == table_run_) table_run_ = 0;
  });
  dialogs_.ExecDialog(dialog);
}

}  // namespace ovrindle
