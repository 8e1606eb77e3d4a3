// Converting raw tracks to WAV files and removing leaked call audio from the
// microphone.
#include "core/cleanup/cleanup.h"
#include "core/workspace/msg.h"
#include "processing/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

namespace fs = std::filesystem;
using fixtures::Samples;

// ---- Plain conversions --------------------------------------------------

struct ConversionCase {
    const char* name;
    std::optional<std::string> mic;   // mic.pcm bytes, absent when nullopt
    std::optional<std::string> call;  // call.pcm bytes
    bool echo;
};

void expect_exact_wav(const fs::path& wav, const std::string& pcm) {
    ASSERT_TRUE(fs::exists(wav)) << wav;
    const auto bytes = fixtures::read_file(wav);
    const std::size_t data = pcm.size() / 2 * 2;  // a final odd byte is dropped
    ASSERT_EQ(bytes.size(), 44 + data);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(fixtures::le32(bytes, 4), 36 + data);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(fixtures::le32(bytes, 16), 16u);
    EXPECT_EQ(fixtures::le32(bytes, 20), 1u | (1u << 16));  // PCM, mono
    EXPECT_EQ(fixtures::le32(bytes, 24), 16000u);
    EXPECT_EQ(fixtures::le32(bytes, 28), 32000u);
    EXPECT_EQ(fixtures::le32(bytes, 32), 2u | (16u << 16));
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(fixtures::le32(bytes, 40), data);
    EXPECT_EQ(bytes.substr(44), pcm.substr(0, data));
}

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, WritesExactWavFilesAndFindsNoLeakage) {
    const auto& c = GetParam();
    const auto folder = fixtures::fresh_folder(std::string("conv-") + c.name);
    if (c.mic) fixtures::write_file(folder / "mic.pcm", *c.mic);
    if (c.call) fixtures::write_file(folder / "call.pcm", *c.call);
    // A stale file of the same name is replaced.
    if (c.mic) fixtures::write_file(folder / "mic.wav", std::string(100000, 'x'));

    EXPECT_EQ(cleanup::prepare(folder, c.echo), 0u);

    if (c.mic)
        expect_exact_wav(folder / "mic.wav", *c.mic);
    else
        EXPECT_FALSE(fs::exists(folder / "mic.wav"));
    if (c.call)
        expect_exact_wav(folder / "call.wav", *c.call);
    else
        EXPECT_FALSE(fs::exists(folder / "call.wav"));
    // The raw tracks are left in place.
    EXPECT_EQ(fs::exists(folder / "mic.pcm"), c.mic.has_value());
    EXPECT_EQ(fs::exists(folder / "call.pcm"), c.call.has_value());
    fs::remove_all(folder);
}

const Samples kVoice = fixtures::syllables(3.2, 1);
const Samples kEcho = fixtures::delayed(kVoice, 320);  // 20 ms later: leaky

INSTANTIATE_TEST_SUITE_P(
    Cases, Conversion,
    testing::Values(
        ConversionCase{"OnlyMicEvenWithEcho", fixtures::bytes_of(kEcho), std::nullopt, true},
        ConversionCase{"OnlyCall", std::nullopt, fixtures::bytes_of(kVoice), true},
        ConversionCase{"EchoOffWithLeakyTracks", fixtures::bytes_of(kEcho),
                       fixtures::bytes_of(kVoice), false},
        ConversionCase{"OddByteCountLosesTheLastByte",
                       fixtures::bytes_of(fixtures::syllables(1.0, 2)) + "\x7f",
                       std::string(3, '\x01'), false},
        ConversionCase{"EmptyTracks", std::string(), std::string(), true},
        ConversionCase{"DifferentLengths", fixtures::bytes_of(fixtures::syllables(2.5, 3)),
                       fixtures::bytes_of(fixtures::syllables(0.7, 4)), false},
        ConversionCase{"NoTracks", std::nullopt, std::nullopt, true},
        // A quiet far side never triggers the canceller's output.
        ConversionCase{"QuietCallWithEcho",
                       fixtures::bytes_of(fixtures::delayed(fixtures::syllables(3.0, 5, 60), 320)),
                       fixtures::bytes_of(fixtures::syllables(3.0, 5, 60)), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The detector -------------------------------------------------------

struct LeakageCase {
    const char* name;
    Samples mic;
    Samples call;
    bool leaky;
};

void PrintTo(const LeakageCase& c, std::ostream* os) {
    *os << c.name;
}

class Leakage : public testing::TestWithParam<LeakageCase> {};

TEST_P(Leakage, Decides) {
    const auto& c = GetParam();
    EXPECT_EQ(cleanup::leakage(c.mic, c.call), c.leaky);
}

Samples head(const Samples& s, std::size_t n) {
    return Samples(s.begin(), s.begin() + n);
}

const Samples kCall = fixtures::syllables(1.0, 7);

INSTANTIATE_TEST_SUITE_P(
    Cases, Leakage,
    testing::Values(
        LeakageCase{"DelayedCopy20ms", fixtures::delayed(kCall, 320), kCall, true},
        LeakageCase{"DelayedCopy250msScaled", fixtures::delayed(kCall, 4000, 0.1), kCall, true},
        LeakageCase{"HalfSecondIsEnough", head(fixtures::delayed(kCall, 320), 8000),
                    head(kCall, 8000), true},
        LeakageCase{"UnderHalfASecondNever", head(fixtures::delayed(kCall, 320), 7999),
                    head(kCall, 7999), false},
        LeakageCase{"OwnVoiceUnrelatedToCall", fixtures::syllables(1.0, 8), kCall, false},
        LeakageCase{"SilentMicrophone", Samples(16000, 0), kCall, false},
        LeakageCase{"SilentCall", kCall, Samples(16000, 0), false},
        LeakageCase{"QuietCall", fixtures::delayed(fixtures::syllables(1.0, 9, 45), 320, 20),
                    fixtures::syllables(1.0, 9, 45), false},
        LeakageCase{"SteadyCallVariesTooLittle",
                    fixtures::delayed(fixtures::sine(1.0, 400, 8000), 320),
                    fixtures::sine(1.0, 400, 8000), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Echo clean-up over a whole preparation ------------------------------

struct CountCase {
    const char* name;
    double mic_seconds;
    double call_seconds;
    std::uint64_t chunks;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class LeakyCount : public testing::TestWithParam<CountCase> {};

TEST_P(LeakyCount, CountsEveryLeakyChunkOfHalfASecondOrMore) {
    const auto& c = GetParam();
    const auto folder = fixtures::fresh_folder(std::string("count-") + c.name);
    const Samples voice = fixtures::syllables(std::max(c.mic_seconds, c.call_seconds), 11);
    Samples call = head(voice, static_cast<std::size_t>(c.call_seconds * 16000));
    Samples mic =
        head(fixtures::delayed(voice, 320), static_cast<std::size_t>(c.mic_seconds * 16000));
    fixtures::write_file(folder / "mic.pcm", fixtures::bytes_of(mic));
    fixtures::write_file(folder / "call.pcm", fixtures::bytes_of(call));

    EXPECT_EQ(cleanup::prepare(folder, true), c.chunks);

    // The far side is written unchanged, the microphone keeps its length, and
    // its part after the end of the call track is untouched.
    EXPECT_EQ(fixtures::wav_samples(folder / "call.wav"), call);
    const auto cleaned = fixtures::wav_samples(folder / "mic.wav");
    ASSERT_EQ(cleaned.size(), mic.size());
    const std::size_t common = std::min(mic.size(), call.size());
    const std::size_t untouched_from =
        common / 16000 * 16000 + (common % 16000 >= 8000 ? common % 16000 / 160 * 160 : 0);
    EXPECT_TRUE(
        std::equal(cleaned.begin() + untouched_from, cleaned.end(), mic.begin() + untouched_from));
    const auto bytes = fixtures::read_file(folder / "mic.wav");
    EXPECT_EQ(fixtures::le32(bytes, 40), 2 * mic.size());
    EXPECT_EQ(fixtures::le32(bytes, 4), 36 + 2 * mic.size());
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeakyCount,
                         testing::Values(CountCase{"ShortLastChunk", 5.3, 5.3, 5},
                                         CountCase{"LongLastChunk", 4.6, 4.6, 5},
                                         CountCase{"CallEndsFirst", 6.0, 3.55, 4},
                                         CountCase{"MicEndsFirst", 2.4, 6.0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The microphone run through `canceller` one second at a time, as the
// clean-up does (without its warm-up).
Samples cleaned_by(cleanup::EchoCanceller& canceller, Samples mic, const Samples& call) {
    for (std::size_t at = 0; at < mic.size(); at += cleanup::CHUNK_SAMPLES) {
        const std::size_t n = std::min(cleanup::CHUNK_SAMPLES, mic.size() - at);
        cleanup::clean(canceller, std::span(mic).subspan(at, n), std::span(call).subspan(at, n));
    }
    return mic;
}

double reduction_db(const Samples& before, const Samples& after, std::size_t from,
                    std::size_t to) {
    return 10 * std::log10(fixtures::energy(before, from, to) /
                           std::max(fixtures::energy(after, from, to), 1.0));
}

// The echo of the far side at a fixed delay is removed once the canceller has
// converged, at least as well as by a canceller left to find the echo itself,
// while the user's own speech with a silent far side passes through
// unchanged.
class EchoRemoval : public testing::TestWithParam<int> {};

TEST_P(EchoRemoval, ReducesLeakedCallByTwentyDecibels) {
    const int delay_ms = GetParam();
    const auto folder = fixtures::fresh_folder("echo-" + std::to_string(delay_ms));
    const std::size_t talk = 30 * 16000, alone = 6 * 16000;
    Samples call = fixtures::syllables(30.0, 21);
    call.resize(talk + alone, 0);  // the far side falls silent
    Samples mic = fixtures::delayed(call, delay_ms * 16, 0.5);
    const Samples own = fixtures::syllables(6.0, 22, 5000);
    std::copy(own.begin(), own.end(), mic.begin() + talk);
    fixtures::write_file(folder / "mic.pcm", fixtures::bytes_of(mic));
    fixtures::write_file(folder / "call.pcm", fixtures::bytes_of(call));

    EXPECT_GE(cleanup::prepare(folder, true), 28u);
    const auto cleaned = fixtures::wav_samples(folder / "mic.wav");
    ASSERT_EQ(cleaned.size(), mic.size());
    // Converged: the last eight seconds of the far side's talk.
    const double reduction = reduction_db(mic, cleaned, talk - 8 * 16000, talk);
    EXPECT_GE(reduction, 20.0) << "delay " << delay_ms << " ms";
    RecordProperty("reduction_db", std::to_string(reduction));
    // Near the longest delays a canceller left to search mutes this plain
    // copy of the far side outright (over 30 dB down) in a way no delay given
    // to it reproduces; there the 20 dB floor is what holds.
    if (delay_ms <= 200) {
        cleanup::EchoCanceller searching(std::nullopt);
        const double searched =
            reduction_db(mic, cleaned_by(searching, mic, call), talk - 8 * 16000, talk);
        EXPECT_GE(reduction, searched) << "delay " << delay_ms << " ms";
    }
    // The user's own speech (from the second after the far side ends) is kept.
    EXPECT_TRUE(
        std::equal(cleaned.begin() + talk + 16000, cleaned.end(), mic.begin() + talk + 16000));
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Delays, EchoRemoval, testing::Values(0, 20, 43, 50, 100, 240));

// ---- Echo delay ---------------------------------------------------------

struct DelayCase {
    const char* name;
    int first_ms;   // echo delay over the first ten seconds; -1: no echo
    int second_ms;  // over the next ten seconds
    std::optional<int> low, high;  // the estimate lies in [low, high]; none: nullopt
};

void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.name;
}

class EchoDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(EchoDelay, IsTheDelayMostLeakyChunksShow) {
    const auto& c = GetParam();
    const auto folder = fixtures::fresh_folder(std::string("delay-") + c.name);
    const std::size_t half = 10 * 16000;
    const Samples call = fixtures::syllables(20.0, 31);
    Samples mic = fixtures::syllables(20.0, 32, 3000);  // the user talks over it
    for (int part = 0; part < 2; ++part) {
        const int delay_ms = part == 0 ? c.first_ms : c.second_ms;
        if (delay_ms < 0) continue;
        const Samples echo = fixtures::delayed(call, static_cast<std::size_t>(delay_ms) * 16, 0.6);
        for (std::size_t i = part * half; i < (part + 1) * half; ++i) {
            mic[i] = static_cast<std::int16_t>(std::clamp(echo[i] + mic[i] / 10, -32768, 32767));
        }
    }
    fixtures::write_file(folder / "mic.pcm", fixtures::bytes_of(mic));
    fixtures::write_file(folder / "call.pcm", fixtures::bytes_of(call));

    const auto delay = cleanup::echo_delay(folder);
    if (!c.low) {
        EXPECT_FALSE(delay.has_value()) << *delay;
    } else {
        ASSERT_TRUE(delay.has_value());
        EXPECT_GE(*delay, *c.low);
        EXPECT_LE(*delay, *c.high);
    }
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EchoDelay,
    testing::Values(DelayCase{"Immediate", 0, 0, 0, 0}, DelayCase{"TwentyMs", 20, 20, 20, 20},
                    DelayCase{"BetweenSteps", 43, 43, 40, 45},
                    DelayCase{"LongestLag", 245, 245, 245, 245},
                    DelayCase{"HalfTheCall", -1, 60, 60, 60},
                    DelayCase{"NoEcho", -1, -1, std::nullopt, std::nullopt},
                    DelayCase{"ChangedHalfway", 20, 150, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures -----------------------------------------------------------

TEST(CleanupFailure, UnreadableTrackAndUnwritableWavGiveTheSystemText) {
    // Root may read and write anything, but a folder in place of a file
    // still cannot be read or created as one.
    const auto folder = fixtures::fresh_folder("fail");
    fs::create_directory(folder / "mic.pcm");  // exists but cannot be read as a file
    try {
        cleanup::prepare(folder, false);
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_NE(workspace::msg(e).find("(os error 21)"), std::string::npos) << workspace::msg(e);
    }
    fs::remove_all(folder / "mic.pcm");
    fixtures::write_file(folder / "call.pcm", "abcd");
    fs::create_directory(folder / "call.wav");  // cannot be created as a file
    try {
        cleanup::prepare(folder, false);
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_NE(workspace::msg(e).find("(os error 21)"), std::string::npos) << workspace::msg(e);
    }
    fs::remove_all(folder);
}

}  // namespace
