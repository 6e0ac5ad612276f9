#include "ui/clipboard_text.h"

#include <QAbstractItemModel>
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
  const QString trimmed = text.trimmed();
  if (digits.match(trimmed).hasMatch()) return trimmed;
  if (const auto match = back_end.match(trimmed); match.hasMatch()) return match.captured(1);
  if (const auto match = parameter.match(trimmed); match.hasMatch()) return match.captured(1);
  return {};
}

}  // namespace ovrindle
