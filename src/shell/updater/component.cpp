/*
 * Runs an update attempt from the feed's answer to the replaced install folder. The constructor
 * parses the configured key and running version first, so a bad setting fails before any request
 * is sent. check() yields the Update that download() fetches and verifies, and install() unpacks
 * those bytes without looking at a signature, so its argument has to come from download().
 * Failures travel as exceptions up to install_update, which turns them into a result.
 */
#include "shell/updater/component.h"

#include "core/config.h"
#include "shell/updater/bundle_install.h"
#include "shell/updater/error.h"
#include "shell/updater/http.h"
#include "shell/updater/manifest.h"
#include "shell/updater/version.h"

namespace updater {

namespace {

bool success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

UpdateComponent::UpdateComponent(Settings settings) : settings_(std::move(settings)) {
    key_ = parse_public_key(settings_.public_key);
    auto running = parse_feed_version(settings_.running_version);
    if (!running)
        throw Error("the running version \"" + settings_.running_version + "\" is not valid");
    running_ = *running;
}

std::string UpdateComponent::user_agent() const {
    return std::string(COMPONENT_NAME) + "/" + std::string(pm::config::VERSION);
}

std::optional<Update> UpdateComponent::check() const {
    HttpRequest request{settings_.endpoint, "application/json", user_agent(),
                        settings_.max_manifest_bytes, settings_.ca_file};
    HttpResponse response = https_get(request);
    // 204 also counts as a success status, so it has to be handled first; otherwise its empty body
    // would go to the manifest parser.
    if (response.status == 204) return std::nullopt;
    if (!success(response.status)) {
        throw Error("the update feed answered with status " + std::to_string(response.status));
    }
    Manifest manifest = parse_manifest(response.body);
    // The entry is looked up before the versions are compared, so a manifest without a bundle for
    // this platform is an error even when its version is not newer.
    const PlatformEntry& entry = manifest.entry_for(platform_keys());
    if (!is_newer(manifest.version, running_)) return std::nullopt;
    return Update{manifest.version, entry.url, entry.signature};
}

std::string UpdateComponent::download(const Update& update) const {
    HttpRequest request{update.url, "application/octet-stream", user_agent(),
                        settings_.max_bundle_bytes, settings_.ca_file};
    HttpResponse response = https_get(request);
    if (!success(response.status)) {
        throw Error("the bundle download answered with status " + std::to_string(response.status));
    }
    std::string comment = verify_signature(response.body, update.signature, key_);
    check_signed_version(comment, update.version);
    // The body is a member of a local object, which a plain return would copy; the move avoids
    // duplicating a whole bundle in memory.
    return std::move(response.body);
}

void UpdateComponent::install(std::string_view bundle) const {
    install_bundle(bundle, settings_.install_folder, settings_.executable_name);
}

AttemptResult install_update(const Settings& settings) {
    try {
        UpdateComponent component(settings);
        auto update = component.check();
        if (!update) return {true, false, {}};
        // No download for a folder the install would refuse.
        require_own_bundle(settings.install_folder);
        std::string bundle = component.download(*update);
        component.install(bundle);
        return {true, true, {}};
    } catch (const std::exception& e) {
        // Catching std::exception also turns failures other than updater::Error, such as a failed
        // allocation, into a result.
        return {false, false, e.what()};
    }
}

}  // namespace updater
