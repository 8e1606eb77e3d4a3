// The mark shortcut and the window's place where users run the program: under
// a Wayland compositor (weston on the test display, the program with
// GDK_BACKEND=wayland and no X display), with and without a desktop portal
// that binds global shortcuts, and on X11. A call is started from the studio,
// marked from the keyboard and stopped; the marks reach the web service with
// the upload. Signed in against the local web service; speech is played into
// the test sound server.
#include "core/auth/keychain.h"
#include "core/json.h"
#include "e2e/app_session.h"
#include "e2e/web_surroundings.h"
#include "e2e/weston.h"
#include "workspace/capture/audio_signals.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
// A small screen: the normal window (1110 x 740) does not fit on it.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 560;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The stand-in desktop portal (tools/portal_standin) on the test session bus.
class PortalStandIn {
  public:
    explicit PortalStandIn(const std::string& granted) {
        log_ = fs::temp_directory_path() / ("pm-portal-" + std::to_string(::getpid()) + ".log");
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen(log_.c_str(), "w", stdout);
            execl(PM_PORTAL_STANDIN, PM_PORTAL_STANDIN, "--grant", granted.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!wait_until([&] { return read_file(log_).find("ready") != std::string::npos; }, 10s))
            throw std::runtime_error("the stand-in portal did not start");
    }
    ~PortalStandIn() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::error_code ignored;
        fs::remove(log_, ignored);
    }

    // Every method call the portal received, one JSON line each.
    std::string calls() { return call("Calls", nullptr); }
    // The desktop reports a press of the shortcut `id`.
    void press(const std::string& id) { call("Press", g_variant_new("(s)", id.c_str())); }

  private:
    std::string call(const char* method, GVariant* parameters) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) throw std::runtime_error(error->message);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "dev.pellimoor.PortalStandIn", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        g_object_unref(bus);
        if (reply == nullptr) throw std::runtime_error(error->message);
        std::string text;
        if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
            const char* s = nullptr;
            g_variant_get(reply, "(&s)", &s);
            text = s;
        }
        g_variant_unref(reply);
        return text;
    }

    fs::path log_;
    pid_t pid_ = 0;
};

class MarkShortcut : public testing::Test {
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
        them_ = workspace_tests::make_speech(scratch, "them", "Tell me about a project you are proud of.",
                                             "en-us");
        me_ = workspace_tests::make_speech(scratch, "me", "I moved our billing system to a new database.",
                                           "en-us");
    }

    void TearDown() override {
        app_.reset();
        portal_.reset();
        weston_.reset();
    }

    void use_weston() { weston_ = std::make_unique<e2e::Weston>(kScreenWidth, kScreenHeight); }

    // Starts the program, signed in, and waits for the studio.
    void start() {
        AppOptions options = home_->options();
        if (weston_) weston_->apply(options);
        app_ = std::make_unique<AppSession>(options);
        ASSERT_TRUE(wait_until([&] { return app_->eval("return !!document.querySelector('.studio');") == true; },
                               60s))
            << text();
    }

    std::string text() { return app_->eval("return document.body.innerText;").get<std::string>(); }
    std::string program_log() const { return read_file(home_->path() / "program.log"); }

    bool click(const std::string& label) {
        return wait_until([&] {
            return app_->eval(R"JS(
                const button = [...document.querySelectorAll("button")].find(
                  (b) => b.innerText.trim().startsWith(arguments[0]) && !b.disabled);
                if (!button) return false;
                button.click();
                return true;
            )JS",
                              pm::Json::array({label})) == true;
        });
    }

    std::string query(const std::string& script) {
        const pm::Json value = app_->eval(script);
        return value.is_string() ? value.get<std::string>() : "";
    }

    // The shortcut hint on the recording screen.
    std::string recording_hint() { return query("return document.querySelector('[data-screen] button kbd')?.textContent;"); }
    // "N marked" of the marks line, or 0 before the first mark.
    int marks_shown() {
        const std::string line = query("return document.querySelector('.markers')?.innerText ?? '';");
        return line.empty() ? 0 : std::stoi(line);
    }

    // The General tab of Settings: the shortcut row's keys, and the pin
    // switch's state and description.
    struct General {
        std::string keys;
        bool pin_disabled = false;
        std::string pin_text;
    };
    General general_settings() {
        EXPECT_TRUE(click("Settings"));
        EXPECT_TRUE(click("General"));
        const pm::Json seen = app_->eval(R"JS(
            const row = (title) => [...document.querySelectorAll(".setting")].find(
              (r) => r.querySelector("b")?.textContent === title);
            const pin = row("Keep recorder on top");
            return {
              keys: row("Mark a moment")?.querySelector("kbd")?.textContent ?? "",
              disabled: pin?.querySelector("[role=switch]")?.disabled ?? false,
              text: pin?.querySelector("p")?.textContent ?? "",
            };
        )JS");
        EXPECT_TRUE(click("Meetings"));
        return {seen.value("keys", ""), seen.value("disabled", false), seen.value("text", "")};
    }

    // From the studio: today's meeting, agreed, recording, both sides running.
    void start_call() {
        ASSERT_TRUE(wait_until(
            [&] { return query("return document.querySelector('.hero h2')?.textContent;") == "Technical interview"; },
            30s));
        ASSERT_TRUE(click("Record call"));
        ASSERT_TRUE(click("They agreed · Start recording"));
        ASSERT_TRUE(wait_until([&] { return query("return document.querySelector('[data-screen]')?.dataset.screen;") == "recording"; }))
            << text();
        // The sound server delivers a new capture stream's first audio a moment late.
        std::this_thread::sleep_for(2500ms);
        Player::play({{kCallSink, &them_}});
        Player::play({{kMicrophoneSink, &me_}});
    }

    // Stops the call and returns the job the web service received.
    pm::Json stop_and_upload() {
        const std::size_t before = service_->store().snapshot().value("recordings", pm::Json::object()).size();
        EXPECT_TRUE(click("Stop"));
        pm::Json job;
        wait_until(
            [&] {
                const pm::Json recordings = service_->store().snapshot().value("recordings", pm::Json::object());
                if (recordings.size() <= before) return false;
                std::int64_t order = -1;
                for (const auto& [id, recording] : recordings.items()) {
                    if (recording["order"].get<std::int64_t>() > order) {
                        order = recording["order"].get<std::int64_t>();
                        job = recording["job"];
                    }
                }
                return true;
            },
            180s);
        return job;
    }

    // Types the mark keys as a user does with the window focused, until the
    // page shows `count` marks (a loaded X server may drop a synthetic press).
    bool type_mark_until(int count) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (weston_) {
                weston_->press_keys("ctrl+shift+m");
            } else {
                app_->press_keys("ctrl+shift+m");
            }
            if (wait_until([&] { return marks_shown() >= count; }, 5s)) return true;
        }
        return false;
    }

    std::unique_ptr<e2e::LocalService> service_;
    std::unique_ptr<e2e::BrowserHome> home_;
    std::unique_ptr<e2e::Weston> weston_;
    std::unique_ptr<PortalStandIn> portal_;
    std::unique_ptr<AppSession> app_;
    Speech them_;
    Speech me_;
};

// No portal offers global shortcuts: the keys work in the focused window,
// the hints say so, and the window cannot be kept on top nor placed.
TEST_F(MarkShortcut, UnderWaylandTheFocusedWindowTakesTheKeysAndStaysInsideTheScreen) {
    use_weston();
    start();
    EXPECT_EQ(count_of(program_log(), "Mark shortcut:"), 1u) << program_log();
    EXPECT_NE(program_log().find("Mark shortcut: Ctrl+Shift+M works only while the window has the focus"),
              std::string::npos)
        << program_log();

    // The normal window asks for no more than the screen's work area, less
    // the margin, however large its own minimum is.
    const pm::Json page = app_->eval("return [window.innerWidth, window.innerHeight];");
    EXPECT_LE(page[0].get<int>(), kScreenWidth - 40) << page;
    EXPECT_LE(page[1].get<int>(), kScreenHeight - 55) << page;
    app_->screenshot("wayland-studio");

    const General general = general_settings();
    EXPECT_EQ(general.keys, "Ctrl+Shift+M in this window");
    EXPECT_TRUE(general.pin_disabled);
    EXPECT_EQ(general.pin_text, "Not available here: this desktop decides which window stays on top.");

    start_call();
    EXPECT_EQ(recording_hint(), "Ctrl+Shift+M in this window");
    ASSERT_TRUE(type_mark_until(1)) << text() << program_log();
    app_->screenshot("wayland-recording-marked");
    // Paused, the keys mark nothing; resumed, they mark again.
    ASSERT_TRUE(click("Pause"));
    ASSERT_TRUE(wait_until([&] { return text().find("Resume") != std::string::npos; }));
    weston_->press_keys("ctrl+shift+m");
    ASSERT_TRUE(click("Resume"));
    ASSERT_TRUE(wait_until([&] { return text().find("Pause") != std::string::npos; }));
    ASSERT_TRUE(type_mark_until(2)) << text();

    const pm::Json job = stop_and_upload();
    ASSERT_TRUE(job.is_object()) << text();
    EXPECT_EQ(job["marks"].size(), 2u) << job;
}

// The desktop portal grants the shortcut: the program asked for it as the
// portal documentation says, the hints show the keys the desktop granted, and
// a press reported by the desktop marks the call.
TEST_F(MarkShortcut, UnderWaylandThePortalsShortcutMarksFromOutside) {
    use_weston();
    portal_ = std::make_unique<PortalStandIn>("Meta+Shift+M");
    start();
    ASSERT_TRUE(wait_until([&] { return program_log().find("Mark shortcut:") != std::string::npos; }, 10s));
    EXPECT_NE(program_log().find("Mark shortcut: Meta+Shift+M works everywhere"), std::string::npos)
        << program_log();

    const std::string calls = portal_->calls();
    EXPECT_NE(calls.find(R"x({"method":"CreateSession","args":"({'handle_token': <'pellimoor_session'>, 'session_handle_token': <'pellimoor'>},)"})x"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find(R"x({"method":"BindShortcuts","args":"(objectpath '/org/freedesktop/portal/desktop/session/)x"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find(R"x([('mark', {'description': <'Mark a moment'>, 'preferred_trigger': <'CTRL+SHIFT+m'>})], '', {'handle_token': <'pellimoor_bind'>})"})x"),
              std::string::npos)
        << calls;
    EXPECT_EQ(count_of(calls, "\"method\":\"BindShortcuts\""), 1u) << calls;

    // Outside a call a press does nothing.
    portal_->press("mark");
    EXPECT_EQ(general_settings().keys, "Meta+Shift+M");

    start_call();
    EXPECT_EQ(recording_hint(), "Meta+Shift+M");
    portal_->press("mark");
    ASSERT_TRUE(wait_until([&] { return marks_shown() == 1; }, 10s)) << text();
    // Another program's shortcut is not ours.
    portal_->press("other");
    portal_->press("mark");
    ASSERT_TRUE(wait_until([&] { return marks_shown() == 2; }, 10s)) << text();

    const pm::Json job = stop_and_upload();
    ASSERT_TRUE(job.is_object()) << text();
    EXPECT_EQ(job["marks"].size(), 2u) << job;
}

// On X11 the grab and the window both know the keys: each press marks once.
TEST_F(MarkShortcut, OnX11EachPressWithTheWindowFocusedMarksOnce) {
    start();
    EXPECT_NE(program_log().find("Mark shortcut: Ctrl+Shift+M works everywhere (X11 key grab)."),
              std::string::npos)
        << program_log();
    const General general = general_settings();
    EXPECT_EQ(general.keys, "Ctrl+Shift+M");
    EXPECT_FALSE(general.pin_disabled);

    start_call();
    EXPECT_EQ(recording_hint(), "Ctrl+Shift+M");
    ASSERT_TRUE(type_mark_until(1)) << text();
    ASSERT_TRUE(type_mark_until(2)) << text();
    const pm::Json job = stop_and_upload();
    ASSERT_TRUE(job.is_object()) << text();
    EXPECT_EQ(job["marks"].size(), 2u) << job;
}

}  // namespace
