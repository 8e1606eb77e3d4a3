// Recording for real through pm_audio against the test sound server: the
// call side is the default sink's monitor (pm_speakers), the microphone the
// default source (fed through pm_mic_in).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "recorder/audio_fixtures.h"
#include "recorder/capture/sound_server.h"
#include "recorder/pm_audio.h"

using namespace recorder_testing;

namespace {

std::string audio(RecorderOp op, const std::string& text = "/") {
    std::unique_ptr<char, decltype(&std::free)> result(
        pm_audio(static_cast<int32_t>(op), text.c_str()), &std::free);
    return result ? std::string(result.get()) : std::string("<null>");
}

std::int64_t frames_in(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size / 2);
}

const char* const kUnavailable =
    "ERROR:Selected microphone unavailable. Choose another input in PelliMoor Settings.";

// Speech clips, made on first use (each test runs in its own process).
const std::vector<std::int16_t>& clip(char name) {
    static TempFolder folder;
    static std::map<char, std::vector<std::int16_t>> made;
    static const std::map<char, std::pair<const char*, const char*>> texts = {
        {'a', {"Thank you for joining the interview today.", "en"}},
        {'b', {"I have worked on distributed systems for six years.", "en-us"}},
        {'c', {"This sentence is spoken while the recording is paused.", "en"}},
        {'d', {"Could you describe a difficult project?", "en-us"}},
        {'e', {"Certainly, the hardest one was a database migration.", "en"}},
    };
    auto it = made.find(name);
    if (it == made.end()) {
        const auto& [text, voice] = texts.at(name);
        it = made.emplace(name, speech(folder.path(), std::string(1, name), text, voice)).first;
    }
    return it->second;
}

class Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "needs the test sound server (scripts/with-services)";
        ASSERT_EQ(audio(RecorderOp::Stop), "");  // nothing held from an earlier test
    }
    void TearDown() override { audio(RecorderOp::Stop); }

    TempFolder folder;

    void write_job(const std::string& json) { std::ofstream(folder.file("job.json")) << json; }

    // Starts a call and waits until both sides deliver audio.
    void start_call() {
        ASSERT_EQ(audio(RecorderOp::StartCall, folder.path()), "");
        ASSERT_TRUE(eventually([&] {
            return frames_in(folder.file("call.pcm")) > 4000 &&
                   frames_in(folder.file("mic.pcm")) > 4000;
        })) << "no audio from the sound server";
    }
};

TEST_F(Capture, ACallHoldsBothSidesOnOneTimeAxis) {
    write_job(R"({"id":"x","kind":"call"})");
    Player player({"pm_speakers", "pm_mic_in"});
    start_call();
    player.play({{"pm_speakers", &clip('a')}, {"pm_mic_in", &clip('b')}});
    EXPECT_EQ(audio(RecorderOp::Levels), "0,0");
    EXPECT_EQ(audio(RecorderOp::Stop), "");
    EXPECT_EQ(audio(RecorderOp::Levels), "-1,-1");

    const auto call = read_pcm(folder.file("call.pcm"));
    const auto mic = read_pcm(folder.file("mic.pcm"));
    const Match in_call = find_speech(call, clip('a'));
    const Match in_mic = find_speech(mic, clip('b'));
    EXPECT_GT(in_call.correlation, 0.8) << player.underruns() << " underruns while playing";
    EXPECT_GT(in_mic.correlation, 0.8) << player.underruns() << " underruns while playing";
    // Each side holds only its own speech.
    EXPECT_LT(find_speech(mic, clip('a')).correlation, 0.4);
    EXPECT_LT(find_speech(call, clip('b')).correlation, 0.4);
    for (const char* name : {"call.pcm", "mic.pcm"}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// However promptly the other side's program has its output play, the two
// sides' speech lies where it was heard together: a sink that renders far
// ahead hands its monitor the audio a whole capture block before it is heard.
struct BufferingCase {
    const char* name;
    Player::Style style;  // how the other side's program plays
    double tolerance;     // seconds
};

class CaptureBuffering : public Capture, public ::testing::WithParamInterface<BufferingCase> {};

TEST_P(CaptureBuffering, BothSidesLieWhereTheyWereHeardTogether) {
    write_job("{}");
    // A microphone hands over what it hears at once: its feed plays
    // promptly whatever the other side does.
    Player player({"pm_mic_in"});
    player.add("pm_speakers", GetParam().style);
    start_call();
    player.play({{"pm_speakers", &clip('a')}, {"pm_mic_in", &clip('b')}});
    player.play({{"pm_speakers", &clip('d')}, {"pm_mic_in", &clip('e')}});
    EXPECT_EQ(audio(RecorderOp::Stop), "");

    const auto call = read_pcm(folder.file("call.pcm"));
    const auto mic = read_pcm(folder.file("mic.pcm"));
    const Match a_at = find_speech(call, clip('a')), b_at = find_speech(mic, clip('b'));
    const Match d_at = find_speech(call, clip('d')), e_at = find_speech(mic, clip('e'));
    for (const Match& m : {a_at, b_at, d_at, e_at}) {
        EXPECT_GT(m.correlation, 0.8) << player.underruns() << " underruns while playing";
    }
    EXPECT_NEAR(a_at.seconds, b_at.seconds, GetParam().tolerance);
    EXPECT_NEAR(d_at.seconds, e_at.seconds, GetParam().tolerance);
}

// With nothing keeping the outputs at a low latency, the test microphone
// (a remapped monitor of a sink running at the capture block) itself
// arrives up to about 50 ms late; dated as rendered, the call side would
// lie a whole block (200 ms) early.
INSTANTIATE_TEST_SUITE_P(Capture, CaptureBuffering,
                         ::testing::Values(
                             BufferingCase{"CallProgram", Player::Style::CallProgram, 0.05},
                             BufferingCase{"MediaPlayer", Player::Style::MediaPlayer, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pause and resume cuts both sides at the same moments, so they go on
// together however their 200 ms blocks straddle those moments: the two
// sides' alignment moves by no more than one 20 ms slice, and a clean call
// carries no warning.
TEST_F(Capture, PausedAndResumedBothSidesGoOnTogetherWithoutAWarning) {
    write_job("{}");
    Player player({"pm_speakers", "pm_mic_in"});
    const double started = recorder::capture_clock_now();
    start_call();
    player.play({{"pm_speakers", &clip('a')}, {"pm_mic_in", &clip('a')}});
    double paused = 0;
    for (char next : {'d', 'e', 'b'}) {
        ASSERT_EQ(audio(RecorderOp::Pause), "");
        const double paused_by = recorder::capture_clock_now();
        EXPECT_EQ(audio(RecorderOp::Levels), "0,0");
        if (next == 'd') {
            player.play({{"pm_speakers", &clip('c')}, {"pm_mic_in", &clip('c')}});
        } else {
            // Pauses of other lengths meet the blocks at other points.
            std::this_thread::sleep_for(std::chrono::milliseconds(next == 'e' ? 330 : 470));
        }
        const double resumed_from = recorder::capture_clock_now();
        ASSERT_EQ(audio(RecorderOp::Resume), "");
        paused += resumed_from - paused_by;
        player.play({{"pm_speakers", &clip(next)}, {"pm_mic_in", &clip(next)}});
    }
    EXPECT_EQ(audio(RecorderOp::Stop), "");
    const double stopped = recorder::capture_clock_now();

    const auto call = read_pcm(folder.file("call.pcm"));
    const auto mic = read_pcm(folder.file("mic.pcm"));
    // What was played while paused is in neither file...
    EXPECT_LT(find_speech(call, clip('c')).correlation, 0.4);
    EXPECT_LT(find_speech(mic, clip('c')).correlation, 0.4);
    // ...both files lost the paused time...
    const double longest = stopped - started - paused + 0.1;
    EXPECT_LT(static_cast<double>(call.size()) / 16000, longest);
    EXPECT_LT(static_cast<double>(mic.size()) / 16000, longest);
    // ...and across each pause the two sides lie as they did before it.
    double apart_before = 0;
    for (char name : {'a', 'd', 'e', 'b'}) {
        const Match in_call = find_speech(call, clip(name)), in_mic = find_speech(mic, clip(name));
        EXPECT_GT(in_call.correlation, 0.8) << name << ", " << player.underruns() << " underruns";
        EXPECT_GT(in_mic.correlation, 0.8) << name << ", " << player.underruns() << " underruns";
        const double apart = in_call.seconds - in_mic.seconds;
        if (name != 'a') {
            EXPECT_NEAR(apart, apart_before, 0.02) << name;
        }
        apart_before = apart;
    }
}

TEST_F(Capture, PauseAndResumeNeedACall) {
    ASSERT_EQ(audio(RecorderOp::StartMicrophone, folder.path()), "");
    EXPECT_EQ(audio(RecorderOp::Pause), "ERROR:No call in progress.");
    EXPECT_EQ(audio(RecorderOp::Resume), "ERROR:No call in progress.");
    EXPECT_EQ(audio(RecorderOp::Stop), "");
}

struct BadStart {
    const char* name;
    const char* job;  // nullptr: no job.json
    const char* error_prefix;
};

class CaptureBadStart : public Capture, public ::testing::WithParamInterface<BadStart> {};

TEST_P(CaptureBadStart, FailsAndHoldsNothing) {
    if (GetParam().job) write_job(GetParam().job);
    const std::string result = audio(RecorderOp::StartCall, folder.path());
    EXPECT_EQ(result.rfind(GetParam().error_prefix, 0), 0u) << result;
    EXPECT_EQ(audio(RecorderOp::Levels), "-1,-1");
    EXPECT_EQ(audio(RecorderOp::Stop), "");
    EXPECT_FALSE(std::filesystem::exists(folder.file("call.pcm")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("mic.pcm")));
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureBadStart,
    ::testing::Values(BadStart{"UnknownMicrophone", R"({"microphone":"no-such-source"})",
                               kUnavailable},
                      BadStart{"MissingJob", nullptr, "ERROR:Cannot read "},
                      BadStart{"UnparsableJob", "{not json", "ERROR:[json.exception.parse_error"}),
    [](const auto& info) { return std::string(info.param.name); });

class CaptureDefaultMicrophone : public Capture,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(CaptureDefaultMicrophone, IsUsedWhenTheJobNamesNone) {
    write_job(GetParam());
    start_call();
    EXPECT_EQ(audio(RecorderOp::Levels), "0,0");
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureDefaultMicrophone,
                         ::testing::Values(R"({"microphone":""})", R"({"microphone":5})",
                                           R"({"microphone":null})", "[1,2]"));

// A microphone of its own: a sink whose monitor is remapped as a source.
class TestMicrophone {
  public:
    TestMicrophone() {
        const std::string id = std::to_string(getpid());
        feed = "pm_test_feed_" + id;
        source = "pm_test_mic_" + id;
        sink_module =
            std::atoi(shell("pactl load-module module-null-sink sink_name=" + feed).c_str());
        source_module =
            std::atoi(shell("pactl load-module module-remap-source source_name=" + source +
                            " master=" + feed + ".monitor channels=1")
                          .c_str());
    }
    ~TestMicrophone() {
        unplug();
        if (sink_module > 0) shell("pactl unload-module " + std::to_string(sink_module));
    }
    void unplug() {
        if (source_module > 0) shell("pactl unload-module " + std::to_string(source_module));
        source_module = 0;
    }
    std::string feed, source;

  private:
    int sink_module = 0, source_module = 0;
};

TEST_F(Capture, TheChosenMicrophoneIsRecordedAndItsLossReported) {
    TestMicrophone chosen;
    write_job(R"({"microphone":")" + chosen.source + R"("})");
    Player player({chosen.feed});
    start_call();
    player.play({{chosen.feed, &clip('b')}});
    // Still recording: the capture thread may be a moment behind the player.
    double heard = 0;
    EXPECT_TRUE(eventually(
        [&] {
            heard = find_speech(read_pcm(folder.file("mic.pcm")), clip('b')).correlation;
            return heard > 0.8;
        },
        10))
        << "best correlation " << heard;

    chosen.unplug();
    EXPECT_TRUE(eventually([] { return audio(RecorderOp::Levels) == "-1,-1"; }, 10));
    const std::string warnings = audio(RecorderOp::Stop);
    EXPECT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.find("microphone"), std::string::npos) << warnings;  // stream error only
}

// Outputs that render a capture block ahead hand both sides over in whole
// 200 ms blocks, and a microphone of its own starts its blocks at its own
// moment, so a resume falls at a different point of each side's block in
// every call. However it falls, both sides go on right after what was
// written before the pause, within a 20 ms slice of each other, and a call
// without other trouble carries no warning.
TEST_F(Capture, TenPausedAndResumedCallsStayAlignedWithoutAWarning) {
    for (int call = 0; call < 10; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        TempFolder recording;
        TestMicrophone microphone;
        std::ofstream(recording.file("job.json"))
            << R"({"microphone":")" << microphone.source << R"("})";
        Player player({"pm_speakers", microphone.feed}, Player::Style::MediaPlayer);
        ASSERT_EQ(audio(RecorderOp::StartCall, recording.path()), "");
        // Past the streams' settling, so only the pause moves anything.
        ASSERT_TRUE(eventually([&] {
            return frames_in(recording.file("call.pcm")) > 40000 &&
                   frames_in(recording.file("mic.pcm")) > 40000;
        })) << "no audio from the sound server";
        player.play({{"pm_speakers", &clip('d')}, {microphone.feed, &clip('d')}});
        ASSERT_EQ(audio(RecorderOp::Pause), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * call));
        ASSERT_EQ(audio(RecorderOp::Resume), "");
        player.play({{"pm_speakers", &clip('e')}, {microphone.feed, &clip('e')}});
        EXPECT_EQ(audio(RecorderOp::Stop), "");

        const auto call_track = read_pcm(recording.file("call.pcm"));
        const auto mic_track = read_pcm(recording.file("mic.pcm"));
        double apart[2] = {};
        int i = 0;
        for (char name : {'d', 'e'}) {
            const Match in_call = find_speech(call_track, clip(name));
            const Match in_mic = find_speech(mic_track, clip(name));
            EXPECT_GT(in_call.correlation, 0.8) << name << ", " << player.underruns() << " underruns";
            EXPECT_GT(in_mic.correlation, 0.8) << name << ", " << player.underruns() << " underruns";
            apart[i++] = in_call.seconds - in_mic.seconds;
        }
        EXPECT_NEAR(apart[1], apart[0], 0.02);
        if (HasFailure()) break;
    }
}

// An output device of its own: a sink that can be plugged in, made the
// default and unplugged mid-call. Leaves pm_speakers the default.
class TestHeadset {
  public:
    TestHeadset() : sink("pm_test_headset_" + std::to_string(getpid())) {}
    ~TestHeadset() {
        unplug();
        shell("pactl set-default-sink pm_speakers");
    }
    void plug() {
        module = std::atoi(shell("pactl load-module module-null-sink sink_name=" + sink).c_str());
        ASSERT_GT(module, 0);
    }
    void make_default() { shell("pactl set-default-sink " + sink); }
    void unplug() {
        if (module > 0) shell("pactl unload-module " + std::to_string(module));
        module = 0;
    }
    const std::string sink;

  private:
    int module = 0;
};

// The user may speak before the other side's program plays anything. An
// output that nobody plays into hands its monitor nothing (here it is
// suspended, as an idle output is); the microphone's words are kept all the
// same, from its first audio on.
TEST_F(Capture, TheMicrophonesFirstWordsAreKeptWhileTheOtherSideIsIdle) {
    TestHeadset idle;
    idle.plug();
    idle.make_default();
    shell("pactl suspend-sink " + idle.sink + " 1");
    write_job("{}");
    Player microphone({"pm_mic_in"});
    ASSERT_EQ(audio(RecorderOp::StartCall, folder.path()), "");
    // The test microphone itself takes up to a second to deliver; its audio
    // must not wait for the other side.
    ASSERT_TRUE(eventually([&] { return frames_in(folder.file("mic.pcm")) > 0; }, 3))
        << "the microphone's audio waits for the other side";
    const double spoke = microphone.play({{"pm_mic_in", &clip('b')}});
    // The track runs from its first audio to about now: that is where its
    // offset 0 lies, however late the first audio was seen.
    const double now = recorder::capture_clock_now();
    const double first_audio =
        now - static_cast<double>(frames_in(folder.file("mic.pcm"))) / 16000;
    EXPECT_EQ(audio(RecorderOp::Levels), "0,0");
    EXPECT_EQ(audio(RecorderOp::Stop), "No call audio received.");

    EXPECT_FALSE(std::filesystem::exists(folder.file("call.pcm")));
    const Match b_at = find_speech(read_pcm(folder.file("mic.pcm")), clip('b'));
    EXPECT_GT(b_at.correlation, 0.8);
    // Offset 0 is the microphone's first audio; the track ends up to a
    // delivery of the test microphone (20 ms, handed over late on a busy
    // machine) before now, dated within 20 ms and cut at a 20 ms slice.
    EXPECT_NEAR(b_at.seconds, spoke - first_audio, 0.09);
}

// The name of the source a capture stream of this process, named `stream`,
// records from ("" when there is none).
std::string source_of(const std::string& stream) {
    const auto outputs = nlohmann::json::parse(shell("pactl -f json list source-outputs"));
    const auto sources = nlohmann::json::parse(shell("pactl -f json list sources"));
    const std::string pid = std::to_string(getpid());
    for (const auto& output : outputs) {
        const auto& props = output["properties"];
        if (props.value("media.name", "") != stream ||
            props.value("application.process.id", "") != pid) {
            continue;
        }
        for (const auto& source : sources) {
            if (source["index"] == output["source"]) return source["name"];
        }
    }
    return {};
}

enum class OutputChange { PlugInAndChoose, UnplugTheDefault };

struct DefaultOutputCase {
    const char* name;
    OutputChange change;
};

class CaptureDefaultOutput : public Capture,
                             public ::testing::WithParamInterface<DefaultOutputCase> {};

// The other side plays through whatever output is the default: a headset
// plugged in mid-call, or the speakers again once the headset is gone.
TEST_P(CaptureDefaultOutput, TheCallSideFollowsItOnTheSameTimeAxis) {
    const bool plug_in = GetParam().change == OutputChange::PlugInAndChoose;
    TestHeadset headset;
    if (!plug_in) {
        headset.plug();
        headset.make_default();
    }
    write_job("{}");
    const std::string before = plug_in ? "pm_speakers" : headset.sink;
    const std::string after = plug_in ? headset.sink : "pm_speakers";
    Player player({"pm_speakers", "pm_mic_in"});
    if (!plug_in) player.add(headset.sink);
    start_call();
    ASSERT_EQ(source_of("Call audio"), before + ".monitor");
    player.play({{before, &clip('a')}, {"pm_mic_in", &clip('b')}});

    if (plug_in) {
        headset.plug();
        player.add(headset.sink);  // the call program's audio goes there too
        headset.make_default();
    } else {
        headset.unplug();
    }
    std::string source;
    ASSERT_TRUE(eventually([&] { return (source = source_of("Call audio")) == after + ".monitor"; }))
        << "the call audio stays on " << source;
    EXPECT_EQ(audio(RecorderOp::Levels), "0,0");
    // An output that was idle sends its first audio a while after the move.
    const std::int64_t switched_at = frames_in(folder.file("call.pcm"));
    ASSERT_TRUE(eventually([&] { return frames_in(folder.file("call.pcm")) > switched_at + 8000; }))
        << "no audio from " << after;
    std::vector<Player::Clip> clips = {{after, &clip('d')}, {"pm_mic_in", &clip('e')}};
    if (plug_in) clips.push_back({"pm_speakers", &clip('c')});  // no longer the default
    player.play(clips);
    EXPECT_EQ(audio(RecorderOp::Levels), "0,0");
    const std::string warnings = audio(RecorderOp::Stop);
    EXPECT_EQ(warnings.find("interrupted"), std::string::npos) << warnings;

    const auto call = read_pcm(folder.file("call.pcm"));
    const auto mic = read_pcm(folder.file("mic.pcm"));
    const Match a_at = find_speech(call, clip('a')), b_at = find_speech(mic, clip('b'));
    const Match d_at = find_speech(call, clip('d')), e_at = find_speech(mic, clip('e'));
    for (const Match& m : {a_at, b_at, d_at, e_at}) EXPECT_GT(m.correlation, 0.8);
    EXPECT_LT(find_speech(call, clip('c')).correlation, 0.4);
    EXPECT_LT(find_speech(call, clip('e')).correlation, 0.4);
    // Both sides' speech after the switch lies where it was heard together.
    EXPECT_NEAR(a_at.seconds, b_at.seconds, 0.05);
    EXPECT_NEAR(d_at.seconds, e_at.seconds, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureDefaultOutput,
    ::testing::Values(DefaultOutputCase{"PlugInAndChoose", OutputChange::PlugInAndChoose},
                      DefaultOutputCase{"UnplugTheDefault", OutputChange::UnplugTheDefault}),
    [](const auto& info) { return std::string(info.param.name); });

// A call killed mid-way keeps both sides up to what the server had not yet
// handed over (at most a 200 ms block, and the moment it takes to write
// it), so the recovered tracks end together.
TEST_F(Capture, AKilledCallKeepsBothSidesUpToTheLastBlock) {
    // The call is recorded by a fresh copy of this test, which finds this
    // one's folder in the environment.
    static constexpr const char* kFolder = "PM_TEST_KILLED_CALL_FOLDER";
    if (!std::getenv(kFolder)) setenv(kFolder, folder.path().c_str(), 1);
    const std::string dir = std::getenv(kFolder);
    auto file = [&dir](const char* name) { return dir + "/" + name; };
    std::ofstream(file("job.json")) << "{}";
    const std::string times = file("times");
    const auto& spoken = clip('a');
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Player player({"pm_speakers", "pm_mic_in"});
            if (audio(RecorderOp::StartCall, dir) != "") std::_Exit(1);
            if (!eventually([&] {
                    return frames_in(file("call.pcm")) > 4000 && frames_in(file("mic.pcm")) > 4000;
                })) {
                std::_Exit(2);
            }
            const double at = player.play({{"pm_speakers", &spoken}, {"pm_mic_in", &spoken}});
            const double killed = recorder::capture_clock_now();
            std::ofstream(times) << std::setprecision(17) << at << ' ' << killed;
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    unsetenv(kFolder);
    double at = 0, killed = 0;
    ASSERT_TRUE(std::ifstream(times) >> at >> killed);
    double lengths[2] = {};
    int i = 0;
    for (const char* name : {"call.pcm", "mic.pcm"}) {
        const auto track = read_pcm(file(name));
        const Match m = find_speech(track, spoken);
        EXPECT_GT(m.correlation, 0.8) << name;
        lengths[i++] = static_cast<double>(track.size()) / 16000;
        // Where the kill lies in this track, from where the speech was heard.
        const double kill_at = m.seconds + (killed - at);
        EXPECT_LE(kill_at - lengths[i - 1], 0.25) << name;
    }
    EXPECT_NEAR(lengths[0], lengths[1], 0.25);
}

// Decodes an audio file to 16 kHz mono s16.
struct Decoded {
    std::string codec;
    int rate = 0;
    int channels = 0;
    std::int64_t bit_rate = 0;
    double duration = 0;
    std::vector<std::int16_t> samples;
};

Decoded decode(const std::string& path) {
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return out;
    }
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    out.codec = codec->name;
    out.rate = stream->codecpar->sample_rate;
    out.channels = stream->codecpar->ch_layout.nb_channels;
    out.bit_rate = stream->codecpar->bit_rate;
    out.duration = format->duration / double(AV_TIME_BASE);

    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 16000, &ctx->ch_layout, ctx->sample_fmt,
                        ctx->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            std::vector<std::int16_t> chunk(frame->nb_samples + 256);
            auto* o = reinterpret_cast<std::uint8_t*>(chunk.data());
            const int n = swr_convert(swr, &o, static_cast<int>(chunk.size()),
                                      const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
            out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + std::max(n, 0));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(ctx, packet);
            take();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return out;
}

TEST_F(Capture, AVoiceNoteRecordsTheMicrophoneAsAac) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(audio(RecorderOp::StartMicrophone, folder.path()), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the feed's first audio
    std::string loudest = audio(RecorderOp::Levels);
    std::thread levels_probe([&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string level = audio(RecorderOp::Levels);
            if (std::strtod(level.c_str(), nullptr) > std::strtod(loudest.c_str(), nullptr)) {
                loudest = level;
            }
        }
    });
    Player().play({{"pm_mic_in", &clip('b')}});
    levels_probe.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(audio(RecorderOp::Stop), "");
    EXPECT_EQ(audio(RecorderOp::Levels), "-1,-1");

    EXPECT_EQ(loudest.substr(loudest.size() - 2), ",0");
    EXPECT_GT(std::strtod(loudest.c_str(), nullptr), 0.05) << loudest;

    const Decoded note = decode(folder.file("mic.m4a"));
    EXPECT_EQ(note.codec, "aac");
    EXPECT_EQ(note.rate, 24000);
    EXPECT_EQ(note.channels, 1);
    // Speech with pauses takes fewer bits than the encoder may spend.
    EXPECT_GT(note.bit_rate, 8000);
    EXPECT_LE(note.bit_rate, 70000);
    // Everything from the feed's first audio to the stop.
    EXPECT_GT(note.duration, elapsed - 2.5);
    EXPECT_LT(note.duration, elapsed + 0.3);
    EXPECT_GT(find_speech(note.samples, clip('b')).correlation, 0.7);
    struct stat st {};
    ASSERT_EQ(stat(folder.file("mic.m4a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
