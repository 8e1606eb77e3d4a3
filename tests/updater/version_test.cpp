/*
 * Checks how feed versions are parsed and ranked. The table parses an offered and a running
 * version and asks whether the first is newer, which must hold only for a strictly higher one, so
 * equal versions never count as an update. A separate test lists texts that the parser has to
 * refuse.
 */
#include "shell/updater/version.h"

#include <gtest/gtest.h>

namespace {

struct NewerCase {
    const char* offered;
    const char* running;
    bool newer;
};

void PrintTo(const NewerCase& c, std::ostream* os) {
    *os << c.offered << " over " << c.running;
}

class VersionOrder : public ::testing::TestWithParam<NewerCase> {};

TEST_P(VersionOrder, DecidesWhetherTheOfferIsNewer) {
    const auto& c = GetParam();
    auto offered = updater::parse_feed_version(c.offered);
    auto running = updater::parse_feed_version(c.running);
    // Both must have parsed before they are dereferenced; a row with an invalid version fails
    // here.
    ASSERT_TRUE(offered && running);
    EXPECT_EQ(updater::is_newer(*offered, *running), c.newer) << c.offered << " vs " << c.running;
}

// Numbers compare by value, so rc.10 beats rc.9 and build.10 beats build.9. A numeric pre-release
// part ranks below a word, hence 0.1.3-1 under 0.1.3-alpha, and a shorter list of parts ranks
// below its extension. Repeated leading v's are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(
        NewerCase{"0.2.0", "0.1.3", true}, NewerCase{"0.1.4", "0.1.3", true},
        NewerCase{"1.0.0", "0.99.99", true}, NewerCase{"0.1.3", "0.1.3", false},
        NewerCase{"0.1.2", "0.1.3", false}, NewerCase{"0.0.9", "0.1.3", false},
        NewerCase{"v0.2.0", "0.1.3", true}, NewerCase{"vv0.1.3", "0.1.3", false},
        // pre-release ranks below the release with the same numbers
        NewerCase{"0.2.0-beta.1", "0.1.3", true}, NewerCase{"0.1.3-rc.1", "0.1.3", false},
        NewerCase{"0.1.3", "0.1.3-rc.1", true}, NewerCase{"0.1.3-rc.2", "0.1.3-rc.1", true},
        NewerCase{"0.1.3-rc.10", "0.1.3-rc.9", true}, NewerCase{"0.1.3-rc", "0.1.3-rc.1", false},
        NewerCase{"0.1.3-1", "0.1.3-alpha", false},
        // build metadata decides last
        NewerCase{"0.1.3+build.2", "0.1.3", true}, NewerCase{"0.1.3", "0.1.3+build.2", false},
        NewerCase{"0.1.3+build.2", "0.1.3+build.2", false},
        NewerCase{"0.1.3+build.10", "0.1.3+build.9", true},
        NewerCase{"0.1.3+build.9", "0.1.3+build.10", false},
        NewerCase{"0.1.2+build.99", "0.1.3", false}, NewerCase{"0.1.3-rc.1+zzz", "0.1.3", false}));

// A lone v, a leading zero, an empty pre-release and a capital V are all refused.
TEST(FeedVersion, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "v", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "x1.2.3", "V1.2.3"}) {
        EXPECT_FALSE(updater::parse_feed_version(text)) << text;
    }
}

}  // namespace
