/*
 * Checks how the text of an update manifest becomes a version, a publication date and a download
 * entry for this platform, and which texts are refused with updater::Error. One table passes whole
 * bodies to parse_manifest and then asks the result for an entry under the keys from
 * platform_keys. A second table puts one date at a time into an otherwise valid body and parses it
 * on a separate thread. Parsing and choosing fail separately, so a manifest with nothing for this
 * platform still parses. The last test pins the key order on which the choice in the first table
 * rests.
 */
#include "shell/updater/manifest.h"
#include "core/json.h"
#include "shell/updater/error.h"

#include <gtest/gtest.h>

#include <exception>
#include <thread>

namespace {

// The two nullable fields give three outcomes: refused while parsing, parsed but without an entry
// for this platform, or parsed and chosen. NeitherKey is the middle one, with version "0.2.0" and
// a null url.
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
    // A refused body leaves no manifest to choose from, so url is not looked at for these rows.
    if (!c.version) {
        EXPECT_THROW(updater::parse_manifest(c.body), updater::Error);
        return;
    }
    // Parsed outside EXPECT_THROW, so that an error here fails the test and cannot pass for the
    // failure to choose that some rows expect.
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

// pub_date is a std::string because the long rows are put together at run time.
struct PubDateCase {
    const char* name;
    std::string pub_date;
    bool accepted;
};

void PrintTo(const PubDateCase& c, std::ostream* os) {
    *os << c.name;
}

class PubDates : public ::testing::TestWithParam<PubDateCase> {};

// Read on a thread with the default stack, as the updater thread reads the feed.
updater::Manifest parse_on_a_thread(const std::string& body) {
    updater::Manifest manifest;
    std::exception_ptr failure;
    // The lambda fills the two locals by reference. The join ends the thread before either is
    // read, so they need no lock.
    std::thread([&] {
        try {
            manifest = updater::parse_manifest(body);
        } catch (...) {
            // An exception that left the thread's function would end the whole test program
            // through std::terminate, so it is carried out of the thread here.
            failure = std::current_exception();
        }
    }).join();
    // Rethrowing keeps the original type, which lets the caller's EXPECT_THROW see updater::Error.
    if (failure) std::rethrow_exception(failure);
    return manifest;
}

TEST_P(PubDates, AreCheckedAgainstTheDateAndTimeShape) {
    const auto& c = GetParam();
    // The other fields are valid, so a refusal can only come from the date.
    pm::Json body = {
        {"version", "0.2.0"}, {"pub_date", c.pub_date}, {"url", "u"}, {"signature", "s"}};
    if (!c.accepted) {
        EXPECT_THROW(parse_on_a_thread(body.dump()), updater::Error);
        return;
    }
    // The date must come back as it was written: "2026-12-01t10:00:00z" keeps its small letters.
    EXPECT_EQ(parse_on_a_thread(body.dump()).pub_date, c.pub_date);
}

// A fraction as long as a feed may carry: read in one pass, without
// recursing per digit.
const std::string LONG_FRACTION = "2020-01-01T00:00:00." + std::string(30000, '7') + "Z";

// Rows on both sides of a limit pin it: second 60 is accepted and 61 refused, offset +23:59
// accepted and +24:00 refused. LONG_FRACTION has 30021 characters, and LongFractionWithoutZone
// cuts off just the final Z, so the fault shows only at the very end of the text. NonAsciiDigit
// holds a character that Unicode counts as a digit but the date shape does not.
INSTANTIATE_TEST_SUITE_P(
    Table, PubDates,
    ::testing::Values(PubDateCase{"Utc", "2026-12-01T10:00:00Z", true},
                      PubDateCase{"LowerCaseLetters", "2026-12-01t10:00:00z", true},
                      PubDateCase{"BlankForT", "2026-12-01 10:00:00Z", true},
                      PubDateCase{"Fraction", "2026-12-01T10:00:00.123456Z", true},
                      PubDateCase{"Offset", "2026-12-01T10:00:00-05:30", true},
                      PubDateCase{"LeapSecond", "2016-12-31T23:59:60Z", true},
                      PubDateCase{"Bounds", "0000-12-31T23:59:59+23:59", true},
                      PubDateCase{"LongFraction", LONG_FRACTION, true},
                      PubDateCase{"LongFractionWithoutZone",
                                  LONG_FRACTION.substr(0, LONG_FRACTION.size() - 1), false},
                      PubDateCase{"LongFractionThenLetter", LONG_FRACTION + "x", false},
                      PubDateCase{"Empty", "", false}, PubDateCase{"DateOnly", "2026-12-01", false},
                      PubDateCase{"NoZone", "2026-12-01T10:00:00", false},
                      PubDateCase{"EmptyFraction", "2026-12-01T10:00:00.Z", false},
                      PubDateCase{"MonthZero", "2026-00-01T10:00:00Z", false},
                      PubDateCase{"Month13", "2026-13-01T10:00:00Z", false},
                      PubDateCase{"DayZero", "2026-12-00T10:00:00Z", false},
                      PubDateCase{"Day32", "2026-12-32T10:00:00Z", false},
                      PubDateCase{"Hour24", "2026-12-01T24:00:00Z", false},
                      PubDateCase{"Minute60", "2026-12-01T10:60:00Z", false},
                      PubDateCase{"Second61", "2026-12-01T10:00:61Z", false},
                      PubDateCase{"OffsetHour24", "2026-12-01T10:00:00+24:00", false},
                      PubDateCase{"OffsetWithoutColon", "2026-12-01T10:00:00+0200", false},
                      PubDateCase{"ShortYear", "226-12-01T10:00:00Z", false},
                      PubDateCase{"SignedYear", "+2026-12-01T10:00:00Z", false},
                      PubDateCase{"OtherSeparator", "2026/12/01T10:00:00Z", false},
                      PubDateCase{"NonAsciiDigit", "2026-12-01T10:00:0\u0663Z", false},
                      PubDateCase{"TrailingText", "2026-12-01T10:00:00Z tomorrow", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlatformKeys, BundleKindFirstThenPlain) {
    EXPECT_EQ(updater::platform_keys(),
              (std::vector<std::string>{"linux-x86_64-folder", "linux-x86_64"}));
}

}  // namespace
