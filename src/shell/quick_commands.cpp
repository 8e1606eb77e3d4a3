// Placeholder bodies until the tray, menus and window modes exist.
#include "shell/quick_commands.h"

#include "core/failure.h"
#include "shell/app.h"
#include "shell/state.h"

namespace shell {

namespace {
constexpr const char* kNotYet = "Not available yet.";
}

void quit_command() {
    RECORDING.store(false);
    exit_app(0);
}

void notify_command(const std::string&, const std::string&) {
    throw pm::Failure(kNotYet);
}

void set_tray_command(const pm::ParsedJson&) {
    throw pm::Failure(kNotYet);
}

void window_mode_command(GtkWindow*, bool, bool) {
    throw pm::Failure(kNotYet);
}

std::optional<pm::Json> read_account_argument(const pm::ParsedJson& args) {
    auto it = args.value.find("account");
    if (it == args.value.end() || it->is_null()) return std::nullopt;
    return *it;
}

void show_account_command(GtkWindow*, const std::optional<pm::Json>&, double, double, bool) {
    throw pm::Failure(kNotYet);
}

void system_settings_command(const std::string&) {
    throw pm::Failure(kNotYet);
}

}  // namespace shell
