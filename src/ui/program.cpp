// The window program's start: settings read and checked, then the main window run.

#include "ui/program.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "text/identity.h"
#include "text/settings.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/skin.h"

namespace ovrindle {

int RunWindowProgram(QApplication& app, Dialogs& dialogs) {
  SetUpApplication(app);

  const Settings settings = SettingsFromEnvironment();
  if (const auto error = CheckSettings(settings)) {
    const std::string message = *error + "\n(The settings come from the environment variables " +
                                kAffiliateHostVariable + ", " + kItemHostVariable + ", " +
                                kClickHostVariable + " and " + kAuctionCodeTokenVariable + ".)";
    std::fprintf(stderr, "ovrindle: %s\n", message.c_str());
    dialogs.ShowError(nullptr, QString::fromUtf8(kApplicationTitle),
                      QString::fromStdString(message));
    return 2;
  }

  MainWindow form(settings, dialogs);
  form.show();
  // Once the window is up: the last run, if it was cut short, may be taken up.
  QTimer::singleShot(0, &form, &MainWindow::OfferResume);
  return QApplication::exec();
}

}  // namespace ovrindle
