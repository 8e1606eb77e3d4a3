// Placing converted audio in a track file: jitter, seeks, overlaps, bad
// clocks, rounding, the warnings of close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "audio_fixtures.h"
#include "recorder/operations.h"
#include "recorder/track.h"

using recorder::Track;
using namespace recorder_testing;

namespace {

// The member order matters: track takes its clock from clocks and path is built from folder, so
// each must be declared after what it uses.
class TrackTest : public ::testing::Test {
  protected:
    ManualClocks clocks;
    TempFolder folder;
    Track track{clocks.clocks().uptime};
    std::string path = folder.file("call.pcm");

    // The buffer's own time stays 0; offset alone, in seconds from the start of the file at 16000
    // frames per second, decides where the audio lands.
    void write(std::int64_t frames, std::int16_t value, double offset) {
        auto b = s16_mono(frames, value, 0);
        track.write(b.buffer(), path, offset);
    }
};

TEST_F(TrackTest, FirstBufferAtZeroIsWrittenFromByteZeroWithOwnerOnlyMode) {
    write(1600, 1000, 0);
    EXPECT_EQ(track.frames(), 1600);
    const auto samples = read_pcm(path);
    ASSERT_EQ(samples.size(), 1600u);
    EXPECT_EQ(samples.front(), 1000);
    EXPECT_EQ(samples.back(), 1000);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // last() is the uptime clock's reading at the write, not a position in the audio.
    EXPECT_EQ(track.last(), clocks.uptime);
}

TEST_F(TrackTest, AnExistingFileIsReplacedAndMadePrivate) {
    { std::ofstream(path) << std::string(10000, 'x'); }
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    write(100, 5, 0);
    // 100 frames of two bytes each: the 10000 old bytes are cut off, not just overwritten at the
    // front.
    EXPECT_EQ(std::filesystem::file_size(path), 200u);
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777, 0600u);
}

// A second buffer placed `delta` frames away from the end of a first one of
// 1600 frames.
struct Placement {
    const char* name;
    // Positive leaves a hole before the second buffer, negative makes it overlap the first.
    std::int64_t delta;
    std::int64_t frames;        // of the second buffer
    std::int64_t written_from;  // first frame of the second buffer in the file
    std::int64_t written;       // frames of it that were written
    // Whether the track reports missing audio afterwards.
    bool gap;
};

class TrackPlacement : public TrackTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(TrackPlacement, PlacesTheSecondBuffer) {
    const Placement& p = GetParam();
    write(1600, 1000, 0);
    // Moves the clock on from 50, so last() tells which of the two writes set it.
    clocks.uptime = 60;
    write(p.frames, 2000, static_cast<double>(1600 + p.delta) / 16000);

    EXPECT_EQ(track.gap(), p.gap);
    // A buffer with nothing left to write changes neither the length nor last(), which keeps the
    // first write's 50.
    EXPECT_EQ(track.frames(), p.written ? p.written_from + p.written : 1600);
    EXPECT_EQ(track.last(), p.written ? 60.0 : 50.0);
    const auto samples = read_pcm(path);
    ASSERT_EQ(static_cast<std::int64_t>(samples.size()),
              p.written ? p.written_from + p.written : 1600);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(samples.size()); ++i) {
        // Frames from written_from on hold the second buffer, those before 1600 the first, and a
        // hole between them reads as zeros. For a delta of 33, frames 1600 to 1632 are zero.
        const std::int16_t want = i >= p.written_from && p.written ? 2000 : i < 1600 ? 1000 : 0;
        ASSERT_EQ(samples[i], want) << "frame " << i;
    }
}

// Up to 32 frames either way is jitter, and the buffer goes right at the end. Further ahead, it is
// placed at its own time. Further behind, the part already covered is dropped: 40 frames behind
// leaves 760 of 800, and 1601 behind leaves 399 of 2000. At -1000, 500 frames end at 1100, before
// the end at 1600, so nothing is written. A gap is set only beyond 1600 frames, 0.1 s, in either
// direction.
INSTANTIATE_TEST_SUITE_P(
    Track, TrackPlacement,
    ::testing::Values(Placement{"Ahead20Appends", 20, 800, 1600, 800, false},
                      Placement{"Ahead32Appends", 32, 800, 1600, 800, false},
                      Placement{"Ahead33Seeks", 33, 800, 1633, 800, false},
                      Placement{"Ahead1600SeeksWithoutGap", 1600, 800, 3200, 800, false},
                      Placement{"Ahead1601SetsGap", 1601, 800, 3201, 800, true},
                      Placement{"Behind32Appends", -32, 800, 1600, 800, false},
                      Placement{"Behind40DropsTheOverlap", -40, 800, 1600, 760, false},
                      Placement{"Behind1601AlsoSetsGap", -1601, 2000, 1600, 399, true},
                      Placement{"EntirelyBehindWritesNothing", -1000, 500, 1600, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Offset {
    const char* name;
    double offset;
    // Accepted means only that write does not throw; at -1 s the 160 frames lie wholly before the
    // start of the file.
    bool accepted;
};

class TrackOffset : public TrackTest, public ::testing::WithParamInterface<Offset> {};

TEST_P(TrackOffset, ChecksTheClock) {
    const Offset& o = GetParam();
    if (o.accepted) {
        EXPECT_NO_THROW(write(160, 100, o.offset));
    } else {
        try {
            write(160, 100, o.offset);
            FAIL() << "accepted";
        } catch (const recorder::Failure& f) {
            EXPECT_STREQ(f.what(), "Audio clock changed.");
        }
        // The file is created before the time is checked.
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The accepted range runs from -1 s, included, to 86400 s, excluded. NaN and the infinities are
// refused with the same message as a finite time out of range.
INSTANTIATE_TEST_SUITE_P(
    Track, TrackOffset,
    ::testing::Values(Offset{"MinusOne", -1, true}, Offset{"AlmostADay", 86399.9, true},
                      Offset{"ADay", 86400, false}, Offset{"BelowMinusOne", -1.01, false},
                      Offset{"Infinity", kInf, false}, Offset{"MinusInfinity", -kInf, false},
                      Offset{"NaN", std::nan(""), false}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.00015625 s is 2.5 frames and gives 3, and its negative gives -3; rounding halves to even would
// give 2, and 132 for 132.5. The last case is 1.6 frames, an ordinary rounding to 2.
TEST(TrackRounding, HalvesRoundAwayFromZero) {
    EXPECT_EQ(Track::target_frame(0.00015625), 3);
    EXPECT_EQ(Track::target_frame(-0.00015625), -3);
    EXPECT_EQ(Track::target_frame(132.5 / 16000), 133);
    EXPECT_EQ(Track::target_frame(0.0001), 2);
}

TEST_F(TrackTest, AHalfFrameBeyondTheJitterRoundsIntoASeek) {
    write(100, 1000, 0);
    write(100, 1000, 132.5 / 16000);  // target 133: 33 ahead
    EXPECT_EQ(track.frames(), 233);
    // Frame 132 is the last of the hole that starts at 100; the second buffer fills 133 to 232.
    EXPECT_EQ(read_pcm(path)[132], 0);
}

TEST_F(TrackTest, InputFormatChangeRebuildsTheConverterAndWritesBoth) {
    write(1600, 1000, 0);
    auto b = float_stereo(48000, 4800, 0);
    track.write(b.buffer(), path, 0.1);
    // The resampler may hold back a few frames; most of 0.1 s arrives.
    EXPECT_GT(track.frames(), 1600 + 1500);
    EXPECT_LE(track.frames(), 1600 + 1600);
    // The first buffer peaks at 1000, so a higher value can only come from the second one,
    // converted from float.
    EXPECT_GT(track.peak(), 8000);
}

struct BadBuffer {
    const char* name;
    // Its data pointer is not set here, since the parameters are built before the test has any
    // memory to point to.
    recorder::SampleBuffer buffer;
    const char* text;
};

class TrackBadBuffer : public TrackTest, public ::testing::WithParamInterface<BadBuffer> {};

TEST_P(TrackBadBuffer, FailsWithoutCreatingTheFile) {
    std::vector<std::uint8_t> bytes(64);
    recorder::SampleBuffer buffer = GetParam().buffer;
    // A buffer that declares no bytes keeps its data pointer as it was, which is the "NoData"
    // case.
    if (buffer.bytes) buffer.data = bytes.data();
    try {
        track.write(buffer, path, 0);
        FAIL() << "accepted";
    } catch (const recorder::Failure& f) {
        EXPECT_STREQ(f.what(), GetParam().text);
    }
    // The format and size are checked before the file is created, unlike the time, which is
    // checked after.
    EXPECT_FALSE(std::filesystem::exists(path));
}

recorder::SampleBuffer bad(double rate, int channels, std::int64_t frames, std::size_t bytes) {
    recorder::SampleBuffer b;
    b.format = {rate, channels, recorder::SampleType::Int16};
    b.frames = frames;
    b.bytes = bytes;
    return b;
}

// Int16 takes two bytes per sample, so "TooShort" needs 8 * 2 * 2 = 32 bytes and declares 16. The
// other cases with 16 bytes fail on the format or the frame count instead.
INSTANTIATE_TEST_SUITE_P(
    Track, TrackBadBuffer,
    ::testing::Values(BadBuffer{"ZeroRate", bad(0, 1, 8, 16), "Unsupported audio format."},
                      BadBuffer{"NaNRate", bad(std::nan(""), 1, 8, 16),
                                "Unsupported audio format."},
                      BadBuffer{"NoChannels", bad(16000, 0, 8, 16), "Unsupported audio format."},
                      BadBuffer{"NoSamples", bad(16000, 1, 0, 16), "Unsupported audio format."},
                      BadBuffer{"TooShort", bad(16000, 2, 8, 16), "Unreadable audio buffer."},
                      BadBuffer{"NoData", bad(16000, 1, 8, 0), "Unreadable audio buffer."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackTest, AFileThatCannotBeCreatedFailsTheWrite) {
    // A directory in the file's place makes opening it for writing fail for any user, root
    // included, which file permissions would not.
    std::filesystem::create_directory(path);
    try {
        write(100, 1000, 0);
        FAIL() << "accepted";
    } catch (const recorder::Failure& f) {
        EXPECT_STREQ(f.what(), "Cannot create audio file.");
    }
}

// close(name): the warning for the user, the first that applies.
struct Closing {
    const char* name;
    std::int16_t value;  // of 1600 frames written at `offset`
    // In seconds; NaN means that nothing is written at all.
    double offset;
    bool failed;
    std::optional<std::string> warning;
};

class TrackClose : public TrackTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(TrackClose, Warns) {
    const Closing& c = GetParam();
    // NaN is only a marker here and must not reach write, which would throw on it.
    if (!std::isnan(c.offset)) write(1600, c.value, c.offset);
    if (c.failed) track.fail("Disk full.");
    EXPECT_EQ(track.close("call"), c.warning);
}

// A failure comes first, then a track without frames, then silence. A peak of 7 is silent and 8 is
// audible, by magnitude, so -8 passes. At -0.5 s the 1600 frames span -8000 to -6400, so none of
// them reach the file and the track counts as having received nothing.
INSTANTIATE_TEST_SUITE_P(
    Track, TrackClose,
    ::testing::Values(Closing{"Clean", 1000, 0, false, std::nullopt},
                      Closing{"Peak7IsSilent", 7, 0, false, "No audible signal from call."},
                      Closing{"PeakMinus8IsAudible", -8, 0, false, std::nullopt},
                      // Silent until its first audio: no gap.
                      Closing{"LateStart", 1000, 0.2, false, std::nullopt},
                      Closing{"SilenceBeatsGap", 3, 0.2, false, "No audible signal from call."},
                      Closing{"NeverWrote", 0, std::nan(""), false, "No call audio received."},
                      // Entirely before the origin: a gap but nothing written.
                      Closing{"GapWithoutFrames", 1000, -0.5, false, "No call audio received."},
                      Closing{"FailureWins", 1000, 0.2, true, "call interrupted. Disk full."},
                      Closing{"FailureWithoutFrames", 0, std::nan(""), true,
                              "call interrupted. Disk full."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
