// The application menu (a menu button in each window's header bar), the one
// handler of every menu click, and the account pop-up.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace shell {

// Registers the menu's actions and accelerators on the application and keeps
// the menu for the windows' header bars; throws on failure.
void build_menu(GtkApplication* app);

// Puts the menu button into the header bar of every window of `app`.
void attach_menu_buttons(GtkApplication* app);

// Acts on a clicked item's id (tray, application menu, account menus).
void on_menu(GtkApplication* app, const std::string& id);

}  // namespace shell
