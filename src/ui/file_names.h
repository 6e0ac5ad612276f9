#pragma once
// File names between the window and the core, which spells them as the system does: in
// the system's own encoding on Linux, in UTF-8 on Windows (turned into UTF-16 there). The
// core's messages about a file name it so, and come back the same way. One file per
// system, chosen in CMake: file_names_posix.cpp, file_names_windows.cpp.

#include <QString>
#include <string>

namespace ovrindle {

// The name as the core's file functions take it.
std::string SystemFileName(const QString& name);

// A message of the core's file functions (a failure's reason, which names the file), for
// the window.
QString SystemFileMessage(const std::string& message);

}  // namespace ovrindle
