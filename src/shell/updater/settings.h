// What the update component and the updater thread are given.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct Settings {
    std::string endpoint;         // HTTPS URL of the update feed; empty: updates are off
    std::string public_key;       // base64 of the minisign public-key file
    std::string running_version;  // the version every check compares with
    std::filesystem::path install_folder;
    std::string executable_name;  // the program file inside the install folder
    // Certificates to trust instead of the system store; only tests set it.
    std::optional<std::string> ca_file;

    std::chrono::seconds check_interval{21600};
    std::chrono::seconds restart_poll_interval{60};

    std::size_t max_manifest_bytes = std::size_t{1} << 20;  // 1 MiB
    // The whole bundle is held in memory between download and install.
    std::size_t max_bundle_bytes = std::size_t{512} << 20;  // 512 MiB
};

// The compiled-in feed and key, the configured version and the running
// program's own folder and file name. The endpoint is empty when the build
// has no release feed.
Settings shipped_settings();

// False for the tree's placeholders: a host under ".invalid" (never
// resolvable) or none, or the placeholder key, whose secret is gone.
bool release_feed_configured(std::string_view host, std::string_view public_key);

// What the program says once when it runs without a release feed.
inline constexpr std::string_view UPDATES_OFF = "updates are off: no release feed configured\n";

}  // namespace updater
