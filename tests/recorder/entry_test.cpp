// The exported entry: texts in, one allocated text out, failures as
// "ERROR:" + message, the held recording slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "recorder/pm_audio.h"
#include "recorder/utf8.h"

namespace {

std::string audio(std::int32_t op, const char* text = "/") {
    std::unique_ptr<char, decltype(&std::free)> result(pm_audio(op, text), &std::free);
    EXPECT_NE(result, nullptr);
    return result ? std::string(result.get()) : std::string();
}

class UnknownCode : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(UnknownCode, AnswersTheEmptyText) {
    EXPECT_EQ(audio(GetParam(), "/tmp"), "");
}

INSTANTIATE_TEST_SUITE_P(Entry, UnknownCode, ::testing::Values(-1, 12, 255, INT32_MIN, INT32_MAX));

TEST(Entry, NothingHeld) {
    EXPECT_EQ(audio(2), "");  // stop
    EXPECT_EQ(audio(3), "-1,-1");
    EXPECT_EQ(audio(6), "ERROR:No call in progress.");
    EXPECT_EQ(audio(7), "ERROR:No call in progress.");
    EXPECT_EQ(audio(2), "");
}

TEST(Entry, CallsFromManyThreadsEachGetTheirOwnAnswer) {
    std::vector<std::thread> threads;
    std::vector<std::string> answers(16);
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&answers, i] { answers[i] = audio(i % 2 ? 3 : 99); });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i], i % 2 ? "-1,-1" : "");
}

struct Utf8Case {
    std::string in;
    std::string out;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.in);
}

class LossyUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(LossyUtf8, ReplacesEachIllFormedSubsequence) {
    EXPECT_EQ(recorder::lossy_utf8(GetParam().in), GetParam().out);
}

const std::string R = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Entry, LossyUtf8,
    ::testing::Values(Utf8Case{"/home/a/b", "/home/a/b"},
                      Utf8Case{"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA4",
                               "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA4"},
                      Utf8Case{"a\xFFz", "a" + R + "z"}, Utf8Case{"\xC0\xAF", R + R},  // overlong
                      Utf8Case{"\xED\xA0\x80", R + R + R},                             // surrogate
                      Utf8Case{"\xE2\x86", R},                        // truncated at the end
                      Utf8Case{"\xE2\x86z", R + "z"},                 // truncated before ASCII
                      Utf8Case{"\xF4\x90\x80\x80", R + R + R + R}));  // above U+10FFFF

}  // namespace
