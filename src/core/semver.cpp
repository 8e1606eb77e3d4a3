/*
 * Parses version text into numbers and identifier lists, orders versions and writes them back as
 * text. parse_semver cuts the build part off first, then the pre-release, and needs exactly three
 * numbers in what remains. The comparison operator ignores the build part; compare_versions uses
 * it to break ties. Both orderings share compare_identifier, which is why it copes with leading
 * zeros that only build parts may have.
 */
#include "core/semver.h"

#include <algorithm>
#include <charconv>

namespace pm {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Refuses leading zeros and values beyond 64 bits: "0" and "10" pass, "01" does not.
std::optional<std::uint64_t> numeric(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty pieces are kept, so "1..2" gives three parts and "" gives one empty part, which the
// callers' checks then reject. The views point into the input and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // Build identifiers may carry leading zeros: compare by value.
        auto strip = [](std::string_view s) {
            auto first = s.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view("0") : s.substr(first);
        };
        // Without leading zeros the longer number is the larger, so digits of any length compare
        // without overflow. Equal values fall back to the original length: "007" ranks above "7",
        // so different texts never compare equal.
        std::string_view x = strip(a), y = strip(b);
        if (x.size() != y.size()) return x.size() <=> y.size();
        if (auto c = x.compare(y) <=> 0; c != 0) return c;
        return a.size() <=> b.size();
    }
    // A numeric identifier ranks below one with letters or hyphens: 99 comes before "alpha".
    if (an) return std::strong_ordering::less;
    if (bn) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
    // A version without a build part ranks below one that has it.
    if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
    auto x = split(a, '.'), y = split(b, '.');
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (auto c = compare_identifier(x[i], y[i]); c != 0) return c;
    }
    return x.size() <=> y.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The plus sign is sought before the dash because a build part may contain dashes: in
    // "1.0.0+a-b" the dash starts no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (!valid_identifier(part)) return std::nullopt;
        }
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // An all-digit pre-release part must also pass numeric, so "1.0.0-01" is refused while
            // "1.0.0+01" is accepted.
            if (!valid_identifier(part) || (all_digits(part) && !numeric(part))) return std::nullopt;
            v.pre.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A version without pre-release outranks one with it.
    if (pre.empty() && other.pre.empty()) return std::strong_ordering::equal;
    if (pre.empty()) return std::strong_ordering::greater;
    if (other.pre.empty()) return std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(pre.size(), other.pre.size()); ++i) {
        if (auto c = compare_identifier(pre[i], other.pre[i]); c != 0) return c;
    }
    // With all shared parts equal, the longer list wins: 1.0.0-alpha comes before 1.0.0-alpha.1.
    return pre.size() <=> other.pre.size();
}

// Separates versions the operator calls equal, such as 1.0.0+1 and 1.0.0+2.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (auto c = a <=> b; c != 0) return c;
    return compare_build(a.build, b.build);
}

std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

}  // namespace pm
