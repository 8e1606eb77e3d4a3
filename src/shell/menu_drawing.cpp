/*
 * Builds GTK menus from a MenuModel and reports activated entries by their id to one handler
 * shared by all menus. draw_menu and draw_entry call each other, so submenus nest as deep as the
 * model does. The status item is the exception to fresh widgets: the caller supplies it, and it
 * moves into the menu being drawn.
 */
#include "shell/menu_drawing.h"

#include "core/failure.h"

#include <atomic>

namespace shell {

namespace {

// Read at activation time, so a handler set after a menu was drawn still serves it. While it is
// null, activations are dropped.
std::atomic<MenuHandler> menu_handler{nullptr};

void on_activate(GtkMenuItem* item, gpointer) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pellimoor-id"));
    // Loaded once, so the null check and the call see the same handler even if another thread
    // replaces it in between.
    MenuHandler handler = menu_handler.load();
    if (id != nullptr && handler != nullptr) handler(id);
}

// Shows the accelerator beside the text (and exports it with the tray's
// menu). The group belongs to no window, so it never fires by itself: the
// application's own accelerators and the global shortcut do the work.
void show_accelerator(GtkWidget* item, const std::string& accelerator) {
    static GtkAccelGroup* const group = gtk_accel_group_new();
    guint key = 0;
    GdkModifierType modifiers{};
    // Text that cannot be parsed leaves the key at 0, and the entry is then shown without an
    // accelerator.
    gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    if (key != 0)
        gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
}

GtkWidget* draw_entry(const MenuEntry& entry, GtkWidget* status_item) {
    switch (entry.kind) {
        case MenuEntry::Kind::separator:
            return gtk_separator_menu_item_new();
        case MenuEntry::Kind::status: {
            if (status_item == nullptr) throw pm::Failure("The tray has no status item.");
            // A widget can have only one parent, so the item leaves the previous menu first.
            // Removal drops that menu's reference; the caller must hold its own, or the item would
            // be destroyed here.
            if (GtkWidget* parent = gtk_widget_get_parent(status_item)) {
                gtk_container_remove(GTK_CONTAINER(parent), status_item);
            }
            return status_item;
        }
        case MenuEntry::Kind::submenu: {
            GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
            // The same status item is passed down, so a status entry may sit inside a submenu.
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), draw_menu(entry.items, status_item));
            gtk_widget_set_sensitive(item, entry.enabled);
            return item;
        }
        case MenuEntry::Kind::item:
            break;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    if (!entry.accelerator.empty()) show_accelerator(item, entry.accelerator);
    // An entry without an id gets no signal handler and does nothing when chosen. The id is
    // duplicated and freed with the widget, so the model need not outlive the menu.
    if (!entry.id.empty()) {
        g_object_set_data_full(G_OBJECT(item), "pellimoor-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
    }
    return item;
}

}  // namespace

void set_menu_handler(MenuHandler handler) {
    menu_handler.store(handler);
}

GtkWidget* draw_menu(const MenuModel& model, GtkWidget* status_item) {
    GtkWidget* menu = gtk_menu_new();
    // Takes a real reference in place of the floating one, so that the unref after an exception
    // destroys the half-built menu and the entries already in it.
    g_object_ref_sink(menu);
    try {
        for (const MenuEntry& entry : model) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), draw_entry(entry, status_item));
        }
    } catch (...) {
        g_object_unref(menu);
        throw;
    }
    gtk_widget_show_all(menu);
    // Hand back a floating reference, like gtk_menu_new does.
    g_object_force_floating(G_OBJECT(menu));
    return menu;
}

}  // namespace shell
