// Semantic versions: the running version and update comparisons.
#include "core/config.h"
#include "core/semver.h"

#include <gtest/gtest.h>

namespace {

// Checks that versions parse strictly and compare by precedence. The running version is spelled
// out here, so changing it in the configuration means changing this test too.
TEST(SemVer, TheRunningVersionParses) {
    auto v = pm::parse_semver(pm::config::VERSION);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 0u);
    EXPECT_EQ(v->minor, 1u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->text(), "0.1.3");
}

TEST(SemVer, RefusesWhatIsNoVersion) {
    // Refused are wrong part counts, leading zeros, a "v" or space in front, and empty
    // identifiers.
    for (auto text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3+", "1.2.3-01",
                      "1.2.3-a..b", " 1.2.3"}) {
        EXPECT_FALSE(pm::parse_semver(text)) << text;
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Each is lower than the next.
    const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",            "1.1.0",         "2.0.0",            "10.0.0"};
    // Neighbours are compared pairwise. "beta.2" before "beta.11" needs numeric comparison; as
    // text, 11 would come first.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = pm::parse_semver(ordered[i]);
        auto b = pm::parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i];
        EXPECT_LT(*a, *b) << ordered[i] << " < " << ordered[i + 1];
    }
    // Build metadata takes no part in equality.
    EXPECT_EQ(*pm::parse_semver("1.2.3+build.5"), *pm::parse_semver("1.2.3"));
}

}  // namespace
