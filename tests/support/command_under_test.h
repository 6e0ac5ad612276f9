#pragma once
// The collect command a command test runs: the one built with the tests
// (OVRINDLE_COLLECT_COMMAND, defined by the test's target), or the one named by the
// environment variable of that name (the Windows build's, started through Wine, which
// OVRINDLE_COLLECT_COMMAND_WINDOWS=1 says).

#include <cstdlib>
#include <string>
#include <string_view>

namespace ovrindle::testing_support {

inline std::string CommandUnderTest() {
  const char* given = std::getenv("OVRINDLE_COLLECT_COMMAND");
  return given != nullptr && *given != '\0' ? given : OVRINDLE_COLLECT_COMMAND;
}

inline bool WindowsCommand() {
  const char* windows = std::getenv("OVRINDLE_COLLECT_COMMAND_WINDOWS");
  return windows != nullptr && std::string_view(windows) == "1";
}

}  // namespace ovrindle::testing_support
