// The poster's title wrapped into lines by Qt's own text layout, the last one elided.

#include "poster/poster_text.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

namespace ovrindle {

QStringList TitleLines(const QString& title, const QFont& font, int width, int max_lines) {
  QStringList lines;
  const QString text = title.simplified();
  if (text.isEmpty() || width <= 0 || max_lines <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  // Words where the text has them; a word (or a run of CJK) too long for a line is broken
  // between two characters: the layout breaks only on grapheme boundaries.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() + 1 == max_lines) {
      // The last line holds what is left, elided at a character when it does not fit.
      const QString rest = text.mid(line.textStart()).trimmed();
      lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

}  // namespace ovrindle
