#include "shell/app.h"

#include "core/desktop.h"
#include "shell/page_life.h"
#include "shell/recording_keeper.h"
#include "shell/state.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

namespace {

std::atomic<GtkApplication*> running_app{nullptr};
std::atomic<int> exit_code{0};
std::atomic<bool> exit_begun{false};
// "quit-requested" went to the page and the recording it asked about runs on.
std::atomic<bool> quit_asked{false};
std::mutex restart_mutex;
std::optional<std::string> restart_program;

constexpr const char* kLabelKey = "pellimoor-window-label";

// Static initialisation runs on the thread that later runs the main loop.
const std::thread::id main_thread = std::this_thread::get_id();

gboolean run_task(gpointer data) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    (*task)();
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkApplication* application() {
    return running_app.load();
}
void set_application(GtkApplication* app) {
    running_app.store(app);
}

GtkWindow* find_window(GtkApplication* app, std::string_view label) {
    if (app == nullptr) return nullptr;
    for (GList* l = gtk_application_get_windows(app); l != nullptr; l = l->next) {
        GtkWindow* window = GTK_WINDOW(l->data);
        if (window_label(window) == label) return window;
    }
    return nullptr;
}

std::string window_label(GtkWindow* window) {
    if (window == nullptr) return {};
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), kLabelKey));
    return label ? label : "";
}

void set_window_label(GtkWindow* window, const std::string& label) {
    g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strdup(label.c_str()), g_free);
}

void show(GtkApplication* app) {
    GtkWindow* window = find_window(app, "main");
    if (window == nullptr) return;
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

void request_quit(GtkApplication* app) {
    if (!RECORDING.load() || !page_alive(app)) {
        end_keeping_recording(0);
        return;
    }
    show(app);
    quit_asked.store(true);
    try {
        pm::desktop().emit("quit-requested", nullptr);
    } catch (const std::exception&) {
        // The page is gone or not ready: the request is dropped.
    }
}

bool quit_awaits_page() {
    return quit_asked.load() && RECORDING.load();
}

void recording_flag_followed() {
    if (!RECORDING.load()) quit_asked.store(false);
}

void run_on_main(std::function<void()> task) {
    if (std::this_thread::get_id() == main_thread) {
        task();
        return;
    }
    // Always queued for the main loop, never run here: before the loop starts
    // and once it has ended no thread owns the main context, and
    // g_main_context_invoke would run the task on this thread, beside the
    // main thread's own start-up or exit. Tasks left when the loop has ended
    // are never run nor freed.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), nullptr);
}

bool begin_exit() {
    return !exit_begun.exchange(true);
}

bool exit_under_way() {
    return exit_begun.load();
}

void exit_app(int code) {
    // Without a running application only the code is stored.
    if (application() != nullptr) exit_begun.store(true);
    exit_code.store(code);
    run_on_main([] {
        if (GtkApplication* app = application()) g_application_quit(G_APPLICATION(app));
    });
}

void request_restart(int code, std::string program) {
    {
        std::lock_guard lock(restart_mutex);
        restart_program = std::move(program);
    }
    exit_app(code);
}

int requested_exit_code() {
    return exit_code.load();
}

const std::optional<std::string>& requested_restart() {
    std::lock_guard lock(restart_mutex);
    return restart_program;
}

bool on_app_event(GtkApplication* app, RunEvent event) {
    switch (event) {
        case RunEvent::ExitRequested:
            if (RECORDING.load()) {
                // request_quit reads the flag again: if it was cleared in the
                // meantime, the held-back exit becomes an exit with code 0.
                request_quit(app);
                return false;
            }
            return true;
        case RunEvent::Reopen:
            show(app);
            return true;
        case RunEvent::Ready:
            return true;
    }
    return true;
}

}  // namespace shell
