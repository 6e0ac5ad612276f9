#pragma once
// Texts that go through the clipboard: selected table rows as tab-separated text or as
// chat-ready text from a template, and the PID found in pasted text.

#include <QList>
#include <QString>

class QAbstractItemModel;

namespace ovrindle {

class ResultTableModel;

// The given rows and columns of `model` as tab-separated text: the columns' captions on
// the first line, then one line per row, each line ending in a line feed. Tabs and line
// breaks inside a cell become spaces, so every line keeps its columns.
QString RowsAsTsv(const QAbstractItemModel& model, const QList<int>& rows,
                  const QList<int>& columns);

// The PID in pasted text: the text itself when it is nothing but decimal digits (around
// blanks), the digits after mm_ in the affiliate back end's form mm_DIGITS_DIGITS_DIGITS
// (alone or inside a link), or the digits of a pid= or p= parameter of a link. Empty when
// the text carries no PID, or a run of more digits than a PID has.
QString PidFromText(const QString& text);

// The chat template a new user starts with: the title, a price line and the promotion link.
QString DefaultChatTemplate();
// The template for what got cheaper: the price before, now, how much less, the lowest.
QString DropChatTemplate();

// The given rows of `model` as text for a chat, by the posts' one renderer (export/post.h):
// each row through `chat_template`, where a column's caption in braces ({标题}, {价格},
// {推广链接}, ...) stands for that row's cell and {原价}, {降价}, {最低价} for what the library
// knows of its price (on one line, trimmed of blanks; an unknown name stays as written), the
// products apart by a blank line, the text ending in a line feed. Rows without a promotion
// link are left out and counted.
struct ChatText {
  QString text;
  qsizetype written = 0;
  qsizetype without_link = 0;
};
ChatText RowsAsChatText(const ResultTableModel& model, const QList<int>& rows,
                        const QString& chat_template);

}  // namespace ovrindle
