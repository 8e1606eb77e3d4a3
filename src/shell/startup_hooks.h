// The points where the application menu, the tray and the updater join
// start-up. Each throws (any std::exception) to stop start-up.
#pragma once

#include <gtk/gtk.h>

namespace shell {

// While the application is built, before any window exists: builds and
// installs the application menu and its accelerators. A throw ends start-up
// with "error while building PelliMoor: …" (exit code 101).
void install_app_menu(GtkApplication* app);

// The setup step: once, on the main thread, right after the configured
// windows exist and before the page can call any command. Builds the tray
// and starts the updater. A throw stops the program.
void on_start(GtkApplication* app);

}  // namespace shell
