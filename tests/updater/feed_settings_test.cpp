// Which builds have a release feed, and where the shipped program asks for it.
#include "core/config.h"
#include "shell/updater/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below. what appears only in failure output, and configured is the answer
// expected for the host and key together.
struct FeedCase {
    const char* what;
    std::string host;
    std::string key;
    bool configured;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FeedCase; without it a failing row would be shown as raw bytes.
void PrintTo(const FeedCase& c, std::ostream* os) {
    *os << c.what;
}

class ReleaseFeed : public ::testing::TestWithParam<FeedCase> {};

TEST_P(ReleaseFeed, IsConfiguredOnlyWithARealHostAndKey) {
    const auto& c = GetParam();
    EXPECT_EQ(updater::release_feed_configured(c.host, c.key), c.configured);
}

const std::string placeholder_key(pm::config::PLACEHOLDER_UPDATE_PUBKEY);
// Only has to differ from the placeholder: a run of one letter is expected to pass in the last
// row.
const std::string release_key(152, 'K');

// The refused rows after the first spoil one value and keep the other usable, so a wrong answer
// points at the host check or the key check.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseFeed,
    ::testing::Values(FeedCase{"placeholder host and key", "updates.pellimoor.invalid",
                               placeholder_key, false},
                      FeedCase{"placeholder host", "updates.pellimoor.invalid", release_key, false},
                      FeedCase{"any .invalid host", "feed.example.invalid", release_key, false},
                      FeedCase{"no host", "", release_key, false},
                      FeedCase{"placeholder key", "updates.example.com", placeholder_key, false},
                      FeedCase{"release host and key", "updates.example.com", release_key, true}));

// The shipped program's feed names this platform.
TEST(ShippedFeed, NamesTheLinuxFeedWhenAFeedIsConfigured) {
    EXPECT_EQ(std::string(pm::config::UPDATE_ENDPOINT),
              "https://" + std::string(pm::config::UPDATE_HOST) + "/linux/latest.json");
    auto settings = updater::shipped_settings();
    // The constants built into the program decide which branch runs, so one build exercises only
    // one of them.
    if (updater::release_feed_configured(pm::config::UPDATE_HOST, pm::config::UPDATE_PUBKEY)) {
        EXPECT_EQ(settings.endpoint, pm::config::UPDATE_ENDPOINT);
    } else {
        EXPECT_EQ(settings.endpoint, "");
    }
}

}  // namespace
