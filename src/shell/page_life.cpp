#include "shell/page_life.h"

#include "shell/app.h"
#include "shell/recording_keeper.h"
#include "shell/web_context.h"

namespace shell {

namespace {

constexpr const char* kGoneKey = "pellimoor-page-gone";

bool gone(WebKitWebView* view) {
    return g_object_get_data(G_OBJECT(view), kGoneKey) != nullptr;
}

void set_gone(WebKitWebView* view, bool value) {
    g_object_set_data(G_OBJECT(view), kGoneKey, value ? GINT_TO_POINTER(1) : nullptr);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    set_gone(view, true);
    // Ending anyway (the view goes with the application).
    if (application() == nullptr || exit_under_way()) return;
    if (quit_awaits_page()) {
        // The page was asked to confirm quitting and never will.
        end_keeping_recording(0);
        return;
    }
    g_object_ref(view);
    keep_recording_then([view] {
        if (!exit_under_way()) webkit_web_view_reload(view);
        g_object_unref(view);
    });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // Committed: a new web process holds the page.
    if (event == WEBKIT_LOAD_COMMITTED) set_gone(view, false);
}

}  // namespace

void watch_page(WebKitWebView* view) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

bool page_alive(GtkApplication* app) {
    GtkWindow* window = find_window(app, "main");
    WebKitWebView* view = window != nullptr ? web_view_of(window) : nullptr;
    // A window without a web view has no page process to lose.
    return view == nullptr || !gone(view);
}

}  // namespace shell
