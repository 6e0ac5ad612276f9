// The table's rows as clipboard text: tab-separated cells and chat text.

#include "ui/clipboard_text.h"

#include <QAbstractItemModel>
#include <QRegularExpression>

#include "export/post.h"
#include "ui/result_model.h"

namespace ovrindle {
namespace {

// Changes its own copy, one character for one space, so a CR LF pair inside a cell becomes two
// spaces.
QString OneLine(QString text) {
  for (QChar& c : text)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return text;
}

}  // namespace

QString RowsAsTsv(const QAbstractItemModel& model, const QList<int>& rows,
                  const QList<int>& columns) {
  QString out;
  QStringList line;
  for (int column : columns) line << OneLine(model.headerData(column, Qt::Horizontal).toString());
  out += line.join(u'\t') + u'\n';
  for (int row : rows) {
    line.clear();
    for (int column : columns) line << OneLine(model.index(row, column).data().toString());
    out += line.join(u'\t') + u'\n';
  }
  return out;
}

QString PidFromText(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  // The lookbehind refuses mm_ in the middle of a word: comm_12_3_4 gives nothing, while mm_12_3_4
  // gives 12.
  static const QRegularExpression back_end(
      QStringLiteral("(?<![A-Za-z0-9])mm_([0-9]+)_[0-9]+_[0-9]+"),
      QRegularExpression::CaseInsensitiveOption);
  // The digits must run up to &, # or the end of the text: ?pid=12&x=1 gives 12, ?pid=12ab gives
  // nothing.
  static const QRegularExpression parameter(QStringLiteral("[?&](?:pid|p)=([0-9]+)(?:[&#]|$)"),
                                            QRegularExpression::CaseInsensitiveOption);
  constexpr qsizetype kMaxDigits = 12;  // the longest PID a promotion link carries
  // A longer run counts as no PID and is not cut short, since its first twelve digits would be a
  // different number.
  const auto pid = [](const QString& found) {
    return found.size() <= kMaxDigits ? found : QString();
  };
  const QString trimmed = text.trimmed();
  // The first form that matches decides: thirteen bare digits return empty here without trying the
  // patterns below, and a link carrying both mm_ and pid= gives the mm_ digits.
  if (digits.match(trimmed).hasMatch()) return pid(trimmed);
  if (const auto match = back_end.match(trimmed); match.hasMatch()) return pid(match.captured(1));
  if (const auto match = parameter.match(trimmed); match.hasMatch()) return pid(match.captured(1));
  return {};
}

QString DefaultChatTemplate() {
  return QString::fromStdString(DefaultPostTemplate());
}

QString DropChatTemplate() {
  return QString::fromStdString(DropPostTemplate());
}

ChatText RowsAsChatText(const ResultTableModel& model, const QList<int>& rows,
                        const QString& chat_template) {
  std::vector<PostItem> items;
  for (int row : rows) {
    // An index outside the table is skipped before the rows are read, and counts in neither
    // written nor without_link.
    if (row < 0 || row >= model.rowCount()) continue;
    const TableRow& kept = model.rows()[static_cast<size_t>(row)];
    items.push_back({kept.values, kept.mark.previous_price, kept.mark.lowest_price});
  }
  const Posts posts = RenderPosts(chat_template.toStdString(), items);
  return {QString::fromStdString(posts.text), static_cast<qsizetype>(posts.written),
          static_cast<qsizetype>(posts.without_link)};
}

}  // namespace ovrindle
