// The input status and the microphone test against a real PulseAudio server.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "inputs_pulse_server.h"
#include "recorder/input_devices.h"
#include "recorder/microphone_level.h"
#include "recorder/operations.h"
#include "recorder/pm_audio.h"

namespace {

using inputs_pulse::PulseServer;
using inputs_pulse::SPEAKERS_AND_MICROPHONE;
using nlohmann::json;

// The result of pm_audio is a C string released here with free; the unique_ptr does so once the
// text is copied. A null result becomes the text "NULL", because building a std::string from a
// null pointer is undefined.
std::string audio(RecorderOp op) {
    std::unique_ptr<char, decltype(&std::free)> result(pm_audio(static_cast<std::int32_t>(op), "/"),
                                                       &std::free);
    return result ? std::string(result.get()) : std::string("NULL");
}

// Writing the parsed value out again and comparing it with the text checks the format as well:
// dump() adds no whitespace and sorts object keys. A reply that is not JSON, such as an "ERROR:"
// text, makes parse throw and fails the calling test.
json input_status() {
    const std::string text = audio(RecorderOp::InputStatus);
    const json status = json::parse(text);
    EXPECT_EQ(text, status.dump()) << "not compact";
    return status;
}

json device(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}};
}

TEST(InputStatus, ListsTheRealInputsAndTheDefaultOne) {
    // A second microphone with a non-ASCII name, listed after the first,
    // and a default that is not the first.
    PulseServer server(SPEAKERS_AND_MICROPHONE +
                       "load-module module-null-sink sink_name=feed2\n"
                       "load-module module-remap-source source_name=headset master=feed2.monitor "
                       "channels=1 source_properties=device.description=Casque-Zo\xC3\xAB\n"
                       "set-default-source headset\n");
    const json status = input_status();
    // Arrays compare in order, so the headset must come second although it is the default. The
    // monitors of the null sinks are sources too and must not appear.
    EXPECT_EQ(status["inputs"], json::array({device("test_mic", "Test-Microphone"),
                                             device("headset", "Casque-Zo\xC3\xAB")}));
    EXPECT_EQ(status["input"], "Casque-Zo\xC3\xAB");
    EXPECT_EQ(status["mic"], true);
    EXPECT_EQ(status["system"], true);
    EXPECT_EQ(status["locales"], json::array({"en-US"}));
    // The five keys checked above are the whole reply; an added key fails here.
    EXPECT_EQ(status.size(), 5u);
}

TEST(InputStatus, WithOnlyOutputsThereAreNoInputs) {
    // The server's default source is then a monitor, which is no input.
    PulseServer server(
        "load-module module-null-sink sink_name=speakers "
        "sink_properties=device.description=Speakers\n");
    const json status = input_status();
    EXPECT_EQ(status["inputs"], json::array());
    // With no input to name, this fixed text stands in; the monitor's name must not show up.
    EXPECT_EQ(status["input"], "System default");
}

TEST(InputStatus, AnUnreachableServerIsReported) {
    PulseServer server(SPEAKERS_AND_MICROPHONE);
    setenv("PULSE_SERVER", "unix:/nonexistent/pm-no-server", 1);  // restored by ~PulseServer
    // The failure comes back as plain text, not JSON, so this calls audio() directly;
    // input_status() would throw on it.
    EXPECT_EQ(audio(RecorderOp::InputStatus), "ERROR:Connection refused");
}

TEST(InputStatus, LocalesUseDashesAndCharacterOrder) {
    // Underscores become dashes, the result is sorted and duplicates stay: five names go in and
    // five come out, "en-US" twice.
    EXPECT_EQ(recorder::locale_identifiers({"en_US", "fr_FR", "en_GB", "de", "en_US"}),
              (std::vector<std::string>{"de", "en-GB", "en-US", "en-US", "fr-FR"}));
    EXPECT_EQ(recorder::locale_identifiers({}), std::vector<std::string>{});
}

// Whether the test's capture stream is still on the server (the remapped
// microphone has a source output of its own).
bool capture_on_server(const PulseServer& server) {
    // A stream is recognised by its name in pactl's listing; an empty listing counts as not there.
    return server.tool_output("pactl list source-outputs").find("Microphone test") !=
           std::string::npos;
}

TEST(MicrophoneTest, HearsSpeechOnTheDefaultInput) {
    PulseServer server(SPEAKERS_AND_MICROPHONE);
    const auto speech = server.folder() / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + speech.string() +
                           "' 'Testing the microphone, one two three. Testing the microphone, "
                           "one two three. Testing the microphone, one two three.'")
                              .c_str()),
              0);
    // Long enough to cover the test however late the capture's first data comes.
    const auto looped = server.folder() / "speech-looped.wav";
    // "repeat 4" adds four copies to the first, so the speech is heard five times over.
    ASSERT_EQ(
        std::system(("sox '" + speech.string() + "' '" + looped.string() + "' repeat 4").c_str()),
        0);
    std::string verdict;
    {
        inputs_pulse::Player player(server, "feed", looped);
        // The operation blocks until it has a verdict, so it needs its own thread. The async
        // policy matters: a deferred task would never become ready in the loop below. Being
        // declared after the player, the future is destroyed first and waits for its task, so the
        // sound lasts until the test has finished.
        auto test =
            std::async(std::launch::async, [] { return audio(RecorderOp::TestMicrophone); });
        // The capture shows on the server while the test listens.
        bool seen = false;
        // Looks about every 100 ms and stops at the first sighting or when the test ends, so a
        // capture that never appears fails the check below instead of hanging.
        while (!seen &&
               test.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            seen = capture_on_server(server);
        }
        EXPECT_TRUE(seen);
        verdict = test.get();
    }
    EXPECT_EQ(verdict, "Input detected");
    EXPECT_FALSE(capture_on_server(server));
}

TEST(MicrophoneTest, ASilentInputIsNoInput) {
    PulseServer server(SPEAKERS_AND_MICROPHONE);
    // Nothing plays into "feed", so the microphone delivers pure silence; the stream must still be
    // gone afterwards.
    EXPECT_EQ(audio(RecorderOp::TestMicrophone), "No input detected");
    EXPECT_FALSE(capture_on_server(server));
}

TEST(MicrophoneTest, WithoutAMicrophoneItCannotTest) {
    PulseServer server(
        "load-module module-null-sink sink_name=speakers "
        "sink_properties=device.description=Speakers\n");
    // The speakers' monitor could be recorded and would be silent, but the expected answer is an
    // error, not "No input detected".
    EXPECT_EQ(audio(RecorderOp::TestMicrophone), "ERROR:Could not test microphone.");
}

struct MeterCase {
    std::vector<float> samples;
    double decibels;
};

// googletest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.decibels << " dB";
}

class PeakMeter : public ::testing::TestWithParam<MeterCase> {};

TEST_P(PeakMeter, ReadsThePeakInDecibelsFullScale) {
    const auto& c = GetParam();
    EXPECT_NEAR(recorder::peak_decibels(c.samples.data(), c.samples.size()), c.decibels, 0.01);
}

// The peak goes by magnitude, so -1.0 reads 0 dB and -0.5 reads 20*log10(0.5), about -6.02.
// Silence and an empty buffer have no finite logarithm and read the floor of -160; 1e-12 would be
// -240 dB and is raised to that floor.
INSTANTIATE_TEST_SUITE_P(MicrophoneTest, PeakMeter,
                         ::testing::Values(MeterCase{{0.0f, 0.0f, 0.0f}, -160.0},
                                           MeterCase{{}, -160.0}, MeterCase{{0.25f, -1.0f}, 0.0},
                                           MeterCase{{0.1f, -0.5f, 0.2f}, -6.02},
                                           MeterCase{{1e-12f}, -160.0}));

// The limit itself does not count as input: -55.0 fails and -54.9 passes.
TEST(MicrophoneTest, InputMeansAPeakAboveMinus55) {
    EXPECT_EQ(recorder::microphone_verdict(-160.0), "No input detected");
    EXPECT_EQ(recorder::microphone_verdict(-55.0), "No input detected");
    EXPECT_EQ(recorder::microphone_verdict(-54.9), "Input detected");
    EXPECT_EQ(recorder::microphone_verdict(0.0), "Input detected");
}

}  // namespace
