// The running desktop application: its windows by label, the program's own
// exits, and the run events (exit requests, reopen).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The application while it runs (nullptr before start-up and after the end).
GtkApplication* application();

// The window created from the configuration with `label`, or nullptr.
GtkWindow* find_window(GtkApplication* app, std::string_view label);
// The label a window was created with ("" for none).
std::string window_label(GtkWindow* window);
void set_window_label(GtkWindow* window, const std::string& label);

// Unminimises, shows and focuses the "main" window; nothing when it is missing.
void show(GtkApplication* app);
// Recording flag clear: exits with code 0. Set: shows the window and sends
// the page "quit-requested"; when the page cannot answer (its web process is
// gone), keeps the recording and exits with code 0 instead. An exit keeps a
// capture that the page never reported, too.
void request_quit(GtkApplication* app);
// Whether "quit-requested" went to the page during the running recording and
// the recording still runs: the page has not answered (or declined).
bool quit_awaits_page();
// Forgets a quit request once no recording runs.
void recording_flag_followed();

// The program's own exit: ends the main loop; `run` returns `code`. Never held
// back. Callable from any thread.
void exit_app(int code);
// Marks the program's end as under way; false when it already was.
bool begin_exit();
// Whether the program's end is under way.
bool exit_under_way();
// Ends the main loop with `code`, then replaces this process with `program`
// started with the same arguments (the updater's restart).
void request_restart(int code, std::string program);

// What the run loop reports to `on_app_event`.
enum class RunEvent {
    Ready,          // the loop runs, the configured windows exist
    ExitRequested,  // the system or the session asks the program to end (no code)
    Reopen,         // the program was launched again while running
};
// The run-event handler. For ExitRequested returns true when the exit goes
// through, false when it is held back.
bool on_app_event(GtkApplication* app, RunEvent event);

// Runs `task` on the main thread (at once when already there).
void run_on_main(std::function<void()> task);

// Internal to start-up: records the application and reads the exit request.
void set_application(GtkApplication* app);
int requested_exit_code();
const std::optional<std::string>& requested_restart();

}  // namespace shell
