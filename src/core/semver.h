// Semantic versions (major.minor.patch, pre-release and build metadata).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers
    std::string build;             // build metadata, ignored in comparisons

    // Precedence as the semantic-versioning rules define it.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

    std::string text() const;
};

// Parses "1.2.3", "1.2.3-beta.1+build.5"; nullopt when `text` is not a
// semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

// Full order: precedence, then build metadata (none ranks lowest;
// identifiers compare like pre-release identifiers, numbers by value).
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace pm
