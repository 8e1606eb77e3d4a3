// The Settings page in the real program, against the test sound server: the
// inputs it lists, the call microphone it stores for the next call, and the
// microphone test.
#include "e2e/app_session.h"
#include "e2e/test_sound.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;
using e2e::ExtraMicrophone;
using e2e::SpeechPlayer;
using e2e::wait_until;
using namespace std::chrono_literals;

// Clicks the enabled button whose text is `text` (inside `scope`, a CSS
// selector); false while there is none.
bool click(AppSession& app, const std::string& text, const std::string& scope = "body") {
    return app.eval(R"JS(
        const [scope, text] = arguments;
        const button = [...document.querySelectorAll(scope + " button")]
          .find((b) => b.textContent.trim() === text && !b.disabled);
        if (!button) return false;
        button.click();
        return true;
    )JS",
                    pm::Json::array({scope, text})) == true;
}

// Waits for the button and clicks it; false, with a screenshot, when it never comes.
testing::AssertionResult click_when_ready(AppSession& app, const std::string& text,
                                          const std::string& scope = "body",
                                          std::chrono::milliseconds timeout = 30s) {
    if (wait_until([&] { return click(app, text, scope); }, timeout)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "no button " << text << " among "
           << app.eval("return [...document.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]);")
           << ", see " << app.screenshot("settings-no-button");
}

// The options of the choice list labelled `label`: [text, value] pairs.
pm::Json options_of(AppSession& app, const std::string& label) {
    return app.eval(R"JS(
        const select = document.querySelector(`select[aria-label="${arguments[0]}"]`);
        return select ? [...select.options].map((o) => [o.textContent, o.value]) : null;
    )JS",
                    pm::Json::array({label}));
}

// Chooses `value` in the choice list labelled `label`, as picking it does.
void choose(AppSession& app, const std::string& label, const std::string& value) {
    auto chosen = app.eval(R"JS(
        const [label, value] = arguments;
        const select = document.querySelector(`select[aria-label="${label}"]`);
        select.focus();
        // React reads the value through the element's own property.
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
        select.dispatchEvent(new Event("change", { bubbles: true }));
        return select.value;
    )JS",
                           pm::Json::array({label, value}));
    ASSERT_EQ(chosen, value);
}

std::string status_line(AppSession& app) {
    return app.eval("return document.querySelector('.content [role=status]')?.textContent ?? null;")
        .get<std::string>();
}

// The loudest sample of a 16-bit track file, from 0 to 1.
double peak_of(const fs::path& track) {
    std::ifstream in(track, std::ios::binary);
    std::int16_t sample = 0;
    int loudest = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest / 32768.0;
}

// The folder of the one recording being made, once it holds its job.json.
fs::path recording_folder(const AppSession& app) {
    fs::path found;
    wait_until(
        [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(app.data_dir() / "Recordings", error)) {
                if (fs::exists(entry.path() / "job.json")) found = entry.path();
            }
            return !found.empty();
        },
        30s);
    return found;
}

// Every test runs in a process of its own: a fresh program, signed in, on
// the Settings page of the studio, with a second microphone plugged in.
class SettingsPage : public testing::Test {
  protected:
    void SetUp() override {
        speech_ = e2e::speech_wav(home_.path(), "Testing the microphone, one two three.", 6);
        // The desktop's settings tool, as a stand-in that notes which pane it was asked for.
        fs::create_directories(home_.path() / "bin");
        std::ofstream(home_.path() / "bin/gnome-control-center")
            << "#!/bin/sh\necho \"$@\" >> '" << settings_log().string() << "'\n";
        fs::permissions(home_.path() / "bin/gnome-control-center", fs::perms::owner_all);
        service_.sign_in();
        auto options = home_.options();
        options.env["PATH"] = (home_.path() / "bin").string() + ":" + std::getenv("PATH");
        app_ = std::make_unique<AppSession>(options);
        // The first paint and the sign-in check come first: a busy machine is given long.
        ASSERT_TRUE(click_when_ready(*app_, "Settings", "aside", 90s));
        ASSERT_TRUE(wait_until(
            [&] { return app_->eval("return document.querySelector('h1')?.textContent;") == "Settings"; },
            30s));
    }
    void TearDown() override { app_.reset(); }

    fs::path settings_log() const { return home_.path() / "settings-tool.log"; }
    std::string settings_panes() const {
        std::ifstream in(settings_log());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path speech_;
    // Plugged in before the program starts, so its first device read lists it.
    ExtraMicrophone second_{"pm_mic2", "Second-Microphone"};
    e2e::LocalService service_;
    e2e::BrowserHome home_;
    std::unique_ptr<AppSession> app_;
};

TEST_F(SettingsPage, ListsTheSoundServersMicrophonesAndShowsEachTab) {
    ASSERT_TRUE(wait_until([&] { return options_of(*app_, "Call microphone").size() == 3; }, 30s));
    EXPECT_EQ(options_of(*app_, "Call microphone"),
              pm::Json::parse(R"([["System default", ""], ["Test-Microphone", "pm_mic"],
                                  ["Second-Microphone", "pm_mic2"]])"));
    // The default source names the system microphone; both permissions read
    // as granted, as the core reports them on this platform.
    auto buttons = app_->eval(
        "return [...document.querySelectorAll('.content .setting button')]"
        ".map((b) => [b.textContent, b.className]);");
    EXPECT_EQ(buttons, pm::Json::parse(R"([["Test-Microphone ↗", "btn"], ["", "switch"],
        ["Test microphone", "btn"], ["✓ Granted ↗", "green"], ["✓ Granted ↗", "green"]])"));

    // The look WebKitGTK gives the settings' own classes; the choice list drops the
    // desktop theme's native look, which would paint over its colours and corners.
    auto looks = app_->eval(R"JS(
        const style = (element, ...names) => names.map((name) => getComputedStyle(element)[name]);
        const q = (selector) => document.querySelector(".content " + selector);
        return {
          active: style(q(".tabs .active"), "color", "borderBottomColor", "borderBottomWidth", "fontSize"),
          group: style(q(".group"), "borderTopLeftRadius", "backgroundColor", "paddingLeft"),
          select: style(q("select"), "borderTopLeftRadius", "backgroundColor", "fontSize", "appearance"),
          track: style(q(".switch"), "width", "backgroundColor", "borderTopLeftRadius"),
          knob: style(q(".switch i"), "width", "height", "backgroundColor"),
          granted: style(q(".green"), "color"),
        };
    )JS");
    EXPECT_EQ(looks, pm::Json::parse(R"J({
        "active": ["rgb(162, 235, 121)", "rgb(162, 235, 121)", "2px", "13px"],
        "group": ["13px", "rgba(255, 255, 255, 0.024)", "18px"],
        "select": ["9px", "rgba(255, 255, 255, 0.043)", "13px", "none"],
        "track": ["36px", "rgb(81, 85, 94)", "20px"],
        "knob": ["17px", "17px", "rgb(255, 255, 255)"],
        "granted": ["rgb(162, 235, 121)"]})J"));

    // The buttons lead to the desktop's sound and privacy settings.
    for (const char* button : {"Test-Microphone ↗", "✓ Granted ↗"}) ASSERT_TRUE(click(*app_, button, ".content"));
    EXPECT_TRUE(wait_until([&] { return settings_panes() == "sound\nmicrophone\n"; }, 30s)) << settings_panes();
    EXPECT_EQ(status_line(*app_), "");

    for (const char* tab : {"Audio", "General", "Transcription", "Privacy", "Notifications"}) {
        ASSERT_TRUE(click_when_ready(*app_, tab, ".tabs"));
        app_->screenshot(std::string("settings-") + tab);
    }
    ASSERT_TRUE(click_when_ready(*app_, "Transcription", ".tabs"));
    EXPECT_EQ(options_of(*app_, "Spoken language"), pm::Json::parse(R"([["en-US", "en-US"]])"));
    // The web application's pages open in the default browser.
    ASSERT_TRUE(click_when_ready(*app_, "Playbook ↗", ".content"));
    EXPECT_TRUE(home_.wait_for_browser("open " + e2e::LocalService::url("/app/playbook"))) << home_.browser_log();
}

TEST_F(SettingsPage, TheMicrophoneTestHearsSpeechAndSilence) {
    struct Case {
        bool speaking;
        const char* verdict;
    };
    for (const Case& c : {Case{true, "Input detected"}, Case{false, "No input detected"}}) {
        SCOPED_TRACE(c.verdict);
        // A tab change empties the status line.
        ASSERT_TRUE(click_when_ready(*app_, "General", ".tabs"));
        ASSERT_TRUE(click_when_ready(*app_, "Audio", ".tabs"));
        ASSERT_EQ(status_line(*app_), "");
        std::unique_ptr<SpeechPlayer> speech;
        if (c.speaking) speech = std::make_unique<SpeechPlayer>("pm_mic_in", speech_);
        ASSERT_TRUE(click_when_ready(*app_, "Test microphone"));
        // "Listening…" is said in the status line while the test runs.
        ASSERT_TRUE(wait_until([&] { return status_line(*app_) != "" && status_line(*app_) != "Listening\u2026"; }, 30s));
        EXPECT_EQ(status_line(*app_), c.verdict);
        if (c.speaking) {
            // The status line sits below the fold: bring it into view and let it paint.
            app_->eval_async(
                "document.querySelector('.content [role=status]').scrollIntoView();"
                "requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)));");
            app_->screenshot("settings-microphone-test");
        }
    }
}

TEST_F(SettingsPage, TheChosenCallMicrophoneRecordsTheNextCall) {
    ASSERT_TRUE(wait_until([&] { return options_of(*app_, "Call microphone").size() == 3; }, 30s));
    choose(*app_, "Call microphone", "pm_mic2");
    EXPECT_EQ(app_->eval("return localStorage.getItem('pm.callInput');"), "pm_mic2");

    // The next call, as the user starts it: only the chosen microphone hears speech.
    ASSERT_TRUE(click_when_ready(*app_, "Meetings", "aside"));
    // The demo account's next meeting is the call.
    ASSERT_TRUE(click_when_ready(*app_, "Record call"));
    ASSERT_TRUE(click_when_ready(*app_, "They agreed · Start recording"));
    const fs::path folder = recording_folder(*app_);
    ASSERT_FALSE(folder.empty());
    {
        SpeechPlayer speech(second_.feed(), speech_);
        EXPECT_TRUE(wait_until([&] { return peak_of(folder / "mic.pcm") > 0.1; }, 30s))
            << "the chosen microphone's speech never reached mic.pcm";
    }
    std::ifstream job(folder / "job.json");
    EXPECT_EQ(pm::Json::parse(job).value("microphone", ""), "pm_mic2");
    ASSERT_TRUE(click_when_ready(*app_, "Stop"));
}

}  // namespace
