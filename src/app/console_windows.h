#pragma once
// What ovrindle-collect needs from a Windows console that POSIX gives it otherwise.

#include <atomic>

namespace ovrindle {

class RunControl;

// Replaces argv with the command line in UTF-8 (Windows hands main() the ANSI code page),
// puts standard output into binary mode so exports keep their bytes, and has the console
// show the UTF-8 messages.
void UseUtf8Console(int& argc, char**& argv);

// The first Ctrl-C (or Ctrl-Break, or the console closing) stops the run after the current
// row, as the window's Stop does; the second aborts the request in flight. Once `exporting`
// is set, any of them ends the program at once, as it would without this handling.
void StopOnConsoleInterrupt(RunControl& control, const std::atomic<bool>& exporting);

}  // namespace ovrindle
