#include "ui/file_names.h"

namespace ovrindle {

std::string SystemFileName(const QString& name) {
  return name.toUtf8().toStdString();
}

QString SystemFileMessage(const std::string& message) {
  return QString::fromStdString(message);
}

}  // namespace ovrindle
