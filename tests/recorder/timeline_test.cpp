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

    // What one side captured from `from` to `to`, delivered as the capture
    // streams do: 200 ms blocks starting at `from`, each handed over in
    // 20 ms slices stamped with their own time.
    void capture(bool microphone, double from, double to, std::int16_t value) {
        const auto total = static_cast<std::int64_t>(std::llround((to - from) * 16000));
        for (std::int64_t block = 0; block < total; block += 3200) {
            auto b = s16_mono(std::min<std::int64_t>(3200, total - block), value,
                              from + static_cast<double>(block) / 16000);
            for (std::int64_t first = 0; first < b.sample.frames; first += 320) {
                timeline.append(b.buffer().slice(first, 320), microphone, folder.path());
            }
        }
    }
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
    // Silent until then: no audio is missing...
    EXPECT_FALSE(timeline.voice().gap());
    EXPECT_FALSE(timeline.playback().gap());
    EXPECT_NEAR(timeline.last_end(), 0.8, 1e-9);
    // ...but later audio that jumps ahead is.
    feed(true, 1600, 2000, 201.0);
    EXPECT_TRUE(timeline.voice().gap());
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
    clocks.capture = 112.51;
    timeline.pause(true);
    feed(false, 8000, 3000, 113);  // captured after the pause
    EXPECT_TRUE(timeline.paused());

    // 30 s later: resume.
    clocks.capture = 142.6;
    clocks.uptime = 90;
    timeline.pause(false);
    EXPECT_FALSE(timeline.paused());
    EXPECT_EQ(timeline.started(), 90);
    EXPECT_FALSE(timeline.voice().last());

    feed(true, 1600, 4000, 142.45);   // captured before the resume
    feed(true, 8000, 5000, 142.7);    // lands at lastEnd
    feed(false, 800, 6000, 142.55);   // the other side's late buffer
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

// With 200 ms blocks the two sides' deliveries straddle the moment of a
// pause or a resume at different points; the tracks are cut there all the
// same, to the frame.
TEST_F(TimelineTest, APauseEndsBothSidesWhereItCameAndTheResumeGoesOnTogether) {
    capture(true, 100.0, 112.4, 2000);
    capture(false, 100.03, 112.43, 1000);
    clocks.capture = 112.45;
    timeline.pause(true);
    // Still on its way when the pause came: kept up to the pause.
    capture(true, 112.4, 112.6, 2000);
    capture(false, 112.43, 112.63, 1000);
    capture(true, 112.6, 130, 3000);  // paused
    capture(false, 112.63, 130.03, 3000);

    clocks.capture = 142.6;
    timeline.pause(false);
    capture(true, 142.5, 143.5, 5000);  // straddles the resume
    capture(false, 142.53, 143.53, 6000);

    const auto m = mic();
    const auto c = call();
    const std::size_t paused_at = 12450 * 16;  // frames of 12.45 s
    ASSERT_EQ(m.size(), paused_at + 900 * 16);
    ASSERT_EQ(c.size(), paused_at + 930 * 16);
    EXPECT_EQ(m[paused_at - 1], 2000);
    EXPECT_EQ(m[paused_at], 5000);
    EXPECT_EQ(c[0], 0);  // the other side began 30 ms after the origin
    EXPECT_EQ(c[30 * 16], 1000);
    EXPECT_EQ(c[paused_at - 1], 1000);
    EXPECT_EQ(c[paused_at], 6000);
    EXPECT_FALSE(timeline.voice().gap());
    EXPECT_FALSE(timeline.playback().gap());
    for (auto v : c) ASSERT_NE(v, 3000);
    for (auto v : m) ASSERT_NE(v, 3000);
    EXPECT_EQ(timeline.voice().close("microphone"), std::nullopt);
    EXPECT_EQ(timeline.playback().close("call"), std::nullopt);
}

TEST_F(TimelineTest, TheStartCutsWhereTheRecordingBeginsAndALateSideLandsWhereItWasHeard) {
    timeline.begin_at(100.05);
    capture(true, 99.9, 101.5, 2000);  // straddles the start
    ASSERT_TRUE(timeline.origin());
    EXPECT_NEAR(*timeline.origin(), 100.05, 1.0 / 16000);
    capture(false, 101.3, 101.5, 1000);  // an idle output's first audio
    const auto m = mic();
    const auto c = call();
    EXPECT_EQ(m.size(), 1450u * 16);
    EXPECT_EQ(m.front(), 2000);
    ASSERT_EQ(c.size(), 1450u * 16);
    EXPECT_EQ(c[1250 * 16 - 1], 0);
    EXPECT_EQ(c[1250 * 16], 1000);
}

// A side's first audio of a stretch can reach the timeline after the
// other side's though it was captured before it: its stream's first block
// waits for the next to be dated, a monitor's for being heard. It still
// leads the stretch, and the other side moves after it; nothing is dropped
// and nothing counts as missing.
struct LateFirstAudioCase {
    const char* name;
    bool resumed;  // the stretch follows a pause (else: the recording's start)
};

class LateFirstAudio : public TimelineTest, public ::testing::WithParamInterface<LateFirstAudioCase> {};

TEST_P(LateFirstAudio, LeadsItsStretchAndTheOtherSideMovesAfterIt) {
    double start = 100.0;
    std::size_t floor = 0;  // frames before the stretch
    timeline.begin_at(start - 0.01);
    if (GetParam().resumed) {
        capture(true, 100.0, 110.0, 2000);
        capture(false, 100.0, 110.0, 1000);
        clocks.capture = 110.0;
        timeline.pause(true);
        clocks.capture = 120.0;
        timeline.pause(false);
        start = 120.0;
        floor = 160000;
    }
    capture(false, start + 0.15, start + 1.0, 6000);  // reaches the timeline first
    capture(true, start, start + 1.0, 5000);          // captured 150 ms before it

    const auto m = mic();
    const auto c = call();
    ASSERT_EQ(m.size(), floor + 16000);
    ASSERT_EQ(c.size(), floor + 16000);
    EXPECT_EQ(m[floor], 5000);
    EXPECT_EQ(c[floor + 2400 - 1], 0);
    EXPECT_EQ(c[floor + 2400], 6000);
    if (floor > 0) {
        EXPECT_EQ(m[floor - 1], 2000);
        EXPECT_EQ(c[floor - 1], 1000);
    }
    EXPECT_EQ(timeline.voice().close("microphone"), std::nullopt);
    EXPECT_EQ(timeline.playback().close("call"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stretches, LateFirstAudio,
                         ::testing::Values(LateFirstAudioCase{"AtTheStart", false},
                                           LateFirstAudioCase{"AfterAResume", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A side that arrives after seconds of the other's audio is no late
// delivery: what was written stays, and the overlap is what is missing.
TEST_F(TimelineTest, SecondsOfWrittenAudioAreNotMovedForALateSide) {
    capture(false, 100.0, 106.0, 1000);
    capture(true, 99.0, 106.0, 2000);
    const auto c = call();
    ASSERT_EQ(c.size(), 96000u);
    EXPECT_EQ(c[0], 1000);
    EXPECT_EQ(mic().size(), 96000u);
    EXPECT_TRUE(timeline.voice().gap());
    EXPECT_FALSE(timeline.playback().gap());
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
