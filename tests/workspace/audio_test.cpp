// The core's side of the recorder entry: how an answer becomes a result or a
// message.
#include "core/workspace/audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// With ok set, text is the expected return value; otherwise it is the message of the failure to be
// thrown.
struct ResultCase {
    std::optional<std::string> raw;  // nullopt: the recorder answered NULL
    bool ok;
    std::string text;  // the result or the message
};

void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << (c.raw ? ::testing::PrintToString(*c.raw) : "NULL");
}

class RecorderResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(RecorderResult, Table) {
    const auto& c = GetParam();
    // recorder_result gets a malloc'd copy of its own, not the parameter's buffer, and the test
    // does not touch it after the call.
    char* raw = c.raw ? ::strdup(c.raw->c_str()) : nullptr;
    try {
        auto text = workspace::recorder_result(raw);
        // Also catches a row that should have failed but returned normally.
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(text, c.text);
    } catch (const pm::Failure& f) {
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(std::string(f.what()), c.text);
    }
}

// Only the exact prefix "ERROR:" marks a failure, and what follows it is kept untrimmed. An empty
// answer is a valid result, unlike NULL. The byte FF, which is not valid UTF-8, comes out in the
// message as U+FFFD, encoded EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Answers, RecorderResult,
    ::testing::Values(ResultCase{std::nullopt, false, "Audio service unavailable"},
                      ResultCase{"", true, ""}, ResultCase{"0.25,0", true, "0.25,0"},
                      ResultCase{"ERROR:", false, ""},
                      ResultCase{"ERROR:No call in progress.", false, "No call in progress."},
                      ResultCase{"ERROR: spaced \n", false, " spaced \n"},
                      ResultCase{"ERROR", true, "ERROR"},
                      ResultCase{"error:lower case", true, "error:lower case"},
                      ResultCase{"Error:mixed", true, "Error:mixed"},
                      ResultCase{"Don\xE2\x80\x99t", true, "Don\xE2\x80\x99t"},
                      ResultCase{"ERROR:bad \xFF byte", false, "bad \xEF\xBF\xBD byte"}));

TEST(Audio, AnArgumentWithANulByteFailsWithItsPosition) {
    using namespace std::string_literals;
    try {
        // The s suffix keeps the NUL inside the string; a plain literal would be cut to "ab".
        // Positions count from zero, so the NUL after two letters is at 2.
        workspace::audio(RecorderOp::InputStatus, "ab\0c"s);
        FAIL();
    } catch (const pm::Failure& f) {
        EXPECT_STREQ(f.what(), "nul byte found in provided data at position: 2");
    }
    try {
        workspace::audio(RecorderOp::ExportReview, "\0"s);
        FAIL();
    } catch (const pm::Failure& f) {
        EXPECT_STREQ(f.what(), "nul byte found in provided data at position: 0");
    }
}

}  // namespace
