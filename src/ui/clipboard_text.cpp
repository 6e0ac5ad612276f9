// The table's rows as clipboard text: tab-separated cells and chat text.

#include "ui/clipboard_text.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QRegularExpression>

namespace ovrindle {
namespace {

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
  static const QRegularExpression back_end(
      QStringLiteral("(?<![A-Za-z0-9])mm_([0-9]+)_[0-9]+_[0-9]+"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression parameter(QStringLiteral("[?&](?:pid|p)=([0-9]+)(?:[&#]|$)"),
                                            QRegularExpression::CaseInsensitiveOption);
  constexpr qsizetype kMaxDigits = 12;  // the longest PID a promotion link carries
  const auto pid = [](const QString& found) {
    return found.size() <= kMaxDigits ? found : QString();
  };
  const QString trimmed = text.trimmed();
  if (digits.match(trimmed).hasMatch()) return pid(trimmed);
  if (const auto match = back_end.match(trimmed); match.hasMatch()) return pid(match.captured(1));
  if (const auto match = parameter.match(trimmed); match.hasMatch()) return pid(match.captured(1));
  return {};
}

QString DefaultChatTemplate() {
  return QString::fromUtf8("{标题}\n【价格】{价格} 元\n【抢购链接】{推广链接}");
}

QString RowsAsChatText(const QAbstractItemModel& model, const QList<int>& rows,
                       const QString& chat_template) {
  static const QRegularExpression field(QStringLiteral("\\{([^{}\\n]+)\\}"));
  QHash<QString, int> columns;
  for (int column = 0; column < model.columnCount(); ++column)
    columns.insert(model.headerData(column, Qt::Horizontal).toString(), column);
  QStringList products;
  for (int row : rows) {
    QString product;
    qsizetype at = 0;
    for (auto it = field.globalMatch(chat_template); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      product += chat_template.mid(at, match.capturedStart() - at);
      const auto column = columns.constFind(match.captured(1).trimmed());
      product += column == columns.constEnd()
                     ? match.captured()
                     : OneLine(model.index(row, *column).data().toString()).trimmed();
      at = match.capturedEnd();
    }
    product += chat_template.mid(at);
    // Line ends as typed on any system; no blank lines at the product's ends.
    product.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (product.endsWith(u'\n')) product.chop(1);
    while (product.startsWith(u'\n')) product.remove(0, 1);
    products << product;
  }
  if (products.isEmpty()) return {};
  return products.join(QStringLiteral("\n\n")) + u'\n';
}

}  // namespace ovrindle
