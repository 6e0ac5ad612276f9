#pragma once
// The window program's start: the settings are read and checked (a bad one is refused
// with a message naming it, on stderr and in a box), then the main window runs until it
// is closed.

class QApplication;

namespace ovrindle {

class Dialogs;

// Returns the program's exit code: 2 for bad settings, otherwise the event loop's.
int RunWindowProgram(QApplication& app, Dialogs& dialogs);

}  // namespace ovrindle
