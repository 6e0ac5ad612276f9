// ovrindle: the window program.

#include <QApplication>

#include "ui/dialogs.h"
#include "ui/program.h"

// Passes the window program's result straight back as the process exit status.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ovrindle::ModalDialogs dialogs;
  return ovrindle::RunWindowProgram(app, dialogs);
}
