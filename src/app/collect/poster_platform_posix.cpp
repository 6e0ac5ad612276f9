// Qt's offscreen platform on a POSIX system: it finds the fonts through fontconfig.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "app/collect/poster_platform.h"

namespace ovrindle {

void UseOffscreenPlatform() {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
}

}  // namespace ovrindle
