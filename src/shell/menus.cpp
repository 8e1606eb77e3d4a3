/*
 * Turns menu clicks into program actions and builds the menu they come from. build_menu registers
 * the GActions, assembles the GMenu tree and keeps it in `kept_menu`; attach_menu_buttons then
 * hangs that model on the header bars, so it has to run after build_menu. Clicks arrive through
 * the "menu" action or through the handler given to set_menu_handler, and both end in on_menu,
 * which acts itself or emits the id to the page. The account pop-up is drawn separately, from a
 * fresh model at each call.
 */
#include "shell/menus.h"

#include "core/config.h"
#include "core/desktop.h"
#include "core/failure.h"
#include "shell/app.h"
#include "shell/menu_drawing.h"
#include "shell/menu_model.h"
#include "shell/quick_commands.h"
#include "shell/tray_state.h"
#include "shell/web_context.h"

#include <webkit2/webkit2.h>

#include <string>

namespace shell {

namespace {

// Owns one reference to the menu bar model; null until build_menu has run.
GMenuModel* kept_menu = nullptr;

void emit_menu(const std::string& id) {
    try {
        pm::desktop().emit("menu", pm::Json(id));
    } catch (const std::exception&) {
        // The page is gone or not ready: the click is dropped.
    }
}

void open_page(const std::string& page) {
    try {
        pm::desktop().open_url(std::string(pm::config::WEB_BASE_URL) + "/app/" + page);
    } catch (const std::exception&) {
        // A link that cannot be opened is ignored.
    }
}

GtkWindow* main_window(GtkApplication* app) {
    return find_window(app, "main");
}

// The cast and the string read rely on the registration in build_menu: `app` is the user data
// given there, and the "s" parameter type makes GIO hand over a string.
void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer app) {
    on_menu(static_cast<GtkApplication*>(app), g_variant_get_string(parameter, nullptr));
}

// Runs the WebKit editing command named by the menu item's target in the active window's web view.
// With no active window the main one is used, and without a web view the click does nothing.
void on_edit_action(GSimpleAction*, GVariant* parameter, gpointer app) {
    GtkWindow* window = gtk_application_get_active_window(static_cast<GtkApplication*>(app));
    if (window == nullptr) window = main_window(static_cast<GtkApplication*>(app));
    WebKitWebView* view = window != nullptr ? web_view_of(window) : nullptr;
    if (view == nullptr) return;
    webkit_web_view_execute_editing_command(view, g_variant_get_string(parameter, nullptr));
}

void on_about(GSimpleAction*, GVariant*, gpointer app) {
    const std::string name = product_name();
    const std::string version(pm::config::VERSION);
    const std::string site(pm::config::WEB_BASE_URL);
    gtk_show_about_dialog(main_window(static_cast<GtkApplication*>(app)), "program-name",
                          name.c_str(), "version", version.c_str(), "website", site.c_str(),
                          "logo-icon-name", "audio-input-microphone", nullptr);
}

void on_hide(GSimpleAction*, GVariant*, gpointer app) {
    if (GtkWindow* window = main_window(static_cast<GtkApplication*>(app))) {
        gtk_widget_hide(GTK_WIDGET(window));
    }
}

void on_minimize(GSimpleAction*, GVariant*, gpointer app) {
    GtkWindow* window = gtk_application_get_active_window(static_cast<GtkApplication*>(app));
    if (window == nullptr) window = main_window(static_cast<GtkApplication*>(app));
    if (window != nullptr) gtk_window_iconify(window);
}

// Returns a new reference that append() takes over. With a target, "app.menu" plus "settings"
// means the action "menu" called with that string; without one, `action` is parsed as a detailed
// name such as "app.about".
GMenuItem* item(const char* label, const char* action, const char* target = nullptr,
                const char* accel = nullptr) {
    GMenuItem* entry = g_menu_item_new(label, nullptr);
    if (target != nullptr) {
        g_menu_item_set_action_and_target_value(entry, action, g_variant_new_string(target));
    } else {
        g_menu_item_set_detailed_action(entry, action);
    }
    if (accel != nullptr) g_menu_item_set_attribute(entry, "accel", "s", accel);
    return entry;
}

void append(GMenu* menu, GMenuItem* entry) {
    g_menu_append_item(menu, entry);
    g_object_unref(entry);
}

// The returned pointer is borrowed: after the unref only `parent` keeps the section alive. Linking
// it while empty works, since the parent refers to the live menu and sees items appended later.
GMenu* section(GMenu* parent) {
    GMenu* part = g_menu_new();
    g_menu_append_section(parent, nullptr, G_MENU_MODEL(part));
    g_object_unref(part);
    return part;
}

// Replaces the action's accelerators with this one. `detailed` carries the target after "::", so
// "app.menu::quit" ends in on_menu with the id "quit".
void set_accel(GtkApplication* app, const char* detailed, const char* accel) {
    const char* accels[] = {accel, nullptr};
    gtk_application_set_accels_for_action(app, detailed, accels);
}

}  // namespace

void build_menu(GtkApplication* app) {
    static const GActionEntry actions[] = {
        {"menu", on_menu_action, "s", nullptr, nullptr, {}},
        {"edit", on_edit_action, "s", nullptr, nullptr, {}},
        {"about", on_about, nullptr, nullptr, nullptr, {}},
        {"hide", on_hide, nullptr, nullptr, nullptr, {}},
        {"minimize", on_minimize, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app), actions, G_N_ELEMENTS(actions), app);

    const std::string name = product_name();
    GMenu* bar = g_menu_new();

    GMenu* application = g_menu_new();
    append(section(application), item(("About " + name).c_str(), "app.about"));
    GMenu* links = section(application);
    append(links, item("Settings\u2026", "app.menu", "settings", "<Primary>comma"));
    append(links, item("Open workspace", "app.menu", "web"));
    append(links, item("Sign out\u2026", "app.menu", "disconnect"));
    append(section(application), item("Hide", "app.hide"));
    append(section(application), item(("Quit " + name).c_str(), "app.menu", "quit", "<Primary>q"));
    g_menu_append_submenu(bar, name.c_str(), G_MENU_MODEL(application));
    g_object_unref(application);

    // The web view does the editing; the keys reach it directly, so these
    // accelerators are shown, not registered.
    GMenu* edit = g_menu_new();
    GMenu* history = section(edit);
    append(history, item("Undo", "app.edit", WEBKIT_EDITING_COMMAND_UNDO, "<Primary>z"));
    append(history, item("Redo", "app.edit", WEBKIT_EDITING_COMMAND_REDO, "<Primary><Shift>z"));
    GMenu* clipboard = section(edit);
    append(clipboard, item("Cut", "app.edit", WEBKIT_EDITING_COMMAND_CUT, "<Primary>x"));
    append(clipboard, item("Copy", "app.edit", WEBKIT_EDITING_COMMAND_COPY, "<Primary>c"));
    append(clipboard, item("Paste", "app.edit", WEBKIT_EDITING_COMMAND_PASTE, "<Primary>v"));
    append(clipboard,
           item("Select All", "app.edit", WEBKIT_EDITING_COMMAND_SELECT_ALL, "<Primary>a"));
    g_menu_append_submenu(bar, "Edit", G_MENU_MODEL(edit));
    g_object_unref(edit);

    GMenu* window = g_menu_new();
    append(window, item("Minimize", "app.minimize"));
    append(window, item("Close", "app.menu", "close", "<Primary>w"));
    g_menu_append_submenu(bar, "Window", G_MENU_MODEL(window));
    g_object_unref(window);

    // Registered on the application, so they work with the menu closed.
    set_accel(app, "app.menu::settings", "<Primary>comma");
    set_accel(app, "app.menu::quit", "<Primary>q");
    set_accel(app, "app.menu::close", "<Primary>w");

    // On a repeated call the old model is released first; buttons that show it hold their own
    // references. `kept_menu` takes over the reference from g_menu_new, so `bar` is not unreffed.
    if (kept_menu != nullptr) g_object_unref(kept_menu);
    kept_menu = G_MENU_MODEL(bar);
    // The lambda must be captureless to convert to a MenuHandler, so the application is looked up
    // at click time. The `shell::` prefix is required because the local `application` menu hides
    // the function.
    set_menu_handler([](const std::string& id) { on_menu(shell::application(), id); });
}

void attach_menu_buttons(GtkApplication* app) {
    if (kept_menu == nullptr) return;
    for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next) {
        GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(l->data));
        if (bar == nullptr || !GTK_IS_HEADER_BAR(bar)) continue;
        // The button stored on the bar marks it as done, so repeated calls, for example after a
        // new window opens, add no second button.
        if (g_object_get_data(G_OBJECT(bar), "pellimoor-menu-button") != nullptr) continue;
        GtkWidget* button = gtk_menu_button_new();
        gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), kept_menu);
        gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name(
                                                     "open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_tooltip_text(button, "Menu");
        gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
        gtk_widget_show_all(button);
        g_object_set_data(G_OBJECT(bar), "pellimoor-menu-button", button);
    }
}

// An id not listed here, such as the empty one of an identity line, does nothing.
void on_menu(GtkApplication* app, const std::string& id) {
    if (id == "quit") {
        request_quit(app);
    } else if (id == "show") {
        show(app);
    } else if (id == "close") {
        if (GtkWindow* window = main_window(app)) gtk_widget_hide(GTK_WIDGET(window));
    } else if (id == "web") {
        open_page("meetings");
    } else if (id == "profile") {
        open_page("profile");
    } else if (id == "mark" || id == "stop") {
        emit_menu(id);
    } else if (id == "note" || id == "import" || id == "signin" || id == "record" ||
               id == "meetings" || id == "playbook" || id == "settings" || id == "disconnect" ||
               id.starts_with("review-")) {
        // The window is shown before the page hears of the click; "mark" and "stop" above are sent
        // without showing it. A recording with id 42 arrives as "review-42" and is passed on
        // whole.
        show(app);
        emit_menu(id);
    }
}

void show_account_command(GtkWindow* window, const std::optional<pm::Json>& account, double x,
                          double y, bool can_sign_out) {
    std::optional<Account> record;
    if (account) {
        record = read_account_record(pm::ParsedJson{pm::Json{{"account", *account}}, {}});
    }
    if (window == nullptr || !GTK_IS_WINDOW(window))
        throw pm::Failure("The window is not available.");
    GtkWidget* anchor = GTK_WIDGET(window);
    if (WebKitWebView* view = web_view_of(window)) anchor = GTK_WIDGET(view);
    GdkWindow* surface = gtk_widget_get_window(anchor);
    if (surface == nullptr) throw pm::Failure("The window is not shown.");
    GtkWidget* menu = draw_menu(account_menu(record, can_sign_out).items);
    gtk_menu_attach_to_widget(GTK_MENU(menu), anchor, nullptr);
    // Detached and destroyed once closed; clicks reach on_menu first.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                         // Destroying inside the signal would pull the menu away while GTK is
                         // still working on the click, so it waits for an idle turn.
                         g_idle_add(
                             +[](gpointer m) -> gboolean {
                                 gtk_widget_destroy(GTK_WIDGET(m));
                                 return G_SOURCE_REMOVE;
                             },
                             shell);
                     }),
                     nullptr);
    GtkAllocation place;
    gtk_widget_get_allocation(anchor, &place);
    GdkRectangle point{static_cast<int>(x), static_cast<int>(y), 1, 1};
    // A widget without its own GdkWindow draws in its parent's, so the point is shifted by the
    // widget's origin: (10, 20) in a view placed at (0, 46) becomes (10, 66).
    if (!gtk_widget_get_has_window(anchor)) {
        point.x += place.x;
        point.y += place.y;
    }
    gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace shell
