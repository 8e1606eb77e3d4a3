// The update manifest that the feed answers with, and the choice of the entry
// for this platform.
#pragma once

#include "core/semver.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// What the program installs: a gzip-compressed tar archive of its install
// folder. The kind names it in platform keys.
inline constexpr std::string_view BUNDLE_KIND = "folder";

struct PlatformEntry {
    std::string url;        // HTTPS address of the bundle
    std::string signature;  // base64 of the bundle's minisign signature file
};

struct Manifest {
    pm::SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Either per-platform entries, or one entry serving every platform.
    std::map<std::string, PlatformEntry> platforms;
    std::optional<PlatformEntry> any_platform;

    // The entry for the first key that has one; throws updater::Error when
    // none does.
    const PlatformEntry& entry_for(const std::vector<std::string>& keys) const;
};

// "linux-x86_64-folder", then "linux-x86_64".
std::vector<std::string> platform_keys();

// Reads a feed body; throws updater::Error when it is not an update manifest.
Manifest parse_manifest(std::string_view body);

}  // namespace updater
