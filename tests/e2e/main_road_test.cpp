// The main road in the real program, clicked through its page: sign in with
// the browser, record a call with speech on both sides, a voice note, a call
// whose microphone stays silent, and a recording made while the web service
// is down. The program talks to the local web service at its built-in web
// base URL (http://localhost:3000); the browser stand-in approves the connect
// page; speech is played into the test sound server's speakers (the call) and
// microphone feed the way a call program plays it, through streams that run
// all along.
#include "app_session.h"
#include "core/auth/keychain.h"
#include "e2e/web_surroundings.h"
#include "server.h"
#include "support/stream_player.h"
#include "workspace/capture/audio_signals.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::AppSession;
using e2e::wait_until;

fs::path make_temp_dir(const std::string& stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

// Speech made with espeak-ng, as 16 kHz mono samples to play.
std::vector<std::int16_t> make_speech(const fs::path& dir, const std::string& name,
                                      const std::string& text, const std::string& voice = "en-us") {
    const fs::path wav = dir / (name + ".wav");
    const fs::path raw = dir / (name + ".raw");
    const std::string command = "espeak-ng -s 140 -v " + voice + " -w '" + wav.string() + "' '" +
                                text + "' && sox '" + wav.string() +
                                "' -t raw -r 16000 -c 1 -b 16 -e signed '" + raw.string() + "'";
    EXPECT_EQ(run(command), 0) << command;
    return workspace_tests::read_pcm(raw);
}

// The call side is the monitor of the default sink; the microphone is fed
// through its own sink.
constexpr const char* kCallSink = "pm_speakers";
constexpr const char* kMicrophoneSink = "pm_mic_in";

class MainRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = make_temp_dir("pm-main-road");
        start_service();
        // A device token of an earlier test must not sign this run in.
        auth::forget();
        e2e::AppOptions options = home_.options();
        options.env["PM_BROWSER_DECISION"] = browser_decision();
        app_ = std::make_unique<AppSession>(options);
        ASSERT_TRUE(wait_until([&] { return screen() != ""; })) << "the page never settled";
        // The call program's output and the microphone run before any
        // recording starts and between the clips.
        player_ = std::make_unique<testing_support::StreamPlayer>(
            std::vector<std::string>{kCallSink, kMicrophoneSink});
    }

    // Plays `speech` into `sink` and returns once it has been heard.
    void play(const std::vector<std::int16_t>& speech, const std::string& sink) {
        player_->play({{sink, &speech}});
    }

    // What the browser stand-in answers on the connect page.
    virtual std::string browser_decision() const { return "approve"; }

    void TearDown() override {
        player_.reset();
        app_.reset();
        service_.reset();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // The local web service where the program looks for the web application,
    // keeping its state in a file so that it can come back after an outage.
    void start_service() {
        web_double::Options options;
        options.port = e2e::web_base_port();
        options.state_file = scratch_ / "web-service.json";
        service_ = std::make_unique<web_double::Server>(options);
    }

    // The companion screen's name, "studio", or "" before the page has drawn.
    std::string screen() {
        return app_
            ->eval(R"JS(
                if (document.querySelector(".studio")) return "studio";
                const shown = document.querySelector("#root [data-screen]");
                return shown ? shown.getAttribute("data-screen") : "";
            )JS")
            .get<std::string>();
    }

    bool wait_for_screen(const std::string& name, std::chrono::milliseconds timeout = 30s) {
        return wait_until([&] { return screen() == name; }, timeout);
    }

    // The page's visible text.
    std::string text() {
        return app_->eval("return document.body.innerText;").get<std::string>();
    }

    bool wait_for_text(const std::string& wanted, std::chrono::milliseconds timeout = 30s) {
        return wait_until([&] { return text().find(wanted) != std::string::npos; }, timeout);
    }

    // Clicks the enabled button (or choice) whose text starts with `label`,
    // once it is there; false when none comes.
    bool click(const std::string& label) {
        return wait_until([&] {
            return app_
                ->eval(R"JS(
                    const [label] = arguments;
                    const candidates = [...document.querySelectorAll("button, label")];
                    const target = candidates.find((element) =>
                      element.innerText.trim().startsWith(label) && !element.disabled);
                    if (!target) return false;
                    target.scrollIntoView({ block: "center" });
                    target.click();
                    return true;
                )JS",
                       pm::Json::array({label}))
                .get<bool>();
        });
    }

    // Types into the focused page's input labelled `name`, as React sees typing.
    void type_into(const std::string& name, const std::string& value) {
        app_->eval(R"JS(
            const [name, value] = arguments;
            const input = document.querySelector(`input[aria-label="${name}"]`);
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
            setter.call(input, value);
            input.dispatchEvent(new Event("input", { bubbles: true }));
        )JS",
                   pm::Json::array({name, value}));
    }

    // The recordings the web service has received, by id.
    pm::Json uploads() {
        auto state = service_->store().snapshot();
        return state.contains("recordings") ? state["recordings"] : pm::Json::object();
    }

    // Waits until the web service holds one more recording than `before` and returns its job.
    pm::Json wait_for_upload(std::size_t before, std::chrono::milliseconds timeout = 120s) {
        if (!wait_until([&] { return uploads().size() > before; }, timeout)) return nullptr;
        pm::Json newest;
        std::int64_t order = -1;
        const pm::Json received = uploads();
        for (const auto& [id, recording] : received.items()) {
            if (recording["order"].get<std::int64_t>() > order) {
                order = recording["order"].get<std::int64_t>();
                newest = recording["job"];
            }
        }
        return newest;
    }

    // A screenshot once the page has painted what it shows now.
    void shot(const std::string& name) {
        app_->eval_async(R"JS(
            const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => requestAnimationFrame(() => done(null)));
        )JS");
        app_->screenshot("main-road-" + name);
    }

    // Signs in from the sign-in screen through the browser stand-in.
    void sign_in() {
        ASSERT_TRUE(wait_for_screen("signin"));
        ASSERT_TRUE(wait_for_text("Connect your meetings and interview retros."));
        shot("signin");
        // The token exchange waits a moment, so the waiting status can be seen.
        service_->hold_next(3s);
        ASSERT_TRUE(click("Sign in with browser"));
        ASSERT_TRUE(wait_for_text("Approve this computer in your browser.", 5s));
        shot("signin-waiting");
        ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
        // The first load has answered: the demo account's name is shown.
        ASSERT_TRUE(wait_for_text("Alex Morgan")) << text();
    }

    // From the studio: "Another call" for `company` (the web service's user has
    // a meeting today, which the hero would record), agreed, recording.
    void start_another_call(const std::string& company, const std::string& shot_prefix = "") {
        ASSERT_TRUE(click("Other call"));
        ASSERT_TRUE(wait_for_screen("which"));
        ASSERT_TRUE(click("Another call"));
        type_into("Company", company);
        if (!shot_prefix.empty()) shot(shot_prefix + "which-call");
        ASSERT_TRUE(click("Next"));
        ASSERT_TRUE(wait_for_screen("consent"));
        if (!shot_prefix.empty()) shot(shot_prefix + "consent");
        ASSERT_TRUE(click("They agreed · Start recording"));
        ASSERT_TRUE(wait_for_screen("recording")) << text();
        // The sound server delivers a new capture stream's first audio a moment late.
        std::this_thread::sleep_for(2500ms);
    }

    // Held for the whole test, through the web service's outage.
    e2e::WebBasePortLock port_lock_;
    fs::path scratch_;
    e2e::BrowserHome home_;
    std::unique_ptr<web_double::Server> service_;
    std::unique_ptr<AppSession> app_;
    std::unique_ptr<testing_support::StreamPlayer> player_;
};

// "m:ss" or "h:mm:ss" as seconds.
int seconds_of(const std::string& clock) {
    int total = 0;
    std::size_t start = 0;
    while (start <= clock.size()) {
        std::size_t end = clock.find(':', start);
        if (end == std::string::npos) end = clock.size();
        total = total * 60 + std::stoi(clock.substr(start, end - start));
        start = end + 1;
    }
    return total;
}

TEST_F(MainRoad, SignInRecordACallWithAMarkAndAPauseAndUploadIt) {
    sign_in();
    shot("studio");
    const auto them = make_speech(scratch_, "them", "Tell me about a project you are proud of");
    const auto me = make_speech(scratch_, "me", "I moved our billing system to a new database", "en-gb");

    start_another_call("Acme Robotics", "call-");
    play(them, kCallSink);
    ASSERT_TRUE(click("Mark moment"));
    ASSERT_TRUE(wait_for_text("Acme Robotics"));
    shot("call-recording");
    ASSERT_TRUE(click("Pause"));
    ASSERT_TRUE(wait_for_text("Paused"));
    shot("call-paused");
    ASSERT_TRUE(click("Resume"));
    ASSERT_TRUE(wait_for_text("Recording"));
    play(me, kMicrophoneSink);
    std::string marks_line =
        app_->eval("return document.querySelector('.markers')?.innerText ?? '';").get<std::string>();
    std::smatch clock;
    ASSERT_TRUE(std::regex_search(marks_line, clock, std::regex(R"((\d+:\d\d))"))) << marks_line;

    const std::size_t before = uploads().size();
    ASSERT_TRUE(click("Stop"));
    ASSERT_TRUE(wait_for_screen("after"));
    ASSERT_TRUE(wait_for_text("Processing on this computer…", 5s)) << text();
    shot("call-processing");

    pm::Json job = wait_for_upload(before);
    ASSERT_FALSE(job.is_null()) << text();
    EXPECT_EQ(job["label"], "Acme Robotics · Call");
    EXPECT_EQ(job["kind"], "call");
    EXPECT_EQ(job["marks"], pm::Json::array({seconds_of(clock[1].str())}));
    std::string transcript = job.value("transcript", "");
    EXPECT_NE(transcript.find("] Call: "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("] Me: "), std::string::npos) << transcript;

    // Both sides were heard without a break: nothing warns of missing audio.
    EXPECT_EQ(job.value("warning", "?"), "");

    // Processed and uploaded: the studio opens its review.
    ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
    ASSERT_TRUE(wait_for_text("What went well?")) << text();
    shot("call-review");
    EXPECT_EQ(text().find("audio may be missing"), std::string::npos) << text();
}

TEST_F(MainRoad, TheySaidNoAndAVoiceNoteAboutTheCallIsRecordedAndUploaded) {
    sign_in();
    const auto note = make_speech(scratch_, "note", "Remember to ask about the on call rotation");
    ASSERT_TRUE(click("Other call"));
    ASSERT_TRUE(click("Another call"));
    type_into("Company", "Initech");
    ASSERT_TRUE(click("Next"));
    ASSERT_TRUE(wait_for_screen("consent"));
    ASSERT_TRUE(click("They said no"));
    ASSERT_TRUE(wait_for_screen("saidNo"));
    ASSERT_TRUE(wait_for_text("Not recorded"));
    shot("said-no");
    ASSERT_TRUE(click("Voice note"));
    ASSERT_TRUE(wait_for_screen("note"));
    ASSERT_TRUE(wait_for_text("initech · call")) << text();
    shot("note");
    ASSERT_TRUE(click("Start"));
    ASSERT_TRUE(wait_for_text("Stop and transcribe")) << text();
    std::this_thread::sleep_for(2500ms);
    play(note, kMicrophoneSink);
    shot("note-recording");

    const std::size_t before = uploads().size();
    ASSERT_TRUE(click("Stop and transcribe"));
    ASSERT_TRUE(wait_for_screen("after"));
    pm::Json job = wait_for_upload(before);
    ASSERT_FALSE(job.is_null()) << text();
    EXPECT_EQ(job["kind"], "note");
    EXPECT_EQ(job["label"], "Voice note · Initech");
    EXPECT_EQ(job["marks"], pm::Json::array());
    EXPECT_NE(job.value("transcript", "").find("] Me: "), std::string::npos) << job.dump();
    EXPECT_EQ(job.value("warning", "?"), "");
    ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
    shot("note-review");
    EXPECT_EQ(text().find("audio may be missing"), std::string::npos) << text();
}

TEST_F(MainRoad, ACallWithASilentMicrophoneEndsOneSidedAndTheTranscriptIsSavedPartly) {
    sign_in();
    const auto them = make_speech(scratch_, "them", "Walk me through how you would design a rate limiter");
    start_another_call("Globex");
    play(them, kCallSink);
    const std::size_t before = uploads().size();
    ASSERT_TRUE(click("Stop"));
    ASSERT_TRUE(wait_for_screen("after"));
    ASSERT_TRUE(wait_for_text("No microphone speech detected. Audio kept on this computer.", 120s))
        << text();
    ASSERT_TRUE(wait_for_text("Save partial transcript"));
    shot("one-sided");
    EXPECT_EQ(uploads().size(), before);

    ASSERT_TRUE(click("Save partial transcript"));
    ASSERT_TRUE(wait_for_text("Confirm and delete working audio"));
    shot("one-sided-armed");
    ASSERT_TRUE(click("Confirm and delete working audio"));
    pm::Json job = wait_for_upload(before);
    ASSERT_FALSE(job.is_null()) << text();
    EXPECT_EQ(job["label"], "Globex · Call");
    // The one-sided message joins the recording's warning.
    EXPECT_NE(job.value("warning", "").find("No microphone speech detected."), std::string::npos)
        << job.dump();
    std::string transcript = job.value("transcript", "");
    EXPECT_NE(transcript.find("] Call: "), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("] Me: "), std::string::npos) << transcript;
    ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
}

TEST_F(MainRoad, WithTheWebServiceDownTheRecordingWaitsAndTheAutomaticRetryUploadsIt) {
    sign_in();
    // The web service goes away; the next load marks the page offline.
    service_->stop();
    service_.reset();
    app_->eval("window.dispatchEvent(new Event('focus')); return null;");
    ASSERT_TRUE(wait_for_text("Offline. Recordings stay on this computer until you reconnect."));
    shot("offline");

    const auto note = make_speech(scratch_, "note", "The second interviewer asked about testing");
    ASSERT_TRUE(click("Voice note"));
    ASSERT_TRUE(click("Start"));
    ASSERT_TRUE(wait_for_text("Stop and transcribe")) << text();
    std::this_thread::sleep_for(2500ms);
    play(note, kMicrophoneSink);
    ASSERT_TRUE(click("Stop and transcribe"));
    ASSERT_TRUE(wait_for_screen("after"));
    ASSERT_TRUE(wait_for_text("Waiting for connection. Sync will retry automatically.", 120s)) << text();
    shot("waiting-for-connection");

    // Back on the same port with the same state: a periodic load picks the
    // owed upload once a minute has passed since its processing began.
    start_service();
    pm::Json job = wait_for_upload(0, 150s);
    ASSERT_FALSE(job.is_null()) << text();
    EXPECT_EQ(job["kind"], "note");
    ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
    shot("retried");
}

TEST_F(MainRoad, AVoiceNoteCutShortByAHardKillIsProcessedWithItsLengthAtTheNextStart) {
    sign_in();
    // About 20 seconds of speech, sentence by sentence; the last ends a
    // second before the kill.
    const std::vector<std::string> sentences = {
        "Tell me about a project you are proud of",
        "I moved our billing system to a new database",
        "Walk me through how you would design a rate limiter",
        "The second interviewer asked about testing",
        "Remember to ask about the on call rotation",
        "Thank you for joining us today",
    };
    std::vector<std::vector<std::int16_t>> speech;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        speech.push_back(make_speech(scratch_, "said-" + std::to_string(i), sentences[i]));
    }
    ASSERT_TRUE(click("Voice note"));
    ASSERT_TRUE(click("Start"));
    ASSERT_TRUE(wait_for_text("Stop and transcribe")) << text();
    // Speech starts once the note's first fragment of audio is on disk.
    const fs::path recordings = app_->data_dir() / "Recordings";
    auto note_bytes = [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(recordings, ignored)) {
            const auto size = fs::file_size(entry.path() / "mic.m4a", ignored);
            if (!ignored) return size;
        }
        return std::uintmax_t{0};
    };
    const std::uintmax_t header = note_bytes();
    ASSERT_TRUE(wait_until([&] { return note_bytes() > header; })) << "no audio reached the note";
    const auto started = std::chrono::steady_clock::now();
    for (const auto& said : speech) {
        play(said, kMicrophoneSink);
        std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(app_->pid(), SIGKILL), 0);
    const double spoken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(app_->wait_for_exit(10s));
    ASSERT_GT(spoken, 20.0);

    // The next start lists the note; opened, it is processed.
    app_.reset();
    e2e::AppOptions options = home_.options();
    options.env["PM_BROWSER_DECISION"] = browser_decision();
    app_ = std::make_unique<AppSession>(options);
    ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
    const std::string open_note = R"JS(
        const row = [...document.querySelectorAll("button.item")].find((element) =>
          element.innerText.includes("Voice note") && element.innerText.includes("Retry"));
        if (!row) return false;
        row.click();
        return true;
    )JS";
    ASSERT_TRUE(wait_until([&] { return app_->eval(open_note).get<bool>(); })) << text();
    ASSERT_TRUE(wait_for_screen("after"));
    shot("killed-note");
    const std::size_t before = uploads().size();
    ASSERT_TRUE(click("Retry"));
    pm::Json job = wait_for_upload(before, 300s);
    ASSERT_FALSE(job.is_null()) << text();
    EXPECT_EQ(job["kind"], "note");

    // The note began before the speech: it holds all of the speech up to
    // the last second.
    const double seconds = job.value("seconds", 0.0);
    EXPECT_GT(seconds, spoken - 1.0) << "spoken for " << spoken << " s";
    std::cout << "spoken for " << spoken << " s, kept " << seconds << " s\n";
    // The last sentence, spoken a second before the kill, is heard whole.
    // Which words of the others the recogniser gets right turns on where
    // the speech falls against its frames: the same clean speech, decoded
    // from a file, gave "on call rotation" when it began 0.41 s into the
    // note and "on cultural creation" when it began at 0.29 s. So of one
    // word from each of three sentences it must hear two.
    const std::string transcript = job.value("transcript", "");
    const auto heard = [&](const char* word) { return transcript.find(word) != std::string::npos; };
    const std::string shown =
        " in (" + std::to_string(player_->underruns()) + " underruns of the test's playback):\n" + transcript;
    for (const char* word : {"joining", "today"}) EXPECT_TRUE(heard(word)) << word << shown;
    const auto earlier = {"design", "testing", "rotation"};
    EXPECT_GE(std::count_if(earlier.begin(), earlier.end(), heard), 2) << "design, testing, rotation" << shown;
    // Listed with that length.
    ASSERT_TRUE(wait_for_screen("studio", 60s)) << text();
    ASSERT_TRUE(click("Meetings"));
    const int whole = static_cast<int>(seconds);
    const std::string length = (whole / 60 < 10 ? "0" : "") + std::to_string(whole / 60) + ":" +
                               (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60) +
                               " · Voice note";
    EXPECT_TRUE(wait_for_text(length)) << length << " in:\n" << text();
    shot("killed-note-listed");
}

// The person at the browser declines the connect page.
class DeclinedSignIn : public MainRoad {
  protected:
    std::string browser_decision() const override { return "decline"; }
};

TEST_F(DeclinedSignIn, ShowsTheFailureAndTheWebServiceLaterDisconnectsASignedInComputer) {
    ASSERT_TRUE(wait_for_screen("signin"));
    ASSERT_TRUE(click("Sign in with browser"));
    ASSERT_TRUE(wait_for_text("Sign-in was cancelled.", 60s)) << text();
    ASSERT_TRUE(wait_for_text("Sign in with browser"));
    shot("signin-failed");

    // Signed in another way: the token the web service issued, then a start.
    app_.reset();
    auth::keychain().set(service_->store().issue_token("u-demo"));
    app_ = std::make_unique<AppSession>(home_.options());
    ASSERT_TRUE(wait_for_screen("studio"));
    ASSERT_TRUE(wait_for_text("Alex Morgan")) << text();

    // The web service no longer knows the device: the next load is refused.
    service_->fail_next(401);
    app_->eval("window.dispatchEvent(new Event('focus')); return null;");
    ASSERT_TRUE(wait_for_screen("signin"));
    ASSERT_TRUE(wait_for_text("This computer was disconnected.")) << text();
    shot("signin-disconnected");
}

}  // namespace
