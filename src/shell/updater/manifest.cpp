/*
 * Turns a feed body into a Manifest and picks the entry to download from it. parse_manifest checks
 * the fields as it reads them and throws on the first bad one, so a Manifest that it returns has a
 * parsed version and complete entries. It fills either the platform map or the single shared
 * entry, and entry_for relies on that choice when it searches with the keys from platform_keys.
 */
#include "shell/updater/manifest.h"

#include "core/json.h"
#include "shell/updater/error.h"
#include "shell/updater/version.h"

#include <string_view>

namespace updater {

namespace {

Error bad(const std::string& why) {
    return Error("invalid update manifest: " + why);
}

// `where` is put before the key in the message, so an error inside a platform entry names that
// platform; it is empty for top-level fields.
std::string required_text(const pm::Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw bad(where + "\"" + key + "\" is missing or not a string");
    }
    return it->get<std::string>();
}

// A missing key and an explicit null both count as absent; another type is an error.
std::optional<std::string> optional_text(const pm::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw bad(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

PlatformEntry read_entry(const pm::Json& object, const std::string& where) {
    if (!object.is_object()) throw bad(where + "entry is not an object");
    return {required_text(object, "url", where), required_text(object, "signature", where)};
}

// Reads the fixed shape of an RFC 3339 date and time by hand, in one pass:
// the fraction may be arbitrarily long, and a backtracking matcher recurses
// once per character of it.
class DateTimeReader {
  public:
    explicit DateTimeReader(std::string_view text) : text_(text) {}

    // The calls must run in this order, since each one moves at_ past what it accepted and &&
    // stops at the first mismatch. For "2024-05-01T10:20:60.5+02:00" the seconds end at 19, the
    // fraction at 21 and the offset at 27, which is the text's length. Second 60 is allowed for
    // leap seconds. The closing comparison rejects trailing characters.
    bool is_rfc3339() {
        return number(4, 0, 9999) && literal("-") && number(2, 1, 12) && literal("-") &&
               number(2, 1, 31) && literal("Tt ") && number(2, 0, 23) && literal(":") &&
               number(2, 0, 59) && literal(":") && number(2, 0, 60) && fraction() && offset() &&
               at_ == text_.size();
    }

  private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Exactly `digits` decimal digits whose value lies in [low, high].
    bool number(std::size_t digits, int low, int high) {
        // at_ never passes the end of the text, so this subtraction cannot wrap around.
        if (text_.size() - at_ < digits) return false;
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            char c = text_[at_ + i];
            if (!is_digit(c)) return false;
            value = value * 10 + (c - '0');
        }
        at_ += digits;
        return value >= low && value <= high;
    }

    // One character out of `choices`.
    bool literal(std::string_view choices) {
        if (at_ == text_.size() || choices.find(text_[at_]) == std::string_view::npos) return false;
        ++at_;
        return true;
    }

    // Optional: "." and at least one digit.
    bool fraction() {
        if (at_ == text_.size() || text_[at_] != '.') return true;
        // Marks the place after the point; if no digit follows, at_ stays there and the fraction
        // is refused.
        std::size_t first = ++at_;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        return at_ > first;
    }

    // "Z", "z" or a sign with hours and minutes.
    bool offset() {
        // A failed literal() leaves at_ where it was, so the sign is looked for at the same
        // character.
        if (literal("Zz")) return true;
        return literal("+-") && number(2, 0, 23) && literal(":") && number(2, 0, 59);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool is_rfc3339(std::string_view text) {
    return DateTimeReader(text).is_rfc3339();
}

}  // namespace

// The order is the preference: entry_for takes the first key that matches, so the more specific
// one comes first.
std::vector<std::string> platform_keys() {
    return {"linux-x86_64-" + std::string(BUNDLE_KIND), "linux-x86_64"};
}

// The returned reference points into this Manifest, which must outlive its use. A shared entry is
// returned without looking at the keys.
const PlatformEntry& Manifest::entry_for(const std::vector<std::string>& keys) const {
    if (any_platform) return *any_platform;
    for (const auto& key : keys) {
        if (auto it = platforms.find(key); it != platforms.end()) return it->second;
    }
    std::string names;
    for (const auto& key : keys) names += (names.empty() ? "" : " or ") + key;
    throw Error("the update offers no bundle for " + names);
}

Manifest parse_manifest(std::string_view body) {
    pm::Json json;
    try {
        json = pm::parse(body);
    } catch (const pm::Json::exception& e) {
        throw bad(e.what());
    } catch (const pm::JsonTooDeep& e) {
        throw bad(e.what());
    }
    if (!json.is_object()) throw bad("not a JSON object");

    Manifest manifest;
    // The choice depends on presence alone: a "version" that is null or a number is an error and
    // does not fall back to "name".
    const char* version_key = json.contains("version") ? "version" : "name";
    std::string version_text = required_text(json, version_key, "");
    auto version = parse_feed_version(version_text);
    if (!version) throw bad("\"" + version_text + "\" is not a semantic version");
    manifest.version = *version;

    manifest.notes = optional_text(json, "notes");
    manifest.pub_date = optional_text(json, "pub_date");
    if (manifest.pub_date && !is_rfc3339(*manifest.pub_date)) {
        throw bad("\"pub_date\" is not an RFC 3339 date and time");
    }

    // Presence decides here too, so a null "platforms" is refused and does not lead to the
    // top-level entry.
    if (auto it = json.find("platforms"); it != json.end()) {
        if (!it->is_object()) throw bad("\"platforms\" is not an object");
        // All entries are read, so a malformed one for another platform rejects the whole
        // manifest.
        for (const auto& [key, entry] : it->items()) {
            manifest.platforms.emplace(key, read_entry(entry, "platform " + key + ": "));
        }
    } else {
        // Without "platforms", the "url" and "signature" are expected at the top level, beside the
        // version.
        manifest.any_platform = read_entry(json, "");
    }
    return manifest;
}

}  // namespace updater
