// Start-up's setup steps. The application menu, the tray and the updater plug
// in here.
#include "shell/startup_hooks.h"

#include "shell/menus.h"
#include "shell/shortcut.h"
#include "shell/tray.h"
#include "shell/updater/start.h"

namespace shell {

void install_app_menu(GtkApplication* app) { build_menu(app); }

// The tray exists before the page can call any command; a tray that cannot
// be built stops the program.
void on_start(GtkApplication* app) {
    attach_menu_buttons(app);
    init_shortcuts();
    for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next)
        watch_mark_keys(GTK_WINDOW(l->data));
    keep_tray(build_tray());
    updater::start(app);
}

}  // namespace shell
