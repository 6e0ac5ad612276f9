// File names between the window and the core on Windows: UTF-8, UTF-16 for the system.

#include "ui/file_names.h"

namespace ovrindle {

std::string SystemFileName(const QString& name) {
  return name.toUtf8().toStdString();
}

QString SystemFileMessage(const std::string& message) {
  return QString::fromStdString(message);
}

}  // namespace ovrindle
