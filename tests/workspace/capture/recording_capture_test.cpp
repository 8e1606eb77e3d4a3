// Recording for real through the commands: the test PulseAudio server's
// default sink is the other side of the call, its virtual microphone is the
// user. Speech played into each must come back in the right track, on one
// time axis, with the paused time cut out.
#include "audio_signals.h"
#include "recorder/capture/sound_server.h"
#include "support/calls.h"
#include "workspace/web_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::call;
using workspace_tests::find_in;
using workspace_tests::kId;
using workspace_tests::kTrackRate;
using workspace_tests::make_speech;
using workspace_tests::Player;
using workspace_tests::read_s16;
using workspace_tests::Speech;
using workspace_tests::WebTest;
// Plays as a call program does, into streams that run all along.
using CallPlayer = recorder_testing::Player;

// Drives the recorder through its commands, named by text with JSON arguments, and judges it by
// the replies and by the files left in folder(). The tests share one recording id, so each expects
// that folder to belong to its own recording alone.
class RecordingThroughCommands : public WebTest {
  protected:
    void SetUp() override {
        WebTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body but still run
        // TearDown, so without a sound server no recording is attempted.
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "needs the test sound server (scripts/with-services)";
        sign_in();
        // start() sends no owner. The "me" that the tests expect in job.json is the userId given
        // here.
        service_.answer("GET", 200, R"({"userId":"me"})");
    }

    // The reply is ignored: a test that stopped its own recording, or whose start failed, has
    // nothing left to stop. The stop goes first, while the base fixture is still whole.
    void TearDown() override {
        // Never leave a capture running into the next test.
        call("stop_recording", R"({"seconds":0,"marks":[]})");
        WebTest::TearDown();
    }

    // Sends the job as the page would and hands the reply back unchecked, so a test can also
    // expect a refusal. Several fields are probes: "warning" must give way to the recorder's own
    // text, and the nested "zeta", listed with b before a, must survive the start.
    pm::Reply start(const std::string& kind, bool consent, const std::string& microphone = "") {
        pm::Json job = {{"id", kId},
                        {"kind", kind},
                        {"microphone", microphone},
                        {"locale", "en-US"},
                        {"label", "Interview"},
                        {"createdAt", 1765000000000},
                        {"seconds", 0},  // the page's placeholder until the stop
                        {"echoCleanup", true},
                        {"zeta", {{"b", 1}, {"a", 2}}},
                        {"warning", "from page"}};
        // The consent travels beside the job, not inside it.
        return call("start_recording", R"({"job":)" + pm::write(job) + R"(,"consent":)" +
                                           (consent ? "true" : "false") + "}");
    }

    // Builds the path only and creates nothing, so a test can use it to show that a folder is
    // absent.
    fs::path folder() const { return recordings() / kId; }

    // A null sink delivers its first data one to two seconds after a stream
    // is ready; speech played before that would be lost. Waits (generously)
    // until every named track has audio.
    void wait_for_audio(std::initializer_list<const char*> tracks) {
        // One deadline covers all named tracks together, not 30 seconds for each.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            bool all = true;
            for (const char* name : tracks) {
                std::error_code ec;
                // With the error code, a track that does not exist yet counts as not ready instead
                // of throwing.
                auto size = fs::file_size(folder() / name, ec);
                // The tracks hold one channel of 16-bit samples, so 8000 bytes are 4000 samples. A
                // file that was merely created, or holds a first scrap, is not enough.
                if (ec || size < 8000) all = false;
            }
            if (all) return;
            // Checked after the sizes, so tracks that become ready at the last moment still pass.
            // A fatal assert returns from this helper only, and the calling test goes on with the
            // failure recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "no audio from the sound server";
            std::this_thread::sleep_for(50ms);
        }
    }
};

TEST_F(RecordingThroughCommands, ACallIsRecordedIntoTwoTracksOnOneTimeAxis) {
    // Each side says a different sentence in a different voice. With equal speech the leak checks
    // below could not tell the two sides apart.
    Speech them =
        make_speech(scratch_, "them", "Tell me about a project you are proud of", "en-us");
    Speech me =
        make_speech(scratch_, "me", "I moved our billing system to a new database", "en-gb");

    // Opened before the start and kept to the end of the test, so a stream feeds each side while
    // it is recorded.
    CallPlayer player({"pm_speakers", "pm_mic_in"});
    auto started = start("call", true);
    ASSERT_TRUE(started.ok) << started.json;
    // Read while the recording still runs: the record is on disk from the start and already
    // carries the interruption warning. A process that dies later therefore needs no further write
    // to leave the right text behind.
    auto stored = pm::Json::parse(std::ifstream(folder() / "job.json"));
    EXPECT_EQ(stored["owner"], "me");
    EXPECT_EQ(stored["warning"], "Recording interrupted. Check both sides before reviewing.");
    // Objects are compared by content, so the order of the keys in the page's job does not matter.
    EXPECT_EQ(stored["zeta"], pm::Json({{"a", 2}, {"b", 1}}));

    wait_for_audio({"call.pcm", "mic.pcm"});
    // Both sentences go out in one call; the comparison of their offsets at the end rests on that
    // common start.
    player.play({{"pm_speakers", &them.pcm}, {"pm_mic_in", &me.pcm}});
    // Gives the last of the speech time to pass through the server into the files before the stop.
    std::this_thread::sleep_for(500ms);

    auto levels = call("levels");
    ASSERT_TRUE(levels.ok) << levels.json;
    // The sentences are over by now, so both levels are those of silence. The same text comes back
    // when nothing is recording, as shown after the stop, so it proves nothing about the capture
    // on its own.
    EXPECT_EQ(levels.json, "[0.0,0.0]") << "both sides deliver audio";
    // An input test is refused while a recording is active.
    auto busy_test = call("input_status", R"({"test":true})");
    EXPECT_EQ(busy_test.json, "Stop recording first.");

    // The marks are out of order and hold a duplicate on purpose: they must be stored as sent,
    // neither sorted nor merged. The 7.5 seconds are likewise taken over from the page, not
    // measured from the tracks.
    auto stopped = call("stop_recording", R"({"seconds":7.5,"marks":[30,10,30]})");
    ASSERT_TRUE(stopped.ok) << stopped.json;
    auto job = pm::Json::parse(stopped.json);
    EXPECT_EQ(job["marks"], pm::Json::parse("[30,10,30]"));
    EXPECT_EQ(job["seconds"], 7.5);
    EXPECT_EQ(job["syncQueued"], true);
    EXPECT_TRUE(job["warning"].is_string());
    // The stop must replace the text written at the start. Which text takes its place is left open
    // here.
    EXPECT_NE(job["warning"], "Recording interrupted. Check both sides before reviewing.");
    EXPECT_EQ(job["owner"], "me");
    EXPECT_EQ(job["label"], "Interview");
    std::ifstream on_disk(folder() / "job.json");
    // Compared byte for byte, so the page is told exactly what was stored.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(on_disk), {}), stopped.json);
    EXPECT_EQ(call("levels").json, "[0.0,0.0]") << "the slot is empty again";

    auto call_track = read_s16(folder() / "call.pcm");
    auto mic_track = read_s16(folder() / "mic.pcm");
    auto them_in_call = find_in(call_track, them.samples);
    auto me_in_mic = find_in(mic_track, me.samples);
    // A sentence counts as found above 0.8 and as absent below 0.5. The gap leaves room for what
    // capture and echo cleanup do to the sound.
    EXPECT_GT(them_in_call.correlation, 0.8);
    EXPECT_GT(me_in_mic.correlation, 0.8);
    EXPECT_LT(find_in(call_track, me.samples).correlation, 0.5)
        << "the user leaked into the call track";
    EXPECT_LT(find_in(mic_track, them.samples).correlation, 0.5)
        << "the call leaked into the microphone";
    // Played at the same moment, so found at the same place on the shared axis.
    double apart_ms =
        std::abs(double(them_in_call.offset) - double(me_in_mic.offset)) * 1000 / kTrackRate;
    // Offsets count samples, so the difference times 1000 over the rate gives milliseconds: a
    // twentieth of kTrackRate is 50 ms and passes, a tenth is 100 ms and fails.
    EXPECT_LT(apart_ms, 60.0) << "call at " << them_in_call.offset << ", mic at "
                              << me_in_mic.offset;
}

// Both sides get the same speech here, so one loop can hold both tracks to the same expectations.
TEST_F(RecordingThroughCommands, APauseCutsThePausedTimeOutOfBothTracks) {
    Speech before = make_speech(scratch_, "before", "First we talked about the team", "en-us");
    Speech paused =
        make_speech(scratch_, "paused", "This part is private and never recorded", "en-us");
    Speech after = make_speech(scratch_, "after", "Then we came back to the salary range", "en-us");

    CallPlayer player({"pm_speakers", "pm_mic_in"});
    ASSERT_TRUE(start("call", true).ok);
    wait_for_audio({"call.pcm", "mic.pcm"});
    player.play({{"pm_speakers", &before.pcm}, {"pm_mic_in", &before.pcm}});
    // Lets the end of the first sentence reach the tracks before the pause, which would otherwise
    // cut it off.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(call("pause_capture", R"({"paused":true})").ok);
    EXPECT_EQ(call("levels").json, "[0.0,0.0]") << "paused";
    // This must return only when the sentence has been played, or its end would fall after the
    // resume and be recorded.
    player.play({{"pm_speakers", &paused.pcm}, {"pm_mic_in", &paused.pcm}});
    ASSERT_TRUE(call("pause_capture", R"({"paused":false})").ok);
    // The capture gets a moment to resume before the first word of the last sentence.
    std::this_thread::sleep_for(300ms);
    player.play({{"pm_speakers", &after.pcm}, {"pm_mic_in", &after.pcm}});
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(call("stop_recording", R"({"seconds":5,"marks":[]})").ok);

    for (const char* name : {"call.pcm", "mic.pcm"}) {
        auto track = read_s16(folder() / name);
        auto first = find_in(track, before.samples);
        auto last = find_in(track, after.samples);
        EXPECT_GT(first.correlation, 0.8) << name;
        EXPECT_GT(last.correlation, 0.8) << name;
        EXPECT_LT(find_in(track, paused.samples).correlation, 0.5) << name << " kept paused speech";
        // Between the two only the short gaps around the pause remain.
        double between =
            (double(last.offset) - double(first.offset + before.samples.size())) / kTrackRate;
        // Catches a pause that was filled with silence, which the correlation above would miss. If
        // the first sentence ends at 3.0 s and the last begins at 3.6 s, 0.6 s lie between; with a
        // paused sentence of 2.5 s that passes, while keeping the paused time would give at least
        // 2.5 s and fail.
        EXPECT_LT(between, double(paused.samples.size()) / kTrackRate) << name;
    }
}

TEST_F(RecordingThroughCommands, AVoiceNoteIsRecordedAsAac) {
    Speech note =
        make_speech(scratch_, "note", "Remember to ask about the on call rotation", "en-us");
    // Taken before the start command, so the elapsed time is at least as long as the recording and
    // can serve as its upper bound.
    auto started_at = std::chrono::steady_clock::now();
    // A note has no other party, and the start succeeds without consent.
    auto started = start("note", false);
    ASSERT_TRUE(started.ok) << started.json;
    // Pausing is for calls; a running voice note gets the same refusal as no recording at all.
    EXPECT_EQ(call("pause_capture", R"({"paused":true})").json, "No call in progress.");
    // The voice note's file grows only as the encoder writes; give the feed
    // the time a null sink needs before it delivers.
    std::this_thread::sleep_for(2500ms);
    Player::play({{"pm_mic_in", &note}});

    auto levels = pm::Json::parse(call("levels").json);
    // The first level is the microphone's and depends on the moment, so only its range is checked.
    // The second is the call side, which a note does not have, and must be exactly zero.
    EXPECT_GE(levels[0].get<double>(), 0.0);
    EXPECT_LE(levels[0].get<double>(), 1.0);
    EXPECT_EQ(levels[1], 0.0);

    auto stopped = call("stop_recording", R"({"seconds":4,"marks":[2]})");
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
    ASSERT_TRUE(stopped.ok) << stopped.json;
    EXPECT_EQ(pm::Json::parse(stopped.json)["warning"], "");

    AVFormatContext* format = nullptr;
    std::string path = (folder() / "mic.m4a").string();
    // An MP4 file needs its index before it can be opened, so success right after the reply shows
    // that the stop had finished the file. The null pointer makes the library allocate the
    // context.
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0) << path;
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    const AVCodecParameters* audio = format->streams[0]->codecpar;
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio->sample_rate, 24000);
    EXPECT_EQ(audio->ch_layout.nb_channels, 1);
    // The container counts in units of 1/AV_TIME_BASE seconds: 5500000 becomes 5.5.
    double duration = double(format->duration) / AV_TIME_BASE;
    // Frees the stream parameters too, so `audio` must not be used below; the duration was copied
    // out before.
    avformat_close_input(&format);
    EXPECT_GT(duration, double(note.samples.size()) / kTrackRate) << "holds the whole note";
    EXPECT_LT(duration, elapsed + 1.0);
}

TEST_F(RecordingThroughCommands, ACallCutShortByAHardKillIsUploadedWithTheLengthOfItsTracks) {
    // A copy of this test in a child process records the call into this
    // test's data folder and against its web service, and is killed with
    // SIGKILL in mid-call; this process then plays the program started again.
    static constexpr const char* kScratch = "PM_TEST_KILLED_CALL_SCRATCH";
    static constexpr const char* kService = "PM_TEST_KILLED_CALL_SERVICE";
    // The child runs this test again from its beginning, SetUp included. The variable is set by
    // the parent just before, so finding it tells the copy that it is the child.
    if (const char* parent = std::getenv(kScratch)) {
        std::error_code ec;
        // The child's SetUp made a scratch folder of its own. It must go before the next line
        // overwrites its path, as the kill leaves no teardown to remove it.
        fs::remove_all(scratch_, ec);
        scratch_ = parent;
        desktop_.data_folder = scratch_ / "data";
        auth::forget();  // this copy's own token; the parent's service has one
        workspace::testing::use_service(std::getenv(kService), "");
    } else {
        // Set before the death test, because the child inherits the environment as it is when it
        // starts. setenv copies the text, so the temporary strings may go.
        setenv(kScratch, scratch_.c_str(), 1);
        setenv(kService, service_.base_url().c_str(), 1);
    }

    // This style runs the program afresh. A plain fork would carry over the calling thread only,
    // without the other threads that the recording relies on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SIGKILL cannot be caught, so no stop and no destructor runs in the child. A failed start
    // exits with code 1 instead, which does not match the expected signal and so fails the test.
    EXPECT_EXIT(
        {
            Speech them = make_speech(scratch_, "them",
                                      "Tell me about a project you are proud of", "en-us");
            CallPlayer player({"pm_speakers"});
            if (!start("call", true).ok) std::_Exit(1);
            wait_for_audio({"call.pcm", "mic.pcm"});
            player.play({{"pm_speakers", &them.pcm}});
            std::this_thread::sleep_for(300ms);
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Left in place, the variables would send a repeated run of this test in the same process down
    // the child's branch.
    unsetenv(kScratch);
    unsetenv(kService);

    // Two bytes make a frame: files of 96000 and 95000 bytes give frames = 48000 and shortest =
    // 47500. The longer track sets the length.
    std::uintmax_t frames = 0, shortest = UINTMAX_MAX;
    for (const char* name : {"mic.pcm", "call.pcm"}) {
        frames = std::max<std::uintmax_t>(frames, fs::file_size(folder() / name) / 2);
        shortest = std::min<std::uintmax_t>(shortest, fs::file_size(folder() / name) / 2);
    }
    const double length = double(frames) / kTrackRate;
    // Both sides were written up to the server's last block before the kill.
    EXPECT_LE(double(frames - shortest) / kTrackRate, 0.25);
    ASSERT_GT(length, 1.0);
    auto interrupted = pm::Json::parse(std::ifstream(folder() / "job.json"));
    // The kill left the page's placeholder in the record; processing has to work out the real
    // length.
    EXPECT_EQ(interrupted["seconds"], 0);

    // Only the call side spoke: parked first, then uploaded as it is.
    service_.answer("POST", 200, "{}");
    // Transcription may take minutes on a loaded machine.
    auto process = [](const std::string& args) {
        // Starts the command without waiting for it, so that the wait can be as long as a
        // transcription needs.
        auto answer = testing_support::start_call("process", args);
        if (answer->wait_for(std::chrono::minutes(15)) != std::future_status::ready) {
            // A fatal assert cannot be used in a function that returns a value, hence the
            // exception.
            throw std::runtime_error("no answer from process");
        }
        return answer->get();
    };
    auto parked = process(R"({"id":")" + kId + "\"}");
    // The silent microphone stops the first attempt, which keeps the audio and must not upload it.
    EXPECT_EQ(parked.json, "No microphone speech detected. Audio kept on this computer.");
    auto stored = pm::Json::parse(std::ifstream(folder() / "job.json"));
    // Though parked, the job now holds the length of the longer track. Exact equality is meant:
    // the value must survive being written as JSON.
    EXPECT_EQ(stored["seconds"], length);
    auto processed = process(R"({"id":")" + kId + R"(","acceptPartial":true})");
    ASSERT_TRUE(processed.ok) << processed.json;

    std::vector<pm::Json> uploads;
    // The service also sees the GET requests that ask for the owner, so only the POSTs count as
    // uploads.
    for (const auto& request : service_.seen()) {
        if (request.method == "POST") uploads.push_back(pm::Json::parse(request.body));
    }
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["seconds"], length);
    // The speaker's label is checked and not the words, which depend on the recogniser.
    EXPECT_NE(uploads[0]["transcript"].get<std::string>().find("] Call: "), std::string::npos);
    // The local folder goes once the upload has been accepted.
    EXPECT_FALSE(fs::exists(folder()));
}

// A start that fails must leave things as they were: no folder for the id and no recording in the
// slot.
TEST_F(RecordingThroughCommands, AnUnknownMicrophoneFailsTheStartAndLeavesNoFolder) {
    auto reply = start("call", true, "no-such-microphone");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json,
              "Selected microphone unavailable. Choose another input in PelliMoor Settings.");
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(call("levels").json, "[0.0,0.0]");
}

}  // namespace
