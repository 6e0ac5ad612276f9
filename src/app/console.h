#pragma once
// What ovrindle-collect needs from the system's console: the command line in UTF-8, and
// the interrupt keys that stop a run. One file per system, chosen in CMake:
// console_posix.cpp, console_windows.cpp.

#include <atomic>

namespace ovrindle {

class RunControl;

// Makes argv the command line in UTF-8. On Windows, which hands main() the ANSI code page,
// it replaces argv, puts standard output into binary mode so exports keep their bytes, and
// has the console show the UTF-8 messages. A POSIX system gives them as they are: nothing
// changes there.
void UseUtf8Console(int& argc, char**& argv);

// The first interrupt stops the run after the rows in progress, as the window's Stop does;
// the second aborts every request in flight. Once `exporting` is set, any of them ends the
// program at once, as it would without this handling. The interrupts are SIGINT and
// SIGTERM on a POSIX system (blocked in the calling thread and in the threads it starts
// later, and waited for by a thread of their own: call it before starting any other), and
// Ctrl-C, Ctrl-Break and the console closing on Windows. `control` and `exporting` must
// outlive the program's work.
void StopOnInterrupt(RunControl& control, const std::atomic<bool>& exporting);

}  // namespace ovrindle
