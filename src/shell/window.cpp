#include "shell/window.h"

#include "core/desktop.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/first_paint_probe.h"
#include "shell/gl_renderer.h"
#include "shell/permissions.h"
#include "shell/tray.h"
#include "shell/window_mode.h"

#include <string>

namespace shell {

namespace {

// hide_on_close: the window is never destroyed by the user; the program lives
// on with its tray icon. A desktop without a tray host would leave nothing to
// bring a hidden window back, so there it is minimised instead.
gboolean hide_on_close(GtkWidget* window, GdkEvent*, gpointer) {
    if (tray_host_present()) {
        gtk_widget_hide(window);
    } else {
        gtk_window_iconify(GTK_WINDOW(window));
    }
    return TRUE;
}

bool external_link(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") ||
           uri.starts_with("mailto:") || uri.starts_with("tel:");
}

void open_externally(const std::string& uri) {
    if (check_open_url(uri, std::nullopt)) return;
    try {
        pm::desktop().open_url(uri);
    } catch (const std::exception&) {
        // A link that cannot be opened is simply not followed.
    }
}

// Links to web, mail and telephone addresses that would open a new window
// (target "_blank") or are clicked with Control or Shift open in the default
// application. The page itself never navigates away from the program's own
// page, so a stray link cannot replace it.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = uri_text ? uri_text : "";
    bool link =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    guint button = webkit_navigation_action_get_mouse_button(action);
    bool with_modifier = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    bool plain_click =
        button <= 1 && (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) == 0;

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (external_link(uri) && (plain_click || with_modifier)) open_externally(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_own_page(uri) || uri == "about:blank") {
        if (link && with_modifier) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (external_link(uri) && link) open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void apply_background(GtkWidget* window, WebKitWebView* view, const unsigned char rgba[4]) {
    GdkRGBA colour{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
    webkit_web_view_set_background_color(view, &colour);
    char css[160];
    g_snprintf(css, sizeof css, "window.pellimoor-window { background-color: rgba(%d,%d,%d,%g); }",
               rgba[0], rgba[1], rgba[2], rgba[3] / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "pellimoor-window");
    g_object_unref(provider);
}

}  // namespace

WebKitWebView* open_page(const WindowConfig& config, WebKitWebContext* web, bool automation) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    // Drawn in software, compositing costs more than it saves. A WebDriver
    // session keeps the default: its screenshots wait for a frame that a view
    // drawn without compositing never presents once its window was hidden and
    // shown again (what the user sees is drawn all the same).
    if (software_gl() && !automation) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    report_drawing(settings);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", manager, "settings",
        settings, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_ref_sink(view);
    g_object_unref(settings);
    g_object_unref(manager);
    attach_bridge(view, manager);
    watch_first_paint(manager);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    std::string uri = std::string(PAGE_ORIGIN) + "/" + config.content;
    webkit_web_view_load_uri(view, uri.c_str());
    return view;
}

GtkWindow* create_window(GtkApplication* app, const WindowConfig& config, WebKitWebView* view) {
    GtkWidget* widget = gtk_application_window_new(app);
    GtkWindow* window = GTK_WINDOW(widget);
    set_window_label(window, config.label);
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    if (config.title_text_hidden) {
        // An empty title widget: the bar keeps its standard look, without text.
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(nullptr));
    } else {
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), config.title.c_str());
    }
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(window, bar);
    gtk_window_set_title(window, config.title.c_str());

    g_object_set_data(G_OBJECT(window), "pellimoor-web-view", view);
    apply_background(widget, view, config.background);
    g_signal_connect(widget, "delete-event", G_CALLBACK(hide_on_close), nullptr);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    set_minimum_page_size(window, {config.min_width, config.min_height});
    gtk_widget_show_all(widget);
    return window;
}

}  // namespace shell
