// Draws a menu model onto a real GTK menu. Every click on an item with an id
// goes to the one menu handler that start-up installs.
#pragma once

#include "shell/menu_model.h"

#include <gtk/gtk.h>

#include <string>

namespace shell {

// Receives the id of every clicked item of every menu drawn here.
using MenuHandler = void (*)(const std::string& id);
void set_menu_handler(MenuHandler handler);

// A new menu (floating reference) for `model`. A status entry is drawn as
// `status_item`, which is moved out of whatever menu held it before.
GtkWidget* draw_menu(const MenuModel& model, GtkWidget* status_item = nullptr);

}  // namespace shell
