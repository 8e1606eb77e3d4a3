// The update component: asks the feed for a newer version, downloads and
// verifies the bundle and installs it over the program's install folder.
#pragma once

#include "core/semver.h"
#include "shell/updater/minisign.h"
#include "shell/updater/settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view COMPONENT_NAME = "pellimoor-updater";

struct Update {
    pm::SemVer version;
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

class UpdateComponent {
  public:
    // Reads the key and the running version; throws updater::Error.
    explicit UpdateComponent(Settings settings);

    // Asks the feed; nullopt when it offers nothing newer.
    std::optional<Update> check() const;
    // The complete bundle, already verified against the public key.
    std::string download(const Update& update) const;
    // Replaces the install folder with the bundle's content.
    void install(std::string_view bundle) const;

  private:
    std::string user_agent() const;

    Settings settings_;
    PublicKey key_;
    pm::SemVer running_;
};

// One attempt: create, check, download, install. Success carries whether an
// update was installed; failure carries the component's message.
struct AttemptResult {
    bool ok = false;
    bool installed = false;
    std::string error;
};
AttemptResult install_update(const Settings& settings);

}  // namespace updater
