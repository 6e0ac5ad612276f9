#pragma once
// The poster's title lines: a title wrapped to a width, at most so many lines, the last
// one ending in "…" when the title goes on. Apart from the drawing so that its rule (no
// line ends inside a character) can be checked on its own.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ovrindle {

// The lines of `title` in `font` within `width` pixels: broken where Unicode allows a line
// break (anywhere between two characters when a word is wider than the line), never
// inside a character (a surrogate pair, a character with its combining marks). When the
// title needs more than `max_lines`, the last line is cut at a character and ends in "…".
// Blanks at the lines' ends are dropped; an empty or blank title gives no line.
QStringList TitleLines(const QString& title, const QFont& font, int width, int max_lines);

}  // namespace ovrindle
