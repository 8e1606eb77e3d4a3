#include "shell/updater/settings.h"

#include "core/config.h"

#include <system_error>

namespace updater {

bool release_feed_configured(std::string_view host, std::string_view public_key) {
    if (host.empty() || host.ends_with(".invalid")) return false;
    return !public_key.empty() && public_key != pm::config::PLACEHOLDER_UPDATE_PUBKEY;
}

Settings shipped_settings() {
    Settings settings;
    if (release_feed_configured(pm::config::UPDATE_HOST, pm::config::UPDATE_PUBKEY)) {
        settings.endpoint = std::string(pm::config::UPDATE_ENDPOINT);
    }
    settings.public_key = std::string(pm::config::UPDATE_PUBKEY);
    settings.running_version = std::string(pm::config::VERSION);
    // Resolved now, while the link still names the file that runs: after an
    // install it names a deleted file.
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        settings.install_folder = executable.parent_path();
        settings.executable_name = executable.filename().string();
    }
    return settings;
}

}  // namespace updater
