// Processing a stopped recording end to end, the way the page calls it:
// clean-up, real transcription, the speaker check, the summary and the
// upload to a web service on loopback; discard and import guards.
#include "core/workspace/folders.h"
#include "core/workspace/guards.h"
#include "processing/audio_fixtures.h"
#include "processing/model_server.h"
#include "processing/note_fixtures.h"
#include "processing/speech_fixtures.h"
#include "support/calls.h"
#include "workspace/web_fixture.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fixtures::ModelServer;

// Calls a command the way the page does; processing transcribes real
// speech, which a loaded machine may take minutes for.
pm::Reply call(const std::string& name, const std::string& args) {
    // An empty result means no command has this name. Throwing then, or when the wait runs out,
    // fails the test with the command's name instead of reading a future that has no answer.
    auto future = testing_support::start_call(name, args);
    if (!future) throw std::runtime_error("command not found: " + name);
    if (future->wait_for(std::chrono::minutes(15)) != std::future_status::ready) {
        throw std::runtime_error("no answer from " + name);
    }
    return future->get();
}
using workspace_tests::kBearer;
using workspace_tests::kId;

const std::vector<fixtures::Spoken> kCallSpeech = {
    {0.3, "Thank you for joining us today."},
    {1.2, "Tell me about the last project you worked on."},
};
const std::vector<fixtures::Spoken> kMicSpeech = {
    {4.0, "I moved our billing system to a new database."},
};

// Raw tracks as the recorder writes them, made once per test program.
struct Tracks {
    std::string call;
    std::string mic;
    std::string silence;  // as long as the call, digital silence
};

const Tracks& tracks() {
    // A local static is built on the first call only, so the tests share one round of speech
    // synthesis. The folder can go at once because the bytes are held in memory.
    static const Tracks made = [] {
        const auto dir = fixtures::fresh_folder("tracks");
        fixtures::speech_file(dir / "call.wav", kCallSpeech);
        fixtures::speech_file(dir / "mic.wav", kMicSpeech);
        Tracks t;
        t.call = fixtures::bytes_of(fixtures::wav_samples(dir / "call.wav"));
        t.mic = fixtures::bytes_of(fixtures::wav_samples(dir / "mic.wav"));
        // Zero bytes read as zero 16-bit samples, and the equal byte count gives a microphone
        // track exactly as long as the call.
        t.silence = std::string(t.call.size(), '\0');
        fs::remove_all(dir);
        return t;
    }();
    return made;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    // Only the names directly inside the folder are taken. A set makes the comparison independent
    // of the order in which the file system lists them.
    for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename());
    return out;
}

class Processing : public workspace_tests::WebTest {
  protected:
    void SetUp() override {
        WebTest::SetUp();
        // A value inherited from the environment would bring an unexpected model into tests that
        // expect an empty summary. Tests that want one set the variable after this.
        unsetenv("PELLIMOOR_LANGUAGE_MODEL");
        sign_in();
        // This user id has to equal the `owner` in `call_job()`, because a recording owned by
        // someone else is refused.
        service_.answer("GET", 200, R"({"userId":"me"})");
        service_.answer("POST", 200, "{}");
        dir_ = workspace::root() / kId;
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The variable outlives the test body while the ModelServer it names does not, so leaving
        // it set would point later code in this program at a closed port.
        unsetenv("PELLIMOOR_LANGUAGE_MODEL");
        WebTest::TearDown();
    }

    void job(const nlohmann::json& record) {
        fixtures::write_file(dir_ / "job.json", record.dump());
    }
    nlohmann::json stored_job() {
        return nlohmann::json::parse(fixtures::read_file(dir_ / "job.json"));
    }

    // The record of a call that was stopped normally: it has a length and is queued for upload.
    // Tests erase or change single keys to get the other states, such as a call whose stop never
    // came.
    static nlohmann::json call_job() {
        return {{"id", kId},
                {"kind", "call"},
                {"owner", "me"},
                {"warning", ""},
                {"echoCleanup", true},
                {"microphone", ""},
                {"syncQueued", true},
                {"label", "Interview"},
                {"marks", {3}},
                {"seconds", 9.5},
                {"createdAt", 1700000000000}};
    }

    pm::Reply process(bool accept_partial = false) {
        return call("process",
                    nlohmann::json{{"id", kId}, {"acceptPartial", accept_partial}}.dump());
    }

    std::vector<nlohmann::json> uploads() {
        std::vector<nlohmann::json> out;
        for (const auto& r : service_.seen()) {
            // The service also records the GET requests, which are skipped here. The header and
            // path of each upload are checked on the way, so every test that reads the uploads
            // checks them too. Order is kept, so index 1 is the second attempt.
            if (r.method == "POST") {
                EXPECT_EQ(r.authorization, kBearer);
                EXPECT_EQ(r.target, "/v1/desktop/workspace");
                out.push_back(nlohmann::json::parse(r.body));
            }
        }
        return out;
    }

    fs::path dir_;
};

void expect_no_private_keys(const nlohmann::json& body) {
    // These keys are in the local job record, or are added to it when a call is parked, and must
    // not appear in an upload.
    for (auto key : {"owner", "microphone", "echoCleanup", "syncQueued", "partial"}) {
        EXPECT_FALSE(body.contains(key)) << key;
    }
}

TEST_F(Processing, TwoSidedCallIsTranscribedSummarisedUploadedAndRemoved) {
    ModelServer model(200, "Worked: clear answer.");
    setenv("PELLIMOOR_LANGUAGE_MODEL", model.setting().c_str(), 1);
    job(call_job());
    fixtures::write_file(dir_ / "mic.pcm", tracks().mic);
    fixtures::write_file(dir_ / "call.pcm", tracks().call);

    auto reply = process();
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    // The folder is removed after a successful upload, so what was sent can only be checked
    // through the service's record.
    EXPECT_FALSE(fs::exists(dir_));

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    const auto& body = sent[0];
    std::set<std::string> keys;
    for (auto& [key, value] : body.items()) keys.insert(key);
    // Comparing the whole set of keys also catches a key newly added to the job record that would
    // otherwise slip into the upload unnoticed.
    EXPECT_EQ(keys, (std::set<std::string>{"createdAt", "id", "kind", "label", "marks", "seconds",
                                           "summary", "transcript", "warning"}));
    expect_no_private_keys(body);
    const std::string transcript = body["transcript"];
    EXPECT_NE(transcript.find("] Me: "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("] Call: "), std::string::npos) << transcript;
    EXPECT_EQ(body["summary"], "Worked: clear answer.");
    // The model was shown the transcript that was uploaded.
    ASSERT_EQ(model.requests().size(), 1u);
    // Index 1 is the message after the first one in the request. Its text must be the fixed
    // heading followed by the very transcript that was uploaded.
    EXPECT_EQ(model.requests()[0]["messages"][1]["content"], "Interview excerpts:\n" + transcript);
    EXPECT_EQ(body["marks"], nlohmann::json::array({3}));
}

TEST_F(Processing, OneSidedCallIsParkedThenUploadedWhenAccepted) {
    ModelServer model;
    setenv("PELLIMOOR_LANGUAGE_MODEL", model.setting().c_str(), 1);
    job(call_job());
    // The silent track exists and has the full length, so the refusal comes from finding no speech
    // in it and not from a missing file.
    fixtures::write_file(dir_ / "mic.pcm", tracks().silence);
    fixtures::write_file(dir_ / "call.pcm", tracks().call);

    auto reply = process();
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, "No microphone speech detected. Audio kept on this computer.");
    const auto parked = stored_job();
    // The job record now marks the call as partial and no longer queued. Together with the kept
    // tracks and `partial.txt`, this is the state that the accepting run below starts from.
    EXPECT_EQ(parked["partial"], true);
    EXPECT_EQ(parked["echoCleanup"], false);
    EXPECT_EQ(parked["syncQueued"], false);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"call.pcm", "call.wav", "job.json", "mic.pcm",
                                                     "mic.wav", "partial.txt"}));
    const auto partial = fixtures::read_file(dir_ / "partial.txt");
    EXPECT_NE(partial.find("] Call: "), std::string::npos);
    EXPECT_TRUE(uploads().empty());

    reply = process(true);
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_FALSE(fs::exists(dir_));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    // Accepting sends the same text that was parked. The warning is the first sentence of the
    // earlier error, without the part about audio being kept, since the folder is gone by now.
    EXPECT_EQ(sent[0]["transcript"], partial);
    EXPECT_EQ(sent[0]["warning"], "No microphone speech detected.");
    EXPECT_EQ(sent[0]["summary"], "");  // a warning means no summary
    // Neither run may ask the model, although one is configured: the first ends in a refusal and
    // the second carries a warning.
    EXPECT_TRUE(model.requests().empty());
    expect_no_private_keys(sent[0]);
}

TEST_F(Processing, FailedUploadKeepsTheTranscriptAndTheRetryOnlyUploads) {
    job(call_job());
    fixtures::write_file(dir_ / "mic.pcm", tracks().mic);
    fixtures::write_file(dir_ / "call.pcm", tracks().call);
    service_.answer("POST", 500, "{}");

    auto reply = process();
    ASSERT_FALSE(reply.ok);
    EXPECT_NE(reply.json.find("Workspace unavailable"), std::string::npos) << reply.json;
    // Both the raw tracks and the WAV files are gone once the text is stored, so after a failed
    // upload `transcript.txt` is the only copy of what was said.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"job.json", "transcript.txt"}));
    const auto kept = stored_job();
    EXPECT_EQ(kept["syncQueued"], true);
    EXPECT_EQ(kept["partial"], false);
    // The text stays in its own file and is not copied into the job record, and the job remains
    // queued so that the retry can send it.
    EXPECT_FALSE(kept.contains("transcript"));
    EXPECT_FALSE(kept.contains("summary"));
    EXPECT_EQ(kept["owner"], "me");

    // The next run uploads the kept text: nothing is transcribed again.
    fixtures::write_file(dir_ / "transcript.txt", "[0s] Call: kept\n[4s] Me: text");
    service_.answer("POST", 200, "{}");
    reply = process();
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto sent = uploads();
    // The failed attempt was recorded by the service as well, so the retry is the second entry.
    // Its text is the one written above, which no transcription of the audio could have given.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["transcript"], "[0s] Call: kept\n[4s] Me: text");
    EXPECT_FALSE(fs::exists(dir_));
}

// A call that never stopped carries no length of its own; its tracks give it.
struct LengthCase {
    const char* name;
    nlohmann::json seconds;  // null: no `seconds` key at all
    // A frame is one 16-bit sample, two bytes, at 16000 frames a second.
    std::size_t mic_frames;
    std::size_t call_frames;
    // The longer track decides when the record has no usable length: 24040 frames against 8000
    // give 24040 / 16000 = 1.5025 seconds.
    double uploaded;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class RecordingLength : public Processing, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(RecordingLength, IsTakenFromTheTracksWhenTheStopNeverCame) {
    const auto& c = GetParam();
    auto record = call_job();
    record.erase("syncQueued");  // as `start_recording` left it
    // Null stands for a missing key and not for a JSON null in the record, so the key is erased.
    if (c.seconds.is_null()) {
        record.erase("seconds");
    } else {
        record["seconds"] = c.seconds;
    }
    job(record);
    fixtures::write_file(dir_ / "mic.pcm", std::string(c.mic_frames * 2, '\0'));
    // The extra byte is half a sample, as a write broken off midway would leave, and must not
    // count: 48081 bytes are still 24040 frames.
    fixtures::write_file(dir_ / "call.pcm", std::string(c.call_frames * 2 + 1, '\0'));
    // The transcript was kept by an earlier run: nothing is transcribed.
    fixtures::write_file(dir_ / "transcript.txt", "[0s] Call: hello\n[1s] Me: hi");

    auto reply = process();
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["seconds"], c.uploaded);
}

// A missing key, a zero and a string all fall back to the tracks, so "12" gives 1.0 from 16000
// frames. A positive number wins even over longer tracks: 7.5 stays although 560000 frames last 35
// seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordingLength,
    ::testing::Values(LengthCase{"Missing", nullptr, 560000, 559680, 35.0},
                      LengthCase{"PagePlaceholder", 0, 8000, 24040, 1.5025},
                      LengthCase{"NotANumber", "12", 16000, 0, 1.0},
                      LengthCase{"StoppedKeepsItsOwn", 7.5, 560000, 560000, 7.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Processing, VoiceNoteIsNeverRefusedForAMissingSide) {
    auto note = call_job();
    note["kind"] = "note";
    note.erase("echoCleanup");
    job(note);
    // A note has only this one file and no call track. The one-sided check that parks a call must
    // not apply to it.
    fixtures::speech_file(dir_ / "mic.m4a", kMicSpeech);
    auto reply = process();
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(std::string(sent[0]["transcript"]).find("] Me: "), std::string::npos);
    EXPECT_EQ(sent[0]["summary"], "");  // no model configured
}

TEST_F(Processing, AVoiceNoteCutShortByAHardKillIsTranscribedAndUploadedWithItsLength) {
    auto note = call_job();
    note["kind"] = "note";
    note["seconds"] = 0;  // the page's placeholder: the stop never came
    note["warning"] = "Recording interrupted. Check both sides before reviewing.";
    note.erase("echoCleanup");
    note.erase("syncQueued");
    job(note);
    const auto samples = fixtures::note_speech(
        dir_, {{0.3, "I moved our billing system to a new database."},
               {2.5, "Thank you for joining us today."}});
    // The true length before the cut, which the uploaded length is measured against: 120000
    // samples at 24000 a second would be 5 seconds.
    const double recorded = double(samples.size()) / fixtures::kNoteRate;
    // The recorder's file as a killed program leaves it: the fragments done
    // so far, then the start of the next, from a write the kill broke off
    // (the bytes that the stopped note has there).
    const fs::path file = dir_ / "mic.m4a", stopped = dir_ / "stopped.m4a";
    // Both files get the same samples through the same writer. The stopped one therefore supplies
    // the bytes that would have followed where the unfinished one ends.
    fixtures::write_note(stopped, samples, true);
    fixtures::write_note(file, samples, false);
    const std::string all = fixtures::read_file(stopped);
    fs::remove(stopped);
    const std::size_t kept = fs::file_size(file);
    // The tail is cut from `all` starting at `kept`, and the subtraction is unsigned, so a file
    // that is not shorter has to end the test here.
    ASSERT_LT(kept, all.size());
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        // Appends a third of the missing bytes: with 9000 missing, 3000 are added. The file then
        // ends partway through what the writer had still to put down.
        out << all.substr(kept, (all.size() - kept) / 3);
    }

    auto reply = process();
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    const std::string transcript = sent[0]["transcript"];
    EXPECT_NE(transcript.find("] Me: "), std::string::npos) << transcript;
    // Everything but the last second or two: the fragment that was being
    // filled and the one cut off.
    const double seconds = sent[0]["seconds"];
    // The record said 0, so a length in this range must have been worked out from the mended file.
    // It is strictly shorter than the recording because its end was lost.
    EXPECT_LT(seconds, recorded);
    EXPECT_GT(seconds, recorded - 2.2);
    EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Processing, TranscriptionFailureAfterLeakyCleanUpRetriesOnceWithAPlainConversion) {
    // The microphone only carries the far side's echo, so the clean-up finds
    // leakage; the locale makes every transcription fail.
    auto record = call_job();
    record["locale"] = "xx-XX";
    job(record);
    const auto call_samples = fixtures::syllables(4.0, 31);
    // The microphone is the call itself, 480 samples or 30 ms later at half the level, with no
    // voice of its own.
    const auto mic = fixtures::bytes_of(fixtures::delayed(call_samples, 480, 0.5));
    fixtures::write_file(dir_ / "mic.pcm", mic);
    fixtures::write_file(dir_ / "call.pcm", fixtures::bytes_of(call_samples));

    auto reply = process();
    ASSERT_FALSE(reply.ok);
    EXPECT_NE(reply.json.find("xx-XX"), std::string::npos) << reply.json;
    // The WAV files on disk are the plain conversion of the retry.
    EXPECT_EQ(fixtures::read_file(dir_ / "mic.wav").substr(44), mic);
    EXPECT_EQ(stored_job()["syncQueued"], false);
    EXPECT_TRUE(uploads().empty());
}

TEST_F(Processing, RecordingInProgressIsRefusedWithoutARequest) {
    job(call_job());
    // Puts this folder in the slot that marks a recording in progress, without starting a real
    // one.
    workspace::ACTIVE.hold([&](std::optional<fs::path>& slot) { slot = dir_; });
    auto reply = process();
    auto discarded = call("discard", nlohmann::json{{"id", kId}}.dump());
    // The slot is shared by the whole program, so it is cleared before the checks to keep later
    // tests from being refused too.
    workspace::ACTIVE.hold([&](std::optional<fs::path>& slot) { slot.reset(); });
    EXPECT_EQ(reply.json, "Stop recording first.");
    EXPECT_EQ(discarded.json, "Stop recording first.");
    // The refusal comes before the account is looked up, so not even a GET was sent.
    EXPECT_TRUE(service_.seen().empty());
    EXPECT_TRUE(fs::exists(dir_ / "job.json"));
}

TEST_F(Processing, DiscardChecksOwnershipAndRemovesTheFolder) {
    auto theirs = call_job();
    theirs["owner"] = "someone-else";
    job(theirs);
    auto reply = call("discard", nlohmann::json{{"id", kId}}.dump());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, "This recording belongs to another account.");
    EXPECT_TRUE(fs::exists(dir_));

    // Replaces the record with one owned by the signed-in user. The same command on the same
    // folder now succeeds and deletes it.
    job(call_job());
    fixtures::write_file(dir_ / "mic.pcm", "abcd");
    reply = call("discard", nlohmann::json{{"id", kId}}.dump());
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Processing, DiscardAndImportFailAtOnceWhileProcessingRuns) {
    // The first promise tells the test that the lock is held, the second tells the holder to let
    // go. No sleeps are needed to get the order right.
    std::promise<void> holding, release;
    std::thread holder([&] {
        workspace::PROCESSING.hold([&] {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the commands could run before the thread has the lock and would not meet
    // the busy state.
    holding.get_future().wait();
    // The lock stays held during all three calls. A command that waited for it would get no answer
    // and fail on the time limit in `call`.
    auto discarded = call("discard", nlohmann::json{{"id", kId}}.dump());
    auto imported =
        call("import_audio", R"({"id":")" + kId + R"(","locale":"en-US","consent":true})");
    auto refused =
        call("import_audio", R"({"id":")" + kId + R"(","locale":"en-US","consent":false})");
    // Released and joined before the checks, since destroying a thread that is still joinable
    // would end the whole program.
    release.set_value();
    holder.join();
    EXPECT_EQ(discarded.json, "Still processing");
    EXPECT_EQ(imported.json, "Wait for transcription to finish.");
    // Missing consent is reported even while processing runs, so it is checked before the lock.
    EXPECT_EQ(refused.json, "Consent required.");
    EXPECT_TRUE(service_.seen().empty());
}

TEST_F(Processing, ImportAsksTheWorkspaceBeforeLookingAtTheId) {
    auto reply = call("import_audio", R"({"id":"not-an-id","locale":"en-US","consent":true})");
    EXPECT_EQ(reply.json, "Invalid recording");
    // The one GET shows that the workspace was asked first, although the id is malformed and the
    // import is refused in the end.
    ASSERT_EQ(service_.seen().size(), 1u);
    EXPECT_EQ(service_.seen()[0].method, "GET");
    // An existing folder is the file system's error, and is left alone.
    reply = call("import_audio", R"({"id":")" + kId + R"(","locale":"en-US","consent":true})");
    // `SetUp` has already created the folder for this id, so creating it again fails with error
    // 17, "File exists".
    EXPECT_NE(reply.json.find("(os error 17)"), std::string::npos) << reply.json;
    EXPECT_TRUE(fs::exists(dir_));
}

}  // namespace
