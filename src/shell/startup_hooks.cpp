// Start-up's setup steps. The application menu, the tray and the updater plug
// in here.
#include "shell/startup_hooks.h"

#include "core/config.h"
#include "shell/app.h"
#include "shell/first_paint_probe.h"
#include "shell/menus.h"
#include "shell/shortcut.h"
#include "shell/tray.h"
#include "shell/updater/start.h"

#include <cstdio>
#include <exception>
#include <string>

namespace shell {

void install_app_menu(GtkApplication* app) { build_menu(app); }

// The tray exists before the page can call any command; a tray that cannot
// be built stops the program. The mark keys are known before the page asks
// what the window can do; the updater (its thread, TLS set-up and first
// check) waits for the page's first frame, which it would otherwise slow down.
void on_start(GtkApplication* app) {
    attach_menu_buttons(app);
    init_shortcuts();
    for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next)
        watch_mark_keys(GTK_WINDOW(l->data));
    keep_tray(build_tray());
    after_first_paint([app] {
        try {
            updater::start(app);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error while running setup of %s: %s\n",
                         std::string(pm::config::PRODUCT_NAME).c_str(), e.what());
            exit_app(101);
        }
    });
}

}  // namespace shell
