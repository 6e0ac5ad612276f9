// ovrindle: the window program. Reads the settings, refuses bad ones with a message that
// names the setting, and runs the main window until it is closed.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>

#include "text/settings.h"
#include "ui/Unit1/form1.h"
#include "ui/dialogs.h"
#include "ui/skin.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ovrindle::SetUpApplication(app);

  const ovrindle::Settings settings = ovrindle::SettingsFromEnvironment();
  if (const auto error = ovrindle::CheckSettings(settings)) {
    const std::string message = *error +
                                "\n(The settings come from the environment variables "
                                "OVRINDLE_AFFILIATE_HOST, OVRINDLE_ITEM_HOST, "
                                "OVRINDLE_CLICK_HOST and OVRINDLE_AUCTION_CODE_TOKEN.)";
    std::fprintf(stderr, "ovrindle: %s\n", message.c_str());
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ovrindle::kApplicationTitle),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
    return 2;
  }

  ovrindle::ModalDialogs dialogs;
  ovrindle::TForm1 form(settings, dialogs);
  form.show();
  return QApplication::exec();
}
