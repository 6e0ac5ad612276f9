// File names between the window and the core on Linux: the system's own encoding.

#include <QFile>

#include "ui/file_names.h"

namespace ovrindle {

std::string SystemFileName(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

QString SystemFileMessage(const std::string& message) {
  return QString::fromLocal8Bit(message);
}

}  // namespace ovrindle
