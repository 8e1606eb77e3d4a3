/*
 * Starts the updater on a detached thread and supplies the hooks that tie its loop to the desktop.
 * start copies the settings in force, gives up with one line on stderr if they carry no endpoint,
 * and otherwise hands the copy to the thread. There run_updater_loop works only through the hooks,
 * and the window question is passed to the main loop and waited for. A use_settings call matters
 * only if it comes before start reads the settings.
 */
#include "shell/updater/start.h"

#include "core/workspace/guards.h"
#include "shell/app.h"
#include "shell/state.h"
#include "shell/updater/component.h"
#include "shell/updater/updater_loop.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace updater {

namespace {

// Guards settings_override, which use_settings writes and start reads.
std::mutex settings_mutex;
std::optional<Settings> settings_override;

// The answer comes from the main loop; if the loop does not answer (it is
// ending, or stuck), the question counts as failed.
constexpr auto VISIBILITY_ANSWER_WAIT = std::chrono::seconds(30);

// Must run off the main loop's thread, since it blocks until that loop has run the lambda. The
// promise is shared because the lambda may run after the wait has timed out and this frame is
// gone.
WindowState ask_main_window() {
    auto answer = std::make_shared<std::promise<WindowState>>();
    auto future = answer->get_future();
    shell::run_on_main([answer] {
        GtkApplication* app = shell::application();
        GtkWindow* window = app ? shell::find_window(app, "main") : nullptr;
        if (!window) {
            answer->set_value(WindowState::missing);
        } else {
            answer->set_value(gtk_widget_get_visible(GTK_WIDGET(window)) ? WindowState::visible
                                                                         : WindowState::hidden);
        }
    });
    if (future.wait_for(VISIBILITY_ANSWER_WAIT) != std::future_status::ready) {
        return WindowState::unknown;
    }
    return future.get();
}

LoopHooks desktop_hooks(const Settings& settings) {
    LoopHooks hooks;
    // The hooks hold their own copies of the settings, so they depend on no caller's object.
    hooks.attempt = [settings] { return install_update(settings); };
    hooks.log = [](const std::string& line) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    hooks.sleep = [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); };
    hooks.recording = [] { return shell::RECORDING.load(); };
    hooks.workspace_busy = [] { return workspace::busy(); };
    hooks.main_window = ask_main_window;
    hooks.restart = [settings] {
        shell::request_restart(0, (settings.install_folder / settings.executable_name).string());
    };
    return hooks;
}

}  // namespace

void use_settings(Settings settings) {
    std::lock_guard lock(settings_mutex);
    settings_override = std::move(settings);
}

void start(GtkApplication*) {
    Settings settings;
    {
        std::lock_guard lock(settings_mutex);
        settings = settings_override ? *settings_override : shipped_settings();
    }
    if (settings.endpoint.empty()) {
        std::fputs(std::string(UPDATES_OFF).c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    try {
        // Captured by value: start returns while the thread still runs, so a reference to the
        // local settings would dangle.
        std::thread([settings] {
            run_updater_loop(desktop_hooks(settings), settings.check_interval,
                             settings.restart_poll_interval);
        }).detach();
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string("failed to spawn thread: ") + e.what());
    }
}

}  // namespace updater
