#include "shell/session_end.h"

#include "shell/app.h"
#include "shell/state.h"

#include <atomic>

namespace shell {

namespace {

// The inhibitor held for the recording (0: none). Main thread only.
guint logout_inhibitor = 0;
// Whether a follow-up of the flag is already waiting on the main loop.
std::atomic<bool> follow_up_queued{false};

// Asked by the session before it ends: while a call is recorded the exit is
// held back (the inhibitor already tells the session so) and the page is
// asked; otherwise nothing, and the session's end quits the application.
void on_query_end(GtkApplication* app, gpointer) {
    on_app_event(app, RunEvent::ExitRequested);
}

void follow_recording_flag() {
    GtkApplication* app = application();
    // Inhibitors belong to a running, registered application.
    if (app == nullptr || !g_application_get_is_registered(G_APPLICATION(app)) ||
        g_application_get_is_remote(G_APPLICATION(app)))
        return;
    bool recording = RECORDING.load();
    if (recording && logout_inhibitor == 0) {
        logout_inhibitor = gtk_application_inhibit(
            app, find_window(app, "main"), GTK_APPLICATION_INHIBIT_LOGOUT, LOGOUT_HELD_REASON);
    } else if (!recording && logout_inhibitor != 0) {
        gtk_application_uninhibit(app, logout_inhibitor);
        logout_inhibitor = 0;
    }
}

gboolean on_follow_up(gpointer) {
    follow_up_queued.store(false);
    recording_flag_followed();
    follow_recording_flag();
    return G_SOURCE_REMOVE;
}

}  // namespace

void join_session(GtkApplication* app) {
    g_object_set(app, "register-session", TRUE, nullptr);
    g_signal_connect(app, "query-end", G_CALLBACK(on_query_end), nullptr);
}

void recording_changed() {
    // Deferred, so the writer (the tray holds its lock) never waits on a bus
    // call; several writes in a row are followed once.
    if (follow_up_queued.exchange(true)) return;
    g_idle_add_full(G_PRIORITY_DEFAULT, on_follow_up, nullptr, nullptr);
}

}  // namespace shell
