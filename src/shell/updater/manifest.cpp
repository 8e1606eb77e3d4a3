#include "shell/updater/manifest.h"

#include "core/json.h"
#include "shell/updater/error.h"
#include "shell/updater/version.h"

#include <regex>

namespace updater {

namespace {

Error bad(const std::string& why) {
    return Error("invalid update manifest: " + why);
}

std::string required_text(const pm::Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw bad(where + "\"" + key + "\" is missing or not a string");
    }
    return it->get<std::string>();
}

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

bool is_rfc3339(const std::string& text) {
    static const std::regex pattern(
        R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])[Tt ]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60))"
        R"((\.\d+)?([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d))");
    return std::regex_match(text, pattern);
}

}  // namespace

std::vector<std::string> platform_keys() {
    return {"linux-x86_64-" + std::string(BUNDLE_KIND), "linux-x86_64"};
}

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
        json = pm::Json::parse(body);
    } catch (const pm::Json::exception& e) {
        throw bad(e.what());
    }
    if (!json.is_object()) throw bad("not a JSON object");

    Manifest manifest;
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

    if (auto it = json.find("platforms"); it != json.end()) {
        if (!it->is_object()) throw bad("\"platforms\" is not an object");
        for (const auto& [key, entry] : it->items()) {
            manifest.platforms.emplace(key, read_entry(entry, "platform " + key + ": "));
        }
    } else {
        manifest.any_platform = read_entry(json, "");
    }
    return manifest;
}

}  // namespace updater
