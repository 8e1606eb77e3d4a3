// A recording in the real program outlives the page and the program's end:
// when the page's web process dies, the recording is stopped and kept and the
// window loads the page again; when the program is asked to end and the page
// cannot answer (a terminal's Ctrl+C kills WebKit's processes too), or is
// asked twice, it keeps the recording and exits. Kept recordings are listed
// and processed like any stopped one. Signed in against the local web
// service; speech is played into the test sound server.
#include "core/auth/keychain.h"
#include "core/json.h"
#include "e2e/app_session.h"
#include "e2e/web_surroundings.h"
#include "workspace/capture/audio_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::AppOptions;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;
using workspace_tests::Player;
using workspace_tests::Speech;

constexpr const char* kCallSink = "pm_speakers";
constexpr const char* kMicrophoneSink = "pm_mic_in";
constexpr const char* kStartWarning = "Recording interrupted. Check both sides before reviewing.";

enum class Kind { Note, Call };

const char* kind_name(Kind kind) {
    return kind == Kind::Note ? "note" : "call";
}

pm::Json read_job(const fs::path& folder) {
    std::ifstream in(folder / "job.json");
    std::stringstream text;
    text << in.rdbuf();
    return pm::Json::parse(text.str(), nullptr, false);
}

// A signed-in program's surroundings: the local web service, a home kept
// across restarts, and speech for both sides of a call.
class KeptRecording : public testing::Test {
  protected:
    void SetUp() override {
        const std::string base(pm::config::WEB_BASE_URL);
        if (base.rfind("http://localhost:", 0) != 0 && base.rfind("http://127.0.0.1:", 0) != 0) {
            GTEST_SKIP() << "the build's web application is not on this machine: " << base;
        }
        service_ = std::make_unique<e2e::LocalService>();
        service_->sign_in();
        home_ = std::make_unique<e2e::BrowserHome>();
        const fs::path scratch = home_->path() / "speech";
        fs::create_directories(scratch);
        them_ = workspace_tests::make_speech(scratch, "them",
                                             "Tell me about a project you are proud of.", "en-us");
        me_ = workspace_tests::make_speech(scratch, "me",
                                           "I moved our billing system to a new database.", "en-us");
    }

    AppOptions options(bool own_group = false) const {
        AppOptions options = home_->options();
        options.keep_exit_status = true;
        options.own_process_group = own_group;
        return options;
    }

    fs::path recordings() const { return home_->path() / "data" / "dev.pellimoor.desktop" / "Recordings"; }

    // Clicks the enabled button whose text starts with `label`, once there is one.
    static bool click(AppSession& app, const std::string& label) {
        return wait_until([&] {
            return app.eval(R"JS(
                const button = [...document.querySelectorAll("button")].find(
                  (b) => b.innerText.trim().startsWith(arguments[0]) && !b.disabled);
                if (!button) return false;
                button.click();
                return true;
            )JS",
                            pm::Json::array({label})) == true;
        });
    }

    // The job records still in the workspace, and what a refused processing kept.
    std::string owed_records() const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(recordings(), error)) {
            text += entry.path().filename().string() + ": " + read_job(entry.path()).dump() + "\n";
            std::ifstream partial(entry.path() / "partial.txt");
            std::stringstream words;
            words << partial.rdbuf();
            if (!words.str().empty()) text += "  partial: " + words.str() + "\n";
        }
        return text;
    }

    static std::string page_text(AppSession& app) {
        try {
            return app.eval("return document.body.innerText;").get<std::string>();
        } catch (const std::exception& e) {
            return std::string("(the page cannot be read: ") + e.what() + ")";
        }
    }

    static bool wait_for_studio(AppSession& app, std::chrono::milliseconds timeout = 60s) {
        return wait_until(
            [&] {
                try {
                    return app.eval("return !!document.querySelector('.studio');") == true;
                } catch (const std::exception&) {
                    return false;  // the page is loading again
                }
            },
            timeout);
    }

    // The folder of the recording that runs (or ran last): the one recording folder not in `known`.
    fs::path new_folder(const std::set<std::string>& known) const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(recordings(), error)) {
            if (entry.is_directory() && !known.contains(entry.path().filename().string())) return entry.path();
        }
        return {};
    }

    std::set<std::string> folders() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(recordings(), error)) {
            if (entry.is_directory()) names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Starts a recording from the studio, speaks into it and returns its
    // folder once the speech is in.
    fs::path record(AppSession& app, Kind kind) {
        const auto before = folders();
        if (kind == Kind::Note) {
            EXPECT_TRUE(click(app, "Voice note"));
            EXPECT_TRUE(click(app, "Start"));
            EXPECT_TRUE(wait_until([&] { return app.eval("return document.body.innerText;")
                                                    .get<std::string>()
                                                    .find("Stop and transcribe") != std::string::npos; }));
        } else {
            // The demo account has a meeting today: once the workspace has
            // brought it, the hero records it.
            EXPECT_TRUE(wait_until([&] { return app.eval("return document.querySelector('.hero h2')?.textContent;") == "Technical interview"; }, 30s));
            EXPECT_TRUE(click(app, "Record call"));
            EXPECT_TRUE(click(app, "They agreed · Start recording"));
        }
        fs::path folder;
        EXPECT_TRUE(wait_until([&] { return !(folder = new_folder(before)).empty(); }, 30s));
        if (kind == Kind::Call) {
            // Both tracks run before anyone speaks (the sound server's first
            // audio comes late).
            EXPECT_TRUE(wait_until(
                [&] {
                    for (const char* track : {"mic.pcm", "call.pcm"}) {
                        // A track not written yet is no audio (its size
                        // would read as the largest number).
                        std::error_code error;
                        const auto bytes = fs::file_size(folder / track, error);
                        if (error || bytes <= 8000) return false;
                    }
                    return true;
                },
                60s));
            Player::play({{kCallSink, &them_}});
            Player::play({{kMicrophoneSink, &me_}});
        } else {
            std::this_thread::sleep_for(2500ms);
            Player::play({{kMicrophoneSink, &me_}});
        }
        return folder;
    }

    // A recording stopped the normal way: its recorder's warnings (none
    // here) replaced the start warning, and its upload is owed.
    static void expect_stopped(const fs::path& folder, Kind kind) {
        const pm::Json job = read_job(folder);
        ASSERT_TRUE(job.is_object()) << folder;
        EXPECT_EQ(job.value("syncQueued", false), true) << job;
        EXPECT_NE(job.value("warning", std::string(kStartWarning)), kStartWarning) << job;
        EXPECT_GT(job.value("seconds", 0.0), 2.0) << job;
        std::error_code error;
        if (kind == Kind::Note) {
            EXPECT_GT(fs::file_size(folder / "mic.m4a", error), 4000u) << folder;
        }
    }

    // Waits until the page has processed and uploaded every recording in
    // `ids`; the page retries one owed recording per load of the workspace,
    // which a focused window asks for.
    void expect_processed(AppSession& app, const std::vector<std::pair<std::string, Kind>>& ids) {
        auto uploaded = [&] {
            for (const auto& [id, kind] : ids) {
                if (service_->recording(id).is_null()) return false;
            }
            return true;
        };
        auto next_poke = std::chrono::steady_clock::now();
        const bool done = wait_until(
            [&] {
                if (uploaded()) return true;
                if (std::chrono::steady_clock::now() > next_poke) {
                    try {
                        app.eval("window.dispatchEvent(new Event('focus')); return null;");
                    } catch (const std::exception&) {
                    }
                    next_poke = std::chrono::steady_clock::now() + 3s;
                }
                return false;
            },
            300s);
        ASSERT_TRUE(done) << page_text(app) << "\n" << owed_records();
        for (const auto& [id, kind] : ids) {
            const pm::Json job = service_->recording(id)["job"];
            const std::string transcript = job.value("transcript", "");
            EXPECT_EQ(job.value("kind", ""), kind_name(kind)) << job;
            EXPECT_NE(transcript.find("] Me: "), std::string::npos) << transcript;
            if (kind == Kind::Call) {
                EXPECT_NE(transcript.find("] Call: "), std::string::npos) << transcript;
            }
            // Stopped the normal way: the recorder's warnings (none here)
            // replaced the start warning; its length is the recorded time.
            EXPECT_EQ(job.value("warning", std::string(kStartWarning)), "") << job;
            EXPECT_GT(job.value("seconds", 0.0), 2.0) << job;
        }
    }

    void TearDown() override {
        home_.reset();
        service_.reset();
    }

    std::unique_ptr<e2e::LocalService> service_;
    std::unique_ptr<e2e::BrowserHome> home_;
    Speech them_, me_;
};

TEST_F(KeptRecording, WhenThePageProcessDiesTheRecordingIsKeptAndThePageComesBack) {
    for (Kind kind : {Kind::Call, Kind::Note}) {
        SCOPED_TRACE(kind_name(kind));
        AppSession app(options());
        ASSERT_TRUE(wait_for_studio(app));
        const fs::path folder = record(app, kind);
        ASSERT_FALSE(folder.empty());
        const pid_t page = app.web_process();
        ASSERT_NE(page, 0) << "no web process below the program";
        ASSERT_EQ(kill(page, SIGKILL), 0);

        // The page comes back in a new web process while the program runs
        // on; the new page finds the recording stopped like any other and
        // processes it on its first load. (The driver's session went with
        // the old page, so the page is watched through what it does.)
        ASSERT_TRUE(wait_until([&] { return app.web_process() != 0 && app.web_process() != page; }, 60s))
            << "no new web process";
        expect_processed(app, {{folder.filename().string(), kind}});
        EXPECT_TRUE(app.running());
        EXPECT_TRUE(app.window_visible());
    }
}

// How the program is told to end while it records.
struct Ending {
    const char* name;
    bool terminal;  // Ctrl+C in the terminal: SIGINT to the whole process group
    friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

class KeptOnExit : public KeptRecording, public testing::WithParamInterface<Ending> {};

TEST_P(KeptOnExit, TheProgramKeepsTheRecordingAndExitsAndTheNextStartProcessesIt) {
    const Ending ending = GetParam();
    std::vector<std::pair<std::string, Kind>> kept;
    // Each kept recording waits outside the workspace until the last start,
    // so that the start in between does not process it already.
    const fs::path aside = home_->path() / "aside";
    fs::create_directories(aside);
    for (Kind kind : {Kind::Note, Kind::Call}) {
        SCOPED_TRACE(kind_name(kind));
        AppSession app(options(ending.terminal));
        ASSERT_TRUE(wait_for_studio(app));
        app.listen("quit-requested");
        const fs::path folder = record(app, kind);
        ASSERT_FALSE(folder.empty());
        if (ending.terminal) {
            app.signal_group(SIGINT);
        } else {
            // The first request asks the page, which confirms with the user.
            app.request_close();
            ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
            app.signal(SIGTERM);
            ASSERT_TRUE(wait_until([&] { return app.events("quit-requested").size() == 1; }, 20s));
            EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(app.running());
            app.signal(SIGTERM);
        }
        ASSERT_TRUE(app.wait_for_exit(60s)) << "the program did not end";
        EXPECT_EQ(app.exit_status(), 0);
        expect_stopped(folder, kind);
        kept.emplace_back(folder.filename().string(), kind);
        fs::rename(folder, aside / folder.filename());
    }
    for (const auto& [id, kind] : kept) fs::rename(aside / id, recordings() / id);

    // The next start lists both and processes them.
    AppSession app(options());
    ASSERT_TRUE(wait_for_studio(app));
    expect_processed(app, kept);
}

INSTANTIATE_TEST_SUITE_P(Endings, KeptOnExit,
                         testing::Values(Ending{"CtrlCInTheTerminal", true}, Ending{"TerminatedTwice", false}),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
