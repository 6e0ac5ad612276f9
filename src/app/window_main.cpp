// ovrindle: the window program.

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/program_end.h"
#include "text/identity.h"
#include "ui/dialogs.h"
#include "ui/program.h"

// Scans the arguments first and returns at once on a version or help request; otherwise it runs
// the window and hands its status to EndProgram.
int main(int argc, char* argv[]) {
  // Answered before the application exists: it needs a display, these do not.
  for (int i = 1; i < argc; ++i) {
    // The first match wins: `--help --version` prints only the help text.
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ovrindle %s\n", ovrindle::kApplicationVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "Usage: ovrindle [Qt options]\n"
          "\n"
          "Opens the Ovrindle window, which collects products from the Taobao affiliate\n"
          "platform's list pages and exports them. The settings come from the environment\n"
          "variables OVRINDLE_AFFILIATE_HOST, OVRINDLE_ITEM_HOST, OVRINDLE_CLICK_HOST and\n"
          "OVRINDLE_AUCTION_CODE_TOKEN; ovrindle-collect runs the same collection from a\n"
          "terminal.\n"
          "\n"
          "  --help       this text\n"
          "  --version    the program's name and version\n");
      return 0;
    }
  }
  int status = 0;
  {
    // The inner block destroys dialogs and then app before EndProgram, which never returns: in the
    // outer scope their destructors would not run. Only status outlives it.
    QApplication app(argc, argv);
    ovrindle::ModalDialogs dialogs;
    status = ovrindle::RunWindowProgram(app, dialogs);
  }
  ovrindle::EndProgram(status);
}
