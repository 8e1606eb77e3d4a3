// Versions as the update feed writes them: semantic versions, optionally with
// leading "v" letters, ordered with the build metadata as the last key.
#pragma once

#include "core/semver.h"

#include <compare>
#include <optional>
#include <string_view>

namespace updater {

// Parses "1.2.3", "v1.2.3-beta.1+build.5"; leading "v" letters are ignored.
std::optional<pm::SemVer> parse_feed_version(std::string_view text);

// Full order: precedence, then build metadata.
using pm::compare_versions;

// True when `offered` is strictly newer than `running`.
bool is_newer(const pm::SemVer& offered, const pm::SemVer& running);

}  // namespace updater
