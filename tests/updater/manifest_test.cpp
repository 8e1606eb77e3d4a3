#include "shell/updater/manifest.h"
#include "shell/updater/error.h"

#include <gtest/gtest.h>

namespace {

struct ManifestCase {
    const char* name;
    const char* body;
    const char* version;  // expected version text, or nullptr when it must fail
    const char* url;      // expected chosen url, or nullptr when choosing must fail
};

void PrintTo(const ManifestCase& c, std::ostream* os) {
    *os << c.name;
}

class ManifestReading : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestReading, ReadsVersionAndChoosesThePlatformEntry) {
    const auto& c = GetParam();
    if (!c.version) {
        EXPECT_THROW(updater::parse_manifest(c.body), updater::Error);
        return;
    }
    auto manifest = updater::parse_manifest(c.body);
    EXPECT_EQ(manifest.version.text(), c.version);
    if (!c.url) {
        EXPECT_THROW(manifest.entry_for(updater::platform_keys()), updater::Error);
        return;
    }
    EXPECT_EQ(manifest.entry_for(updater::platform_keys()).url, c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestReading,
    ::testing::Values(
        ManifestCase{"BundleKindKeyFirst",
                     R"({"version":"0.2.0","platforms":{
                        "linux-x86_64":{"url":"https://h/plain","signature":"s"},
                        "linux-x86_64-folder":{"url":"https://h/kind","signature":"s"}}})",
                     "0.2.0", "https://h/kind"},
        ManifestCase{"PlainKeyAlone",
                     R"({"version":"0.2.0","platforms":{
                        "linux-x86_64":{"url":"https://h/plain","signature":"s"}}})",
                     "0.2.0", "https://h/plain"},
        ManifestCase{"NeitherKey",
                     R"({"version":"0.2.0","platforms":{
                        "darwin-x86_64-app":{"url":"https://h/mac","signature":"s"},
                        "linux-aarch64":{"url":"https://h/arm","signature":"s"}}})",
                     "0.2.0", nullptr},
        ManifestCase{"EmptyPlatforms", R"({"version":"0.2.0","platforms":{}})", "0.2.0", nullptr},
        ManifestCase{"OneEntryForEveryPlatform",
                     R"({"version":"0.2.0","url":"https://h/any","signature":"s"})", "0.2.0",
                     "https://h/any"},
        ManifestCase{"NameForVersion", R"({"name":"v1.0.0","url":"https://h/any","signature":"s"})",
                     "1.0.0", "https://h/any"},
        ManifestCase{"LeadingV",
                     R"({"version":"v0.3.0-beta.2+7","url":"https://h/a","signature":"s",
                        "notes":"Fixes","pub_date":"2026-12-01T10:00:00Z"})",
                     "0.3.0-beta.2+7", "https://h/a"},
        ManifestCase{"NullNotes", R"({"version":"0.2.0","notes":null,"url":"u","signature":"s"})",
                     "0.2.0", "u"},
        ManifestCase{
            "PubDateWithOffset",
            R"({"version":"0.2.0","pub_date":"2026-12-01T10:00:00.5+02:00","url":"u","signature":"s"})",
            "0.2.0", "u"},
        // not an update manifest
        ManifestCase{"NotJson", "<html>", nullptr, nullptr},
        ManifestCase{"NotAnObject", R"(["0.2.0"])", nullptr, nullptr},
        ManifestCase{"NoVersion", R"({"url":"u","signature":"s"})", nullptr, nullptr},
        ManifestCase{"BadVersion", R"({"version":"0.2","url":"u","signature":"s"})", nullptr,
                     nullptr},
        ManifestCase{"VersionNotText", R"({"version":2,"url":"u","signature":"s"})", nullptr,
                     nullptr},
        ManifestCase{"NoEntryAtAll", R"({"version":"0.2.0"})", nullptr, nullptr},
        ManifestCase{"EntryWithoutSignature",
                     R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", nullptr,
                     nullptr},
        ManifestCase{"PlatformsNotObject", R"({"version":"0.2.0","platforms":[]})", nullptr,
                     nullptr},
        ManifestCase{"BadPubDate",
                     R"({"version":"0.2.0","pub_date":"yesterday","url":"u","signature":"s"})",
                     nullptr, nullptr},
        ManifestCase{"NotesNotText", R"({"version":"0.2.0","notes":3,"url":"u","signature":"s"})",
                     nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlatformKeys, BundleKindFirstThenPlain) {
    EXPECT_EQ(updater::platform_keys(),
              (std::vector<std::string>{"linux-x86_64-folder", "linux-x86_64"}));
}

}  // namespace
