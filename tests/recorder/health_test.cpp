// The level texts: the call's two sides and the voice note's meter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio_fixtures.h"
#include "recorder/health.h"

using namespace recorder_testing;

namespace {

// The timeline is built from the clocks, so `clocks` must stay declared before it. Time enters
// twice: `clocks.uptime` stamps what happens to the timeline, while `now` is the moment the health
// is asked for.
class CallHealth : public ::testing::Test {
  protected:
    ManualClocks clocks;  // uptime 50 when the timeline starts
    TempFolder folder;
    recorder::Timeline timeline{clocks.clocks()};
    std::optional<std::string> error;

    std::string health(double now) { return recorder::call_health(timeline, error, now); }
    void feed(bool microphone) {
        auto b = s16_mono(160, 1000, clocks.capture);
        timeline.append(b.buffer(), microphone, folder.path());
    }
};

// The microphone may be silent for 4 s inclusive. Counting from the start at 50, 54.0 still passes
// and 54.1 gives -1; the write at 55 moves the limit to 59. The second number stays 0 although the
// call's track has received nothing.
TEST_F(CallHealth, MicrophoneSilenceCountsFromTheStartUntilItsFirstWrite) {
    EXPECT_EQ(health(54.0), "0,0");
    EXPECT_EQ(health(54.1), "-1,0");
    clocks.uptime = 55;
    feed(true);
    EXPECT_EQ(health(59.0), "0,0");
    EXPECT_EQ(health(59.1), "-1,0");
}

// The last write was at 50, so without the restart a resume at 100 would report 50 s of silence at
// once. The count begins again at 100 and runs out after 104.
TEST_F(CallHealth, AResumeRestartsTheSilenceCount) {
    feed(true);
    timeline.pause(true);
    EXPECT_EQ(health(100), "0,0");  // paused
    clocks.uptime = 100;
    timeline.pause(false);
    EXPECT_EQ(health(104.0), "0,0");
    EXPECT_EQ(health(104.1), "-1,0");
}

// The states pile up on one timeline, so the order of the steps shows which one wins: stream
// error, then pause, then failed tracks.
TEST_F(CallHealth, FailedTracksAndStreamErrors) {
    timeline.voice().fail("x");
    EXPECT_EQ(health(50), "-1,0");
    timeline.playback().fail("y");
    EXPECT_EQ(health(50), "-1,-1");
    timeline.pause(true);
    EXPECT_EQ(health(50), "0,0");  // paused wins over failed tracks
    error = "Connection terminated";
    EXPECT_EQ(health(50), "-1,-1");  // a stream error wins over paused
}

// The microphone wrote at 50 and is asked about at 51, so its side stays 0 and the failure shows
// only in the second number.
TEST_F(CallHealth, OnlyTheCallTrackFailed) {
    feed(true);
    timeline.playback().fail("y");
    EXPECT_EQ(health(51), "0,-1");
}

struct Level {
    bool recording;
    float power_db;
    const char* text;
};

class VoiceHealth : public ::testing::TestWithParam<Level> {};

TEST_P(VoiceHealth, ScalesAndCapsTheAveragePower) {
    EXPECT_EQ(recorder::voice_health(GetParam().recording, GetParam().power_db), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Health, VoiceHealth,
                         ::testing::Values(Level{true, -20, "0.5,0"}, Level{true, -13.97f, "1.0,0"},
                                           Level{true, -13, "1.0,0"}, Level{true, 0, "1.0,0"},
                                           Level{false, -20, "-1.0,0"}));

// -160 dB is an amplitude of 1e-8, times five 5e-8. The digits depend on float rounding, so the
// value is compared with a tolerance; strtod stops at the comma.
TEST(VoiceHealthFloor, SilenceIsATinyPositiveLevel) {
    const std::string text = recorder::voice_health(true, -160);
    ASSERT_EQ(text.substr(text.size() - 2), ",0");
    EXPECT_NE(text.find("e-08"), std::string::npos) << text;
    EXPECT_NEAR(std::strtod(text.c_str(), nullptr), 5e-8, 1e-13);
}

struct FloatCase {
    float value;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

// Whole numbers keep a ".0", and small values change to an exponent between 0.0001 and 0.00001.
// 0.123456789f needs only eight digits to read back as the same float.
TEST_P(FloatText, IsTheShortestRoundTrip) {
    EXPECT_EQ(recorder::float_text(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Health, FloatText,
                         ::testing::Values(FloatCase{0.5f, "0.5"}, FloatCase{1.0f, "1.0"},
                                           FloatCase{-1.0f, "-1.0"}, FloatCase{0.0f, "0.0"},
                                           FloatCase{0.1f, "0.1"}, FloatCase{0.0001f, "0.0001"},
                                           FloatCase{0.00001f, "1e-05"},
                                           FloatCase{0.123456789f, "0.12345679"}));

}  // namespace
