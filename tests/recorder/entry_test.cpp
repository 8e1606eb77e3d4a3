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

namespace {

// Takes ownership of the text pm_audio returns and releases it with free, the match for its
// allocation. A null answer is recorded as a failure but becomes "", so the caller's comparison
// still runs.
std::string audio(std::int32_t op, const char* text = "/") {
    std::unique_ptr<char, decltype(&std::free)> result(pm_audio(op, text), &std::free);
    EXPECT_NE(result, nullptr);
    return result ? std::string(result.get()) : std::string();
}

class UnknownCode : public ::testing::TestWithParam<std::int32_t> {};

// An unknown code gives the same "" as a stop with nothing held, not an "ERROR:" text.
TEST_P(UnknownCode, AnswersTheEmptyText) {
    EXPECT_EQ(audio(GetParam(), "/tmp"), "");
}

INSTANTIATE_TEST_SUITE_P(Entry, UnknownCode, ::testing::Values(-1, 12, 255, INT32_MIN, INT32_MAX));

// The closing stop repeats the first one, after the queries between them.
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
        // The vector has its 16 elements before any thread starts, so each thread writes its own
        // without a reallocation; `i` is copied because the loop moves on.
        threads.emplace_back([&answers, i] { answers[i] = audio(i % 2 ? 3 : 99); });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i], i % 2 ? "-1,-1" : "");
}

}  // namespace
