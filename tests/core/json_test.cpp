// The JSON reader and writer used at every boundary.
#include "core/json.h"
#include "core/workspace/msg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Pins down how JSON text is read and written: sorted compact output, exact error positions,
// repeated keys, nesting limits and the text of floating-point numbers. Two readers are covered,
// the plain one and one that also records which objects repeated a key; the tables for document
// end and nesting depth run every case through both, so that they cannot drift apart. Reading and
// writing have separate depth limits, 512 and 1024 levels, and both report an excess as
// `JsonTooDeep`.
TEST(JsonWriter, IsCompactWithKeysSortedAtEveryDepth) {
    auto doc = pm::parse_tracking_repeats(R"({"z":1,"a":{"y":[{"b":2,"a":1}],"x":null},"m":"é"})");
    EXPECT_EQ(pm::write(doc.value), R"({"a":{"x":null,"y":[{"a":1,"b":2}]},"m":"é","z":1})");
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNull) {
    // The list of pairs becomes an object. JSON has no spelling for NaN or infinity, so both turn
    // into null, and "inf" comes first in the output because keys are sorted.
    pm::Json v = {{"seconds", std::numeric_limits<double>::quiet_NaN()},
                  {"inf", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(pm::write(v), R"({"inf":null,"seconds":null})");
}

TEST(JsonReader, TellsWhereAnObjectRepeatedAKey) {
    auto doc = pm::parse_tracking_repeats(
        R"({"state":{"mode":"idle","mode":"recording","a/b":1,"a/b":2},"list":[{"k":1,"k":2}]})");
    EXPECT_EQ(doc.value["state"]["mode"], "recording");  // the last one is kept
    // The first argument is the path of the object, the second the plain key. A slash inside the
    // key therefore needs no escaping, as "a/b" shows.
    EXPECT_TRUE(doc.repeats_key("/state", "mode"));
    EXPECT_TRUE(doc.repeats_key("/state", "a/b"));
    // The empty path is the root object, which has "state" only once; the repeat inside it does
    // not count for the root's own keys.
    EXPECT_FALSE(doc.repeats_key("", "state"));
    EXPECT_TRUE(doc.repeats_within("/state"));
    // This query also covers everything below the path: the repeat sits in `/list/0`, not in the
    // list itself.
    EXPECT_TRUE(doc.repeats_within("/list"));
    EXPECT_TRUE(doc.repeats_key("/list/0", "k"));
    // Paths match by whole segments, so "/stat" must not match "/state".
    EXPECT_FALSE(doc.repeats_within("/stat"));
}

TEST(JsonReader, NoRepeatsInAPlainDocument) {
    // The same key at another depth or in a sibling object is no repeat; only two equal keys in
    // one object are.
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

using namespace std::string_literals;

// The text is a `std::string` because several cases hold NUL bytes. Those literals carry the `s`
// suffix, without which they would end at the first NUL and lose the very part under test.
struct EndCase {
    const char* name;
    std::string text;
    const char* where;  // nullptr: read; else the position of the refusal
    bool at_end;        // refused where the value should have ended
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class DocumentEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DocumentEnd, OnlyWhiteSpaceMayFollowTheValue) {
    const auto& c = GetParam();
    // Wrapping both readers as functions with one result type lets the same checks run on each.
    const std::vector<std::function<pm::Json()>> readers = {
        [&] { return pm::parse(c.text); },
        [&] { return pm::parse_tracking_repeats(c.text).value; },
    };
    for (const auto& read : readers) {
        if (c.where == nullptr) {
            EXPECT_NO_THROW(read());
            continue;
        }
        try {
            const pm::Json value = read();
            ADD_FAILURE() << "read as " << value.dump();
        } catch (const pm::Json::parse_error& e) {
            // The page's text of the reader's error: position, then the fault.
            const std::string text = workspace::msg(e);
            // The prefix pins the position and the kind of fault, while the library's wording in
            // between stays open.
            EXPECT_THAT(text, ::testing::StartsWith("parse error at "s + c.where +
                                                    ": syntax error while parsing value - "));
            if (c.at_end) {
                EXPECT_THAT(text, ::testing::EndsWith("; expected end of input"));
            }
        }
    }
}

// Columns count from 1. `{"token":"first"}` is 17 characters, so a NUL right after it is at column
// 18, and garbage after one more space at column 19. A NUL inside a string or before the value is
// also refused, but there the value was not complete, so the text need not say that the end was
// expected.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentEnd,
    ::testing::Values(
        EndCase{"WhiteSpaceAfter", "{\"token\":\"first\"} \t\r\n", nullptr, false},
        EndCase{"WhiteSpaceAround", " \n[1, 2]\n", nullptr, false},
        EndCase{"NulThenGarbage", "{\"token\":\"first\"}\0garbage"s, "line 1, column 18", true},
        EndCase{"NulAtTheEnd", "{\"token\":\"first\"}\0"s, "line 1, column 18", true},
        EndCase{"NulAfterWhiteSpaceOnTheNextLine", "{\"a\":1}\n  \0{\"a\":2}"s,
                "line 2, column 3", true},
        EndCase{"GarbageAfter", "{\"token\":\"first\"} garbage", "line 1, column 19", true},
        EndCase{"ASecondValue", "{\"a\":1}{\"b\":2}", "line 1, column 8", true},
        EndCase{"NulInsideAString", "{\"a\":\"x\0y\"}"s, "line 1, column 8", false},
        EndCase{"NulBeforeTheValue", "\0{}"s, "line 1, column 1", false},
        EndCase{"Nothing", "", "line 1, column 1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// `depth` containers around `inner`, each opened with `open` and closed
// with `close`.
std::string nested(std::size_t depth, const std::string& open, const std::string& close,
                   const std::string& inner = "") {
    // `nested(2, "[", "]", "0")` gives `[[0]]`.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

struct DepthCase {
    const char* name;
    std::string text;
    bool read;  // false: refused for its depth
};

// Prints the name only, which keeps texts of up to 200 KB out of the test output.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class NestingDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepth, IsReadUpToTheLimitAndRefusedBeyondIt) {
    const auto& c = GetParam();
    const std::vector<std::function<void()>> readers = {
        [&] { pm::parse(c.text); },
        [&] { pm::parse_tracking_repeats(c.text); },
    };
    for (const auto& read : readers) {
        if (c.read) {
            EXPECT_NO_THROW(read());
        } else {
            try {
                read();
                FAIL() << "read";
            } catch (const pm::JsonTooDeep& e) {
                // The message must be the same from both readers and name the limit.
                EXPECT_STREQ(e.what(), "JSON nested deeper than 512 levels");
            }
        }
    }
}

// Arrays and objects count together: one array around 511 objects is exactly 512 levels and is
// read, while 513 of either kind is refused. The unclosed rows must report the depth and not the
// absent brackets, so the reader has to stop while descending, before it reaches the end of the
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, NestingDepth,
    ::testing::Values(
        DepthCase{"ArraysAtTheLimit", nested(512, "[", "]"), true},
        DepthCase{"ObjectsAtTheLimit", "[" + nested(511, R"({"a":)", "}", "0") + "]", true},
        DepthCase{"ArraysOneBeyond", nested(513, "[", "]"), false},
        DepthCase{"ObjectsOneBeyond", nested(513, R"({"a":)", "}", "0"), false},
        // Unclosed: the depth is the first fault the reader meets.
        DepthCase{"SixtyKilobytesOfOpenBrackets", std::string(60 * 1024, '['), false},
        DepthCase{"TwoHundredKilobytesOfOpenBrackets", std::string(200 * 1024, '['), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReader, RepeatsFarDownUnderLongKeysAreFoundAndCostOnlyTheirText) {
    // 500 levels under 1 KB keys, then 4000 objects that each repeat a key:
    // a reader that spelled out the path of every open container or repeat
    // would build gigabytes of pointers from this half megabyte.
    const std::string key(1000, 'k');
    std::string text, pointer;
    // Text and pointer grow in step, so `pointer` ends up as the path of the array inside the
    // innermost object, about 500 KB long.
    for (int i = 0; i < 500; ++i) {
        text += "{\"" + key + "\":";
        pointer += "/" + key;
    }
    text += "[";
    for (int i = 0; i < 4000; ++i) text += std::string(i ? "," : "") + R"({"r":1,"r":2,"a/b":0})";
    text += "]" + std::string(500, '}');

    auto doc = pm::parse_tracking_repeats(text);
    EXPECT_TRUE(doc.repeats_key(pointer + "/0", "r"));
    EXPECT_TRUE(doc.repeats_key(pointer + "/3999", "r"));
    EXPECT_FALSE(doc.repeats_key(pointer + "/3999", "a/b"));
    // The elements are 0 to 3999, so index 4000 is just past the end; the next check asks about
    // the array itself, which has no keys.
    EXPECT_FALSE(doc.repeats_key(pointer + "/4000", "r"));
    EXPECT_FALSE(doc.repeats_key(pointer, "r"));
    EXPECT_TRUE(doc.repeats_within("/" + key));
    EXPECT_TRUE(doc.repeats_within(pointer + "/17"));
    // The added letter makes a different segment that merely starts with the same text.
    EXPECT_FALSE(doc.repeats_within("/" + key + "x"));
    // Walks down by pointer into the document, so no level is copied.
    const pm::Json* list = &doc.value;
    for (int i = 0; i < 500; ++i) list = &(*list)[key];
    ASSERT_EQ(list->size(), 4000u);
    EXPECT_EQ((*list)[3999]["r"], 2);  // the last occurrence is kept
}

TEST(JsonWriter, RefusesADocumentNestedBeyondItsLimitInsteadOfOverflowingTheStack) {
    // Builds `depth` arrays with a 1 in the innermost, so `nest(3)` is `[[[1]]]`. It descends in a
    // loop, not by recursion, so that building 100000 levels uses no stack per level. `at` stays
    // valid because each array gets just one element.
    auto nest = [](std::size_t depth) {
        pm::Json root = pm::Json::array();
        pm::Json* at = &root;
        for (std::size_t i = 1; i < depth; ++i) {
            at->push_back(pm::Json::array());
            at = &at->back();
        }
        at->push_back(1);
        return root;
    };
    const std::size_t limit = pm::JSON_WRITE_DEPTH_LIMIT;
    // The "[1]" in the middle is itself a level, hence one bracket fewer on either side.
    EXPECT_EQ(pm::write(nest(limit)),
              std::string(limit - 1, '[') + "[1]" + std::string(limit - 1, ']'));
    // One level too many checks the exact edge; 100000 checks that the writer stops early at a
    // depth far past it.
    for (std::size_t depth : {pm::JSON_WRITE_DEPTH_LIMIT + 1, std::size_t{100000}}) {
        try {
            pm::write(nest(depth));
            FAIL() << depth;
        } catch (const pm::JsonTooDeep& e) {
            EXPECT_STREQ(e.what(), "JSON nested deeper than 1024 levels");
        }
    }
}

struct FloatCase {
    float value;
    const char* text;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

class Float32Text : public ::testing::TestWithParam<FloatCase> {};

// Shortest is meant for a 32-bit float: 0.1f must give "0.1", whereas widened to a double it would
// print as 0.10000000149011612. Whole numbers keep ".0", and NaN becomes null as in the writer.
TEST_P(Float32Text, IsTheShortestDecimalThatReadsBack) {
    EXPECT_EQ(pm::float32_text(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Levels, Float32Text,
                         ::testing::Values(FloatCase{0.0f, "0.0"}, FloatCase{-1.0f, "-1.0"},
                                           FloatCase{0.1f, "0.1"}, FloatCase{0.123456789f, "0.12345679"},
                                           FloatCase{1e-7f, "1e-07"},
                                           FloatCase{std::numeric_limits<float>::quiet_NaN(), "null"}));

TEST(Float64Text, WholeNumbersEndInPointZero) {
    // Without the ".0" the text would read back as an integer instead of a floating-point number.
    EXPECT_EQ(pm::float64_text(12.0), "12.0");
    EXPECT_EQ(pm::float64_text(0.1), "0.1");
    EXPECT_EQ(pm::float64_text(1234.5678), "1234.5678");
}

}  // namespace
