// Qt's offscreen platform on Windows: its FreeType font list reads one folder, so it is
// pointed at the system's fonts (Microsoft YaHei, SimSun) unless the user chose another.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "app/collect/poster_platform.h"

namespace ovrindle {

void UseOffscreenPlatform() {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
    QString windows = qEnvironmentVariable("WINDIR");
    if (windows.isEmpty()) windows = QStringLiteral("C:\\Windows");
    qputenv("QT_QPA_FONTDIR", (windows + QStringLiteral("\\Fonts")).toLocal8Bit());
  }
}

}  // namespace ovrindle
