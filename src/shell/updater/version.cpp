#include "shell/updater/version.h"

#include <algorithm>
#include <string>
#include <vector>

namespace updater {

namespace {

std::vector<std::string> split_dots(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find('.', start);
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string::npos) return parts;
        start = pos + 1;
    }
}

bool numeric(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool an = numeric(a), bn = numeric(b);
    if (an && bn) {
        // Build identifiers may carry leading zeros: compare by value.
        auto strip = [](const std::string& s) {
            auto first = s.find_first_not_of('0');
            return first == std::string::npos ? std::string("0") : s.substr(first);
        };
        std::string x = strip(a), y = strip(b);
        if (x.size() != y.size()) return x.size() <=> y.size();
        if (auto c = x.compare(y) <=> 0; c != 0) return c;
        return a.size() <=> b.size();
    }
    if (an) return std::strong_ordering::less;
    if (bn) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_build(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
    auto x = split_dots(a), y = split_dots(b);
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (auto c = compare_identifier(x[i], y[i]); c != 0) return c;
    }
    return x.size() <=> y.size();
}

}  // namespace

std::optional<pm::SemVer> parse_feed_version(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return pm::parse_semver(text);
}

std::strong_ordering compare_versions(const pm::SemVer& a, const pm::SemVer& b) {
    if (auto c = a <=> b; c != 0) return c;
    return compare_build(a.build, b.build);
}

bool is_newer(const pm::SemVer& offered, const pm::SemVer& running) {
    return compare_versions(offered, running) > 0;
}

}  // namespace updater
