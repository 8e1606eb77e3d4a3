// The quick shell commands that are glue: quitting, the tray record and the
// account record. Notifications, window modes, settings panes and the account
// pop-up live beside the pieces they drive.
#include "shell/quick_commands.h"

#include "shell/app.h"
#include "shell/session_end.h"
#include "shell/state.h"
#include "shell/tray.h"
#include "shell/tray_state.h"

namespace shell {

void quit_command() {
    RECORDING.store(false);
    recording_changed();
    exit_app(0);
}

void set_tray_command(const pm::ParsedJson& args) {
    apply_tray_arguments(args);
}

std::optional<pm::Json> read_account_argument(const pm::ParsedJson& args) {
    std::optional<Account> account = read_account_record(args);
    if (!account) return std::nullopt;
    pm::Json out = pm::Json::object();
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        out[key] = value ? pm::Json(*value) : pm::Json(nullptr);
    };
    put("name", account->name);
    put("username", account->username);
    put("email", account->email);
    return out;
}

}  // namespace shell
