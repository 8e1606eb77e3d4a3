// Two tracks on one time axis: the origin, pausing, resuming, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio_fixtures.h"
#include "recorder/timeline.h"

using recorder::Timeline;
using namespace recorder_testing;

namespace {

class TimelineTest : public ::testing::Test {
  protected:
    ManualClocks clocks;
    TempFolder folder;
    Timeline timeline{clocks.clocks()};

    void feed(bool microphone, std::int64_t frames, std::int16_t value, double pts) {
        auto b = s16_mono(frames, value, pts);
        timeline.append(b.buffer(), microphone, folder.path());
    }
    std::vector<std::int16_t> mic() { return read_pcm(folder.file("mic.pcm")); }
    std::vector<std::int16_t> call() { return read_pcm(folder.file("call.pcm")); }
};

TEST_F(TimelineTest, TheFirstBufferOfEitherTrackDefinesTheOrigin) {
    feed(false, 8000, 1000, 200.0);  // system audio first
    feed(true, 8000, 2000, 200.3);   // microphone 0.3 s later
    EXPECT_EQ(timeline.origin(), 200.0);
    const auto m = mic();
    ASSERT_EQ(m.size(), 4800u + 8000u);
    EXPECT_EQ(m[4799], 0);
    EXPECT_EQ(m[4800], 2000);
    EXPECT_TRUE(timeline.voice().gap());
    EXPECT_FALSE(timeline.playback().gap());
    EXPECT_NEAR(timeline.last_end(), 0.8, 1e-9);
    EXPECT_EQ(timeline.voice().close("microphone"), "Some microphone audio may be missing.");
}

TEST_F(TimelineTest, InvalidEmptyAndUntimedBuffersAreDropped) {
    auto invalid = s16_mono(100, 1000, 10);
    invalid.sample.valid = false;
    timeline.append(invalid.buffer(), false, folder.path());
    feed(false, 0, 1000, 10);
    feed(false, 100, 1000, std::nan(""));
    feed(false, 100, 1000, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(timeline.origin());
    EXPECT_FALSE(std::filesystem::exists(folder.file("call.pcm")));
}

TEST_F(TimelineTest, PausedTimeIsCutOutOfBothTracks) {
    // 12.5 s of both sides, in half-second buffers.
    for (int i = 0; i < 25; ++i) {
        feed(false, 8000, 1000, 100 + 0.5 * i);
        feed(true, 8000, 2000, 100 + 0.5 * i + 0.01);
    }
    EXPECT_NEAR(timeline.last_end(), 12.51, 1e-9);
    timeline.pause(true);
    feed(false, 8000, 3000, 113);  // dropped while paused
    EXPECT_TRUE(timeline.paused());

    // 30 s later: resume.
    clocks.capture = 142.6;
    clocks.uptime = 90;
    timeline.pause(false);
    EXPECT_FALSE(timeline.paused());
    EXPECT_EQ(timeline.started(), 90);
    EXPECT_FALSE(timeline.voice().last());

    feed(true, 8000, 4000, 142.5);    // captured before the resume
    feed(true, 8000, 5000, 142.7);    // lands at lastEnd
    feed(false, 8000, 6000, 142.55);  // the other side's late buffer
    feed(false, 8000, 7000, 142.75);

    const auto m = mic();
    const auto c = call();
    const std::size_t resumed = static_cast<std::size_t>(12.51 * 16000);
    ASSERT_EQ(m.size(), resumed + 8000);
    EXPECT_EQ(m[resumed - 1], 2000);
    EXPECT_EQ(m[resumed], 5000);
    // 12.55 s after the resumed origin: 12.5 s of written call audio, then
    // a seek to 12.51 + 0.05 s.
    const std::size_t call_at = static_cast<std::size_t>((12.51 + 0.05) * 16000);
    ASSERT_EQ(c.size(), call_at + 8000);
    EXPECT_EQ(c[200000 - 1], 1000);
    EXPECT_EQ(c[call_at - 1], 0);
    EXPECT_EQ(c[call_at], 7000);
    for (auto s : c) ASSERT_NE(s, 3000);
    for (auto s : c) ASSERT_NE(s, 6000);
}

TEST_F(TimelineTest, PausingTwiceOrResumingARunningTimelineOnlySetsTheFlag) {
    feed(false, 1600, 1000, 10);
    timeline.pause(false);  // running: nothing to resume
    feed(false, 1600, 1000, 10.1);
    EXPECT_EQ(timeline.playback().frames(), 3200);
    timeline.pause(true);
    timeline.pause(true);
    clocks.capture = 20;
    timeline.pause(false);
    feed(false, 1600, 1000, 20.5);
    EXPECT_EQ(timeline.playback().frames(), 4800);  // right after lastEnd 0.2 s
}

TEST_F(TimelineTest, AFailedTrackGetsNothingMoreAndTheOtherGoesOn) {
    std::filesystem::create_directory(folder.file("mic.pcm"));  // cannot be created
    feed(true, 1600, 2000, 10);
    feed(false, 1600, 1000, 10);
    feed(true, 1600, 2000, 10.1);
    feed(false, 1600, 1000, 10.1);
    EXPECT_EQ(timeline.voice().failure(), "Cannot create audio file.");
    EXPECT_NEAR(timeline.last_end(), 0.2, 1e-9);
    EXPECT_EQ(timeline.playback().frames(), 3200);
    EXPECT_EQ(timeline.voice().close("microphone"),
              "microphone interrupted. Cannot create audio file.");
    EXPECT_EQ(timeline.playback().close("call"), std::nullopt);
}

TEST_F(TimelineTest, ABadClockFailsOnlyThatTrack) {
    feed(false, 1600, 1000, 10);
    feed(true, 1600, 2000, 10 + 86400);  // a day after the origin
    feed(false, 1600, 1000, 10.1);
    EXPECT_EQ(timeline.voice().failure(), "Audio clock changed.");
    EXPECT_FALSE(timeline.playback().failure());
    EXPECT_EQ(timeline.playback().frames(), 3200);
}

TEST_F(TimelineTest, ABufferForAFailedTrackStillConsumesAPendingResume) {
    std::filesystem::create_directory(folder.file("mic.pcm"));
    feed(true, 1600, 2000, 10);  // sets the origin, fails the track
    feed(false, 1600, 1000, 10);
    timeline.pause(true);
    clocks.capture = 30;
    timeline.pause(false);
    feed(true, 1600, 2000, 31);     // re-anchors at lastEnd 0.1
    feed(false, 1600, 1000, 31.5);  // 0.5 s later on the new axis
    EXPECT_EQ(timeline.playback().frames(), 1600 + 8000 + 1600);
}

}  // namespace
