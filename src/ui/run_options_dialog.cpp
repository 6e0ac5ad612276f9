// 采集选项: the run's options and the chat template.

#include "ui/run_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "collect/http_engine.h"
#include "text/identity.h"
#include "ui/clipboard_text.h"
#include "ui/skin.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// Keeps a run's options, the library switch, the chat template and the poster layout in QSettings,
// and shows them for editing in a dialog. The two halves share the limits and the poster size
// table, but the dialog itself never touches a store: loading before it opens and saving after it
// is accepted are left to its caller. Loading checks what it reads and falls back to defaults or
// limits, while saving writes values as given. Each save ends in a sync, so that the values are
// written out at once instead of when the event loop next comes round.
constexpr int kParallelMin = 1;
// These limits serve both LoadRunOptions and the dialog's spin boxes, so a loaded count fits its
// control. A spin box with a narrower range would silently change the value it is given.
constexpr int kParallelMax = kMostParallel;
constexpr int kRetriesMax = kMostRetries;
constexpr double kRateMax = 100;

// The keys name values already saved on users' machines. Renaming one makes its old value
// unreachable, and the setting falls back to its default.
const QString kParallelKey = QStringLiteral("run/parallel");
const QString kReuseShopsKey = QStringLiteral("run/reuseShops");
const QString kRetriesKey = QStringLiteral("run/retries");
const QString kRateKey = QStringLiteral("run/rate");
const QString kDedupeKey = QStringLiteral("run/dedupe");
const QString kLibraryKey = QStringLiteral("run/library");
const QString kChatTemplateKey = QStringLiteral("copy/chatTemplate");
const QString kPosterSizeKey = QStringLiteral("poster/size");
const QString kPosterShopKey = QStringLiteral("poster/showShop");
// The posters' sizes offered, in the order the choice lists them; the first is the default.
struct PosterSize {
  int width, height;
};
// The settings keep a position in this table, not the dimensions, so new sizes belong at the end:
// reordering would change what a saved 1 means. Layouts are matched by width alone, so the widths
// must differ.
constexpr PosterSize kPosterSizes[] = {{750, 1000}, {1080, 1440}};
// A template longer than this is not one a person typed.
constexpr qsizetype kChatTemplateMax = 4000;

int ReadInt(const QSettings& settings, const QString& key, int fallback, int low, int high) {
  bool ok = false;
  // A missing key gives an invalid QVariant, for which toInt clears ok just as it does for text
  // that is no number. With limits 0 and 1, a stored 7 gives 1, and "abc" gives the fallback.
  const int value = settings.value(key).toInt(&ok);
  return ok ? std::clamp(value, low, high) : fallback;
}

bool ReadBool(const QSettings& settings, const QString& key, bool fallback) {
  // The value is compared as text so that a hand-edited " TRUE " counts as true. QVariant's own
  // toBool would take any other non-empty word, such as "maybe", for true; here it gives the
  // fallback.
  const QString text = settings.value(key).toString().trimmed().toLower();
  if (text == u"true" || text == u"1") return true;
  if (text == u"false" || text == u"0") return false;
  return fallback;
}

}  // namespace

RunOptions LoadRunOptions(const QSettings& settings) {
  const RunOptions defaults;
  RunOptions options;
  options.parallel = ReadInt(settings, kParallelKey, defaults.parallel, kParallelMin, kParallelMax);
  options.reuse_shops = ReadBool(settings, kReuseShopsKey, defaults.reuse_shops);
  options.retries = ReadInt(settings, kRetriesKey, defaults.retries, 0, kRetriesMax);
  bool ok = false;
  const double rate = settings.value(kRateKey).toDouble(&ok);
  // Text such as "nan" or "inf" can convert with ok set, and std::clamp passes a NaN through, so
  // finiteness is tested first. A stored 250 becomes 100, and -5 becomes 0, which means no cap.
  options.rate = ok && std::isfinite(rate) ? std::clamp(rate, 0.0, kRateMax) : defaults.rate;
  // A cap slower than one request a day is taken as one a day, not as none.
  if (options.rate > 0 && options.rate < kSlowestRate) options.rate = kSlowestRate;
  options.dedupe = ReadBool(settings, kDedupeKey, defaults.dedupe);
  return options;
}

void SaveRunOptions(QSettings& settings, const RunOptions& options) {
  settings.setValue(kParallelKey, options.parallel);
  settings.setValue(kReuseShopsKey, options.reuse_shops);
  settings.setValue(kRetriesKey, options.retries);
  settings.setValue(kRateKey, options.rate);
  settings.setValue(kDedupeKey, options.dedupe);
  settings.sync();
}

bool LoadLibraryEnabled(const QSettings& settings) {
  return ReadBool(settings, kLibraryKey, true);
}

void SaveLibraryEnabled(QSettings& settings, bool enabled) {
  settings.setValue(kLibraryKey, enabled);
  settings.sync();
}

QString LoadChatTemplate(const QSettings& settings) {
  const QVariant value = settings.value(kChatTemplateKey);
  const QString text = value.toString();
  // The type is checked as well as the text, because an INI value with unquoted commas is read
  // back as a string list. A missing key also fails the type check. Text that passes is returned
  // untrimmed, with its own line breaks and spaces.
  if (value.typeId() != QMetaType::QString || text.trimmed().isEmpty() ||
      text.size() > kChatTemplateMax)
    return DefaultChatTemplate();
  return text;
}

void SaveChatTemplate(QSettings& settings, const QString& chat_template) {
  settings.setValue(kChatTemplateKey, chat_template);
  settings.sync();
}

PosterLayout LoadPosterLayout(const QSettings& settings) {
  PosterLayout layout;
  // The upper limit is the table's last position, so a number saved with a longer table still
  // indexes within this one.
  const int size = ReadInt(settings, kPosterSizeKey, 0, 0, int(std::size(kPosterSizes)) - 1);
  layout.width = kPosterSizes[size].width;
  layout.height = kPosterSizes[size].height;
  layout.show_shop = ReadBool(settings, kPosterShopKey, true);
  return layout;
}

void SavePosterLayout(QSettings& settings, const PosterLayout& layout) {
  // A width found nowhere in the table is saved as position 0, the default size. A layout 1080
  // wide is saved as 1.
  int size = 0;
  for (size_t i = 0; i < std::size(kPosterSizes); ++i)
    if (kPosterSizes[i].width == layout.width) size = int(i);
  settings.setValue(kPosterSizeKey, size);
  settings.setValue(kPosterShopKey, layout.show_shop);
  settings.sync();
}

std::unique_ptr<QSettings> ProgramSettings() {
  // The name serves as both organization and application, here and in the final return. The two
  // must agree, or the check below would look at a file other than the one opened.
  const QString name = QString::fromUtf8(kApplicationTitle);
  // The store is read as soon as it is opened: a FIFO or a device in the settings file's
  // place would hold the window (or feed it without end). Where the file would be is found
  // from a store of another name beside it, which has no file.
  const QSettings beside(QSettings::NativeFormat, QSettings::UserScope, name,
                         name + QStringLiteral("-probe"));
  const QFileInfo file(QFileInfo(beside.fileName()).dir().filePath(name + QStringLiteral(".conf")));
  // A file that does not exist yet passes, since a first start has none and QSettings creates it
  // when it first writes.
  if (file.exists() && !file.isFile()) {
    std::fprintf(stderr, "ovrindle: %s is not a regular file; the settings are not kept\n",
                 qPrintable(file.filePath()));
    // A store that reads nothing and whose writes go nowhere.
    static const QSettings::Format kNowhere = QSettings::registerFormat(
        QStringLiteral("nowhere"), [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice&, const QSettings::SettingsMap&) { return true; });
    // /dev/null is not a directory, so no file can exist at this path for the store to open.
    // Callers still get a usable QSettings, and every Load function then returns its defaults.
    return std::make_unique<QSettings>(QStringLiteral("/dev/null/ovrindle.nowhere"), kNowhere);
  }
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

RunOptionsDialog::RunOptionsDialog(const RunOptions& options, QWidget* parent)
    : QDialog(parent),
      parallel_(new QSpinBox(this)),
      reuse_shops_(new QCheckBox(U("同一店铺的卖家信息只读一次"), this)),
      retries_(new QSpinBox(this)),
      rate_(new QDoubleSpinBox(this)),
      dedupe_(new QCheckBox(U("跳过本次已采集过的商品"), this)),
      library_(new QCheckBox(U("保存到资料库"), this)),
      chat_template_(new QPlainTextEdit(this)),
      poster_size_(new QComboBox(this)),
      poster_shop_(new QCheckBox(U("显示店铺"), this)) {
  setObjectName(QStringLiteral("RunOptionsDialog"));
  setWindowTitle(U("采集选项"));
  parallel_->setObjectName(QStringLiteral("parallel"));
  // The ranges must be set before SetOptions runs at the end of the constructor, because a spin
  // box forces a value into the range it has at that moment.
  parallel_->setRange(kParallelMin, kParallelMax);
  parallel_->setSuffix(U(" 个"));
  reuse_shops_->setObjectName(QStringLiteral("reuseShops"));
  retries_->setObjectName(QStringLiteral("retries"));
  retries_->setRange(0, kRetriesMax);
  retries_->setSuffix(U(" 次"));
  retries_->setToolTip(
      U("连接失败、超时、应答中断或 5xx 时再试；同一类请求连续 3 个重试后仍失败，"
        "之后只试一次，直到有一个成功"));
  parallel_->setToolTip(
      U("同时进行的请求数；下一页的商品在本页最后几行完成前就开始查询，"
        "行的顺序不变"));
  rate_->setObjectName(QStringLiteral("rate"));
  rate_->setRange(0, kRateMax);
  rate_->setDecimals(1);
  rate_->setSuffix(U(" 次/秒"));
  // Qt shows this text in place of the number when the box is at its minimum, here 0, the rate
  // that stands for no cap.
  rate_->setSpecialValueText(U("不限"));
  dedupe_->setObjectName(QStringLiteral("dedupe"));
  library_->setObjectName(QStringLiteral("library"));
  // The constructor takes no value for the library, so the box starts at the same default as
  // LoadLibraryEnabled; a saved choice has to come through SetLibraryEnabled.
  library_->setChecked(true);
  library_->setToolTip(
      U("每次采集的数据边采集边保存，程序意外退出后可以继续；"
        "标出新商品和价格变化，右键菜单“历史记录”（Ctrl+H）查看以往的采集"));
  chat_template_->setObjectName(QStringLiteral("chatTemplate"));
  // Tab moves on to the next control, as in the other fields, instead of being typed into the
  // template.
  chat_template_->setTabChangesFocus(true);
  // Room for five lines of text plus 12 pixels: with a line spacing of 20 the box is 112 high.
  // Longer templates scroll.
  chat_template_->setFixedHeight(chat_template_->fontMetrics().lineSpacing() * 5 + 12);
  auto* fields =
      new QLabel(U("可用字段：{标题} {价格} {推广链接} {图片} {卖家} {信用} {所在地} {店铺链接} "
                   "{序号} {原价} {降价} {最低价}；商品之间空一行"),
                 this);
  fields->setObjectName(QStringLiteral("chatTemplateFields"));
  fields->setWordWrap(true);
  // The two templates the program offers: the default one, and one for what got cheaper.
  auto* default_template = new QPushButton(U("默认模板"), this);
  default_template->setObjectName(QStringLiteral("defaultTemplate"));
  connect(default_template, &QPushButton::clicked, this,
          [this] { SetChatTemplate(DefaultChatTemplate()); });
  auto* drop_template = new QPushButton(U("降价模板"), this);
  drop_template->setObjectName(QStringLiteral("dropTemplate"));
  connect(drop_template, &QPushButton::clicked, this,
          [this] { SetChatTemplate(DropChatTemplate()); });
  auto* templates = new QHBoxLayout;
  templates->addWidget(default_template);
  templates->addWidget(drop_template);
  templates->addStretch();
  // 海报: the size of the posters 生成海报 and 复制海报 draw, and whether the shop shows.
  poster_size_->setObjectName(QStringLiteral("posterSize"));
  // Items are added in table order, so the choice's current index is also the position in
  // kPosterSizes. PosterLayout and SetPosterLayout depend on this.
  for (const PosterSize& size : kPosterSizes)
    poster_size_->addItem(QStringLiteral("%1×%2").arg(size.width).arg(size.height));
  poster_shop_->setObjectName(QStringLiteral("posterShowShop"));
  poster_shop_->setToolTip(U("采集了卖家信息时，在海报的价格下显示卖家"));
  auto* poster = new QHBoxLayout;
  poster->addWidget(poster_size_);
  poster->addWidget(poster_shop_);
  poster->addStretch();

  auto* form = new QFormLayout;
  form->addRow(U("同时查询的商品"), parallel_);
  form->addRow(QString(), reuse_shops_);
  form->addRow(U("失败后重试"), retries_);
  form->addRow(U("每秒最多请求"), rate_);
  form->addRow(QString(), dedupe_);
  form->addRow(QString(), library_);
  form->addRow(U("推广文案模板"), chat_template_);
  form->addRow(QString(), fields);
  form->addRow(QString(), templates);
  form->addRow(U("海报"), poster);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This button has the reset role, which triggers neither accepted nor rejected, so it needs its
  // own connection. It changes only the controls and leaves the dialog open, so Cancel can still
  // discard the reset.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
    SetOptions(RunOptions{});
    SetChatTemplate(DefaultChatTemplate());
    SetLibraryEnabled(true);
    SetPosterLayout({});
  });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  SetOptions(options);
  // The saved template and poster layout are not constructor arguments either. These defaults
  // stand until the caller uses the setters.
  SetChatTemplate(DefaultChatTemplate());
  SetPosterLayout({});
}

RunOptions RunOptionsDialog::Options() const {
  RunOptions options;
  options.parallel = parallel_->value();
  options.reuse_shops = reuse_shops_->isChecked();
  options.retries = retries_->value();
  options.rate = rate_->value();
  options.dedupe = dedupe_->isChecked();
  return options;
}

void RunOptionsDialog::SetOptions(const RunOptions& options) {
  parallel_->setValue(options.parallel);
  reuse_shops_->setChecked(options.reuse_shops);
  retries_->setValue(options.retries);
  rate_->setValue(options.rate);
  dedupe_->setChecked(options.dedupe);
}

bool RunOptionsDialog::LibraryEnabled() const {
  return library_->isChecked();
}

void RunOptionsDialog::SetLibraryEnabled(bool enabled) {
  library_->setChecked(enabled);
}

QString RunOptionsDialog::ChatTemplate() const {
  const QString text = chat_template_->toPlainText();
  // An editor left blank stands for the default template, the same rule LoadChatTemplate applies,
  // so callers get no blank template from here.
  return text.trimmed().isEmpty() ? DefaultChatTemplate() : text;
}

void RunOptionsDialog::SetChatTemplate(const QString& chat_template) {
  // setPlainText replaces the whole text and clears the undo history, so what was typed before
  // cannot be brought back with undo.
  chat_template_->setPlainText(chat_template);
}

}  // namespace ovrindle

namespace ovrindle {

PosterLayout RunOptionsDialog::PosterLayout() const {
  // Inside the class the plain name PosterLayout finds this method, so the type must be written
  // with its namespace.
  ovrindle::PosterLayout layout;
  // currentIndex is -1 when nothing is selected; raising it to 0 keeps the table access in range.
  const int size = std::max(0, poster_size_->currentIndex());
  layout.width = kPosterSizes[size].width;
  layout.height = kPosterSizes[size].height;
  layout.show_shop = poster_shop_->isChecked();
  return layout;
}

void RunOptionsDialog::SetPosterLayout(const ovrindle::PosterLayout& layout) {
  // As in SavePosterLayout, an unlisted width selects the first size.
  int size = 0;
  for (size_t i = 0; i < std::size(kPosterSizes); ++i)
    if (kPosterSizes[i].width == layout.width) size = int(i);
  poster_size_->setCurrentIndex(size);
  poster_shop_->setChecked(layout.show_shop);
}

}  // namespace ovrindle
