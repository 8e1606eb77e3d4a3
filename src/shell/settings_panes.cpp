// Opening the desktop's own settings on the pane nearest to what the page
// asks for: sound input, the microphone, system audio.
#include "core/failure.h"
#include "shell/quick_commands.h"

#include <gio/gio.h>

#include <string>

namespace shell {

namespace {

// The settings tool and its pane for each section.
const char* pane_of(const std::string& section) {
    if (section == "input") return "sound";
    if (section == "mic") return "microphone";
    if (section == "system") return "sound";
    return nullptr;
}

}  // namespace

void system_settings_command(const std::string& section) {
    const char* pane = pane_of(section);
    if (pane == nullptr) throw pm::Failure("Unknown setting");
    const gchar* argv[] = {"gnome-control-center", pane, nullptr};
    GError* error = nullptr;
    // Started without waiting; its exit status and output do not matter.
    bool started =
        g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &error);
    if (!started) {
        std::string text = error != nullptr ? error->message : "The settings cannot be opened.";
        g_clear_error(&error);
        throw pm::Failure(text);
    }
}

}  // namespace shell
