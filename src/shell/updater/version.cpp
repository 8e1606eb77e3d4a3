/*
 * Parses and compares feed versions; a text such as "vv1.2.3" loses both letters before
 * parse_semver sees it.
 */
#include "shell/updater/version.h"

namespace updater {

std::optional<pm::SemVer> parse_feed_version(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return pm::parse_semver(text);
}

bool is_newer(const pm::SemVer& offered, const pm::SemVer& running) {
    return compare_versions(offered, running) > 0;
}

}  // namespace updater
