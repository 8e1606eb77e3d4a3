// The JSON reader and writer used at every boundary.
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(JsonWriter, IsCompactWithKeysSortedAtEveryDepth) {
    auto doc = pm::parse_tracking_repeats(R"({"z":1,"a":{"y":[{"b":2,"a":1}],"x":null},"m":"é"})");
    EXPECT_EQ(pm::write(doc.value), R"({"a":{"x":null,"y":[{"a":1,"b":2}]},"m":"é","z":1})");
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNull) {
    pm::Json v = {{"seconds", std::numeric_limits<double>::quiet_NaN()},
                  {"inf", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(pm::write(v), R"({"inf":null,"seconds":null})");
}

TEST(JsonReader, TellsWhereAnObjectRepeatedAKey) {
    auto doc = pm::parse_tracking_repeats(
        R"({"state":{"mode":"idle","mode":"recording","a/b":1,"a/b":2},"list":[{"k":1,"k":2}]})");
    EXPECT_EQ(doc.value["state"]["mode"], "recording");  // the last one is kept
    EXPECT_TRUE(doc.repeats_key("/state", "mode"));
    EXPECT_TRUE(doc.repeats_key("/state", "a/b"));
    EXPECT_FALSE(doc.repeats_key("", "state"));
    EXPECT_TRUE(doc.repeats_within("/state"));
    EXPECT_TRUE(doc.repeats_within("/list"));
    EXPECT_TRUE(doc.repeats_key("/list/0", "k"));
    EXPECT_FALSE(doc.repeats_within("/stat"));
}

TEST(JsonReader, NoRepeatsInAPlainDocument) {
    auto doc = pm::parse_tracking_repeats(R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})");
    EXPECT_TRUE(doc.repeated.empty());
}

TEST(JsonReader, MalformedTextFailsWithItsPosition) {
    try {
        pm::parse_tracking_repeats("{\"a\":\n tru}");
        FAIL() << "no error";
    } catch (const pm::Json::parse_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
}

struct FloatCase {
    float value;
    const char* text;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

class Float32Text : public ::testing::TestWithParam<FloatCase> {};

TEST_P(Float32Text, IsTheShortestDecimalThatReadsBack) {
    EXPECT_EQ(pm::float32_text(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Levels, Float32Text,
                         ::testing::Values(FloatCase{0.0f, "0.0"}, FloatCase{-1.0f, "-1.0"},
                                           FloatCase{0.1f, "0.1"}, FloatCase{0.123456789f, "0.12345679"},
                                           FloatCase{1e-7f, "1e-07"},
                                           FloatCase{std::numeric_limits<float>::quiet_NaN(), "null"}));

TEST(Float64Text, WholeNumbersEndInPointZero) {
    EXPECT_EQ(pm::float64_text(12.0), "12.0");
    EXPECT_EQ(pm::float64_text(0.1), "0.1");
    EXPECT_EQ(pm::float64_text(1234.5678), "1234.5678");
}

}  // namespace
