// Start-up's setup steps. The application menu, the tray and the updater plug
// in here.
#include "shell/startup_hooks.h"

#include "shell/updater/start.h"

namespace shell {

void install_app_menu(GtkApplication*) {}

void on_start(GtkApplication* app) { updater::start(app); }

}  // namespace shell
