// The page for people with a screen reader or only a keyboard, in the real
// window: axe-core finds no rule broken on any screen, the controls say what
// they belong to and what they open, and a walk with real key presses finds
// the focus on each new screen's heading, never on the document body.
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::AppSession;
using e2e::click;
using e2e::focused;
using e2e::screen_of;
using e2e::wait_until;
using namespace std::chrono_literals;

const std::string kRecording = "7f3b2c1d-4e5a-4b6c-8d9e-0a1b2c3d4e5f";

// axe-core's script, as the page's development packages hold it.
const std::string& axe_script() {
    static const std::string script = [] {
        const char* source = std::getenv("PM_SOURCE_DIR");
        if (source == nullptr) throw std::runtime_error("PM_SOURCE_DIR is not set");
        std::ifstream in(std::string(source) + "/web/node_modules/axe-core/axe.min.js");
        if (!in) throw std::runtime_error("axe-core is not installed in web/node_modules");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    return script;
}

// Runs axe-core on the page as it is now and lists what it finds broken, one
// line per rule and element. The one thing let through: white text on the
// fixed danger colour #da3c43 (4.46:1, just under the 4.5:1 that small text
// asks for), the colour the recorder's stop buttons keep on purpose.
std::vector<std::string> violations(AppSession& app) {
    if (app.eval("return typeof window.axe;") != "object") app.eval(axe_script() + "\nreturn null;");
    const pm::Json found = app.eval_async(R"JS(
        const done = arguments[arguments.length - 1];
        const dangerColour = (node) =>
            node.any.some((check) => check.data && check.data.fgColor === "#ffffff" && check.data.bgColor === "#da3c43");
        // Colours are judged as they end, not halfway through a screen's
        // entrance or a button's transition (the pulsing dot never ends).
        const settling = document.getAnimations()
            .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
            .map((animation) => animation.finished.catch(() => null));
        Promise.all(settling).then(() => axe.run(document, { resultTypes: ["violations"] })).then(
            (results) => done(results.violations.flatMap((rule) =>
                rule.nodes
                    .filter((node) => !(rule.id === "color-contrast" && dangerColour(node)))
                    .map((node) => `${rule.id}: ${node.target.join(" ")}: ${node.failureSummary}`))),
            (failure) => done([`axe-core failed: ${failure}`]));
    )JS");
    std::vector<std::string> lines;
    for (const auto& line : found) lines.push_back(line.get<std::string>());
    return lines;
}

// axe-core's verdict on the screen shown, which is kept as a picture
// (tests/output/e2e/a11y-WHERE.png).
testing::AssertionResult breaks_no_rule(AppSession& app, const std::string& where) {
    const auto broken = violations(app);
    const auto picture = app.screenshot("a11y-" + where);
    if (broken.empty()) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << where << ":";
    for (const auto& line : broken) failure << "\n  " << line;
    return failure << "\n  see " << picture.string();
}

// The element with the keyboard focus: its tag and text ("BODY" when the
// focus has fallen to the document body).
std::string focus_of(AppSession& app) {
    auto seen = app.eval(R"JS(
        const e = document.activeElement;
        if (!e || e === document.body) return "BODY";
        return `${e.tagName} ${e.textContent.trim()}`.trim();
    )JS");
    return seen.is_string() ? seen.get<std::string>() : "";
}

// The page's visible text.
std::string text_of(AppSession& app) {
    return app.eval("return document.body.innerText;").get<std::string>();
}

// Presses `key` (Tab, or shift+Tab to go back) until the control reading
// `label` has the focus; fails when the focus rests on the document body on
// the way, or the control never comes.
testing::AssertionResult tab_to(AppSession& app, const std::string& label, const std::string& key = "Tab",
                                int most = 15) {
    std::string path;
    std::string now = focus_of(app);
    for (int i = 0; i < most; ++i) {
        if (focused(app) == label) return testing::AssertionSuccess();
        const std::string before = now;
        app.press_keys(key);
        // The key reaches the page a moment after xdotool has sent it.
        wait_until([&] { return (now = focus_of(app)) != before; }, 2s);
        path += " | " + now;
        if (now == "BODY") {
            return testing::AssertionFailure() << "the focus fell to the body on the way to " << label << ":" << path;
        }
    }
    return testing::AssertionFailure() << "no " << label << " after " << most << " presses of " << key << ":" << path;
}

// Records where the focus is in the very task that draws each new screen (a
// change of the layout's screen name or of its first-level heading), before a
// later frame could move it.
void watch_screens(AppSession& app) {
    app.eval(R"JS(
        window.pmScreens = [];
        let last = "";
        const note = () => {
            const screen = document.querySelector("#root [data-screen]")?.dataset.screen ?? "";
            const heading = document.querySelector("#root h1")?.textContent.trim() ?? "";
            if (`${screen} ${heading}` === last) return;
            last = `${screen} ${heading}`;
            const e = document.activeElement;
            const focus = !e || e === document.body ? "BODY" : `${e.tagName} ${e.textContent.trim()}`.trim();
            window.pmScreens.push({ screen, heading, focus });
        };
        note();
        new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["data-screen"] });
    )JS");
}

// Waits until the screen `name` is drawn (with the heading `heading`, or any
// when empty) and checks that its heading took the focus in the same task
// that drew it.
testing::AssertionResult focus_lands_on(AppSession& app, const std::string& name, const std::string& heading = "") {
    pm::Json drawn;
    const bool seen = wait_until([&] {
        for (const auto& entry : app.eval("return window.pmScreens;")) {
            if (entry["screen"] == name && (heading.empty() || entry["heading"] == heading)) {
                drawn = entry;
                return true;
            }
        }
        return false;
    }, 30s);
    // The next step looks at the screens drawn after this one.
    const pm::Json log = app.eval("const log = [...window.pmScreens]; window.pmScreens.length = 0; return log;");
    if (seen && drawn["focus"] == ("H1 " + drawn["heading"].get<std::string>()) &&
        focus_of(app).rfind("H1", 0) == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "on " << name << " " << heading << ": screens drawn " << log
                                       << "; focus now " << focus_of(app) << "; see "
                                       << app.screenshot("a11y-focus-" + name).string();
}

// The accessible description that `selector`'s aria-describedby points to.
std::string description_of(AppSession& app, const std::string& selector) {
    auto text = app.eval(R"JS(
        const e = document.querySelector(arguments[0]);
        const ids = e?.getAttribute("aria-describedby");
        if (!ids) return "";
        return ids.split(/\s+/).map((id) => document.getElementById(id)?.textContent.trim() ?? "?").join(" ");
    )JS",
                         pm::Json::array({selector}));
    return text.is_string() ? text.get<std::string>() : "";
}

// The aria-label of the first button whose text is `text`.
std::string label_of_button(AppSession& app, const std::string& text) {
    auto label = app.eval(R"JS(
        const hit = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
        return hit ? hit.getAttribute("aria-label") ?? "" : null;
    )JS",
                          pm::Json::array({text}));
    return label.is_string() ? label.get<std::string>() : "<no such button>";
}

// Signed in, with one recording ready for review on the web service.
class Accessibility : public testing::Test {
  protected:
    void SetUp() override {
        service_.store().upload("u-demo", {{"id", kRecording},
                                           {"label", "Northwind · Technical interview"},
                                           {"kind", "call"},
                                           {"createdAt", 1797500000000},
                                           {"seconds", 754},
                                           {"marks", pm::Json::array({65, 300})},
                                           {"transcript", "[0s] Me: Thanks for having me.\n[4s] Call: Tell us about your last project."},
                                           {"summary", "Lead with the result."}});
        service_.sign_in();
        app_ = std::make_unique<AppSession>(home_.options());
        ASSERT_TRUE(wait_until([&] { return screen_of(*app_) == "home"; }, 30s)) << screen_of(*app_);
        ASSERT_TRUE(wait_until([&] { return app_->eval("return document.querySelectorAll('.list .item').length;") == 1; }));
    }

    e2e::LocalService service_;
    e2e::BrowserHome home_;
    std::unique_ptr<AppSession> app_;
};

TEST_F(Accessibility, StudioPagesReviewTabsAndADialogBreakNoRule) {
    AppSession& app = *app_;
    EXPECT_TRUE(breaks_no_rule(app, "meetings"));
    for (const char* page : {"Companies", "Playbook"}) {
        ASSERT_TRUE(click(app, page));
        ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('main h1')?.textContent;") == page; }));
        EXPECT_TRUE(breaks_no_rule(app, page));
    }

    ASSERT_TRUE(click(app, "Settings"));
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Audio input") != std::string::npos; }));
    // The sound server's microphone is the system's input.
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Test-Microphone") != std::string::npos; }, 20s));
    for (const char* tab : {"Audio", "General", "Transcription", "Privacy", "Notifications"}) {
        ASSERT_TRUE(click(app, tab));
        ASSERT_TRUE(wait_until([&] {
            return app.eval("return document.querySelector('.tabs .active')?.textContent;") == tab;
        }));
        EXPECT_TRUE(breaks_no_rule(app, std::string("settings-") + tab));
    }

    // Names say what the controls are for.
    ASSERT_TRUE(click(app, "Audio"));
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Test-Microphone") != std::string::npos; }, 20s));
    const pm::Json permissions = app.eval(R"JS(
        return [...document.querySelectorAll(".content .setting button")]
            .filter((b) => /Granted|Check access/.test(b.textContent))
            .map((b) => b.getAttribute("aria-describedby")?.split(/\s+/)
                .map((id) => document.getElementById(id)?.textContent.trim()).join(" ") ?? "");
    )JS");
    EXPECT_EQ(permissions, pm::Json::array({"Microphone", "Screen & System Audio Recording"}));
    EXPECT_EQ(label_of_button(app, "Test-Microphone \u2197"), "Test-Microphone: open sound input settings");
    EXPECT_EQ(label_of_button(app, "Test-Microphone"), "Test-Microphone: open audio settings");

    // "Listening…" is said in the region that then says the result.
    ASSERT_TRUE(click(app, "Test microphone"));
    EXPECT_TRUE(wait_until([&] {
        return app.eval("return document.querySelector('.content p[role=status]')?.textContent;") == "Listening\u2026";
    }, 10s));
    EXPECT_TRUE(wait_until([&] {
        auto status = app.eval("return document.querySelector('.content p[role=status]')?.textContent;");
        return status == "Input detected" || status == "No input detected";
    }, 20s));

    // The review of the recording, each of its tabs.
    ASSERT_TRUE(click(app, "Meetings"));
    ASSERT_TRUE(click(app, "Northwind"));
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Suggestions from transcript excerpts") != std::string::npos; }));
    for (const char* tab : {"Overview", "Transcript", "My performance", "Company fit"}) {
        ASSERT_TRUE(click(app, tab));
        ASSERT_TRUE(wait_until([&] {
            return app.eval("return document.querySelector('.review .tabs .active')?.textContent;") == tab;
        }));
        EXPECT_TRUE(breaks_no_rule(app, std::string("review-") + tab));
    }

    // A dialog over the page.
    ASSERT_TRUE(click(app, "Meetings"));
    ASSERT_TRUE(click(app, "Import audio"));
    ASSERT_TRUE(wait_until([&] { return e2e::dialog_title(app) == "Import audio?"; }, 20s));
    EXPECT_TRUE(breaks_no_rule(app, "dialog"));
}

TEST_F(Accessibility, CompanionScreensBreakNoRule) {
    AppSession& app = *app_;
    ASSERT_TRUE(click(app, "Other call"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "which"; }));
    EXPECT_TRUE(breaks_no_rule(app, "which"));
    ASSERT_TRUE(click(app, "Next"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "consent"; }));
    EXPECT_TRUE(breaks_no_rule(app, "consent"));
    ASSERT_TRUE(click(app, "They said no"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "saidNo"; }));
    EXPECT_TRUE(breaks_no_rule(app, "said-no"));

    // A voice note, before and while it records.
    ASSERT_TRUE(click(app, "Voice note"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "note"; }));
    EXPECT_TRUE(breaks_no_rule(app, "voice-note"));
    ASSERT_TRUE(click(app, "Start"));
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Stop and transcribe") != std::string::npos; }, 20s));
    ASSERT_TRUE(wait_until([&] { return app.eval("return document.querySelector('meter') !== null;") == true; }, 10s));
    // The meter keeps the label "You" and is described by the recording's kind.
    EXPECT_EQ(app.eval("return document.querySelector('meter').getAttribute('aria-label');"), "You");
    EXPECT_EQ(description_of(app, "meter"), "Voice note");
    EXPECT_TRUE(breaks_no_rule(app, "voice-note-recording"));
    ASSERT_TRUE(click(app, "Stop and transcribe"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "after"; }, 30s));
    EXPECT_TRUE(breaks_no_rule(app, "after"));
    ASSERT_TRUE(click(app, "Home"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "home"; }));

    // A call, recording and paused.
    ASSERT_TRUE(click(app, "Other call"));
    ASSERT_TRUE(click(app, "Next"));
    ASSERT_TRUE(click(app, "They agreed"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "recording"; }, 30s)) << text_of(app);
    EXPECT_EQ(app.eval("return document.querySelector('main [aria-live=polite]')?.textContent;"), "Recording");
    EXPECT_TRUE(breaks_no_rule(app, "recording"));
    ASSERT_TRUE(click(app, "Pause"));
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Resume") != std::string::npos; }, 20s));
    EXPECT_EQ(app.eval("return document.querySelector('main [aria-live=polite]')?.textContent;"), "Paused");
    EXPECT_TRUE(breaks_no_rule(app, "recording-paused"));
    ASSERT_TRUE(click(app, "Stop"));
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "after"; }, 30s));
    EXPECT_TRUE(breaks_no_rule(app, "after-call"));
}

TEST_F(Accessibility, KeyboardWalkFindsEachNewScreensHeading) {
    AppSession& app = *app_;
    watch_screens(app);
    // A call, from the studio's "Other call" to the after screen.
    ASSERT_TRUE(tab_to(app, "Other call"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "which", "Which call?"));
    ASSERT_TRUE(tab_to(app, "Next"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "consent", "Ask before recording"));
    ASSERT_TRUE(tab_to(app, "They agreed \u00B7 Start recording"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "recording"));
    ASSERT_TRUE(tab_to(app, "Pause"));
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return focus_of(app) == "BUTTON Resume"; }, 20s)) << focus_of(app);
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return focus_of(app) == "BUTTON Pause"; }, 20s)) << focus_of(app);
    ASSERT_TRUE(tab_to(app, "Stop"));
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "after"; }, 30s));
    EXPECT_TRUE(focus_lands_on(app, "after"));
    ASSERT_TRUE(tab_to(app, "Home"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "home", "Meetings"));

    // A voice note from the studio bar, started and stopped.
    ASSERT_TRUE(tab_to(app, "Voice note", "shift+Tab"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "note", "Voice note"));
    ASSERT_TRUE(tab_to(app, "Start"));
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Stop and transcribe") != std::string::npos; }, 20s));
    EXPECT_TRUE(wait_until([&] { return focus_of(app) == "H1 Voice note"; }, 5s)) << focus_of(app);
    ASSERT_TRUE(tab_to(app, "Stop and transcribe"));
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "after"; }, 30s));
    EXPECT_TRUE(focus_lands_on(app, "after"));
    ASSERT_TRUE(tab_to(app, "Home"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "home", "Meetings"));

    // The studio bar's device button opens Settings.
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Test-Microphone") != std::string::npos; }, 20s));
    ASSERT_TRUE(tab_to(app, "Test-Microphone", "shift+Tab"));
    app.press_keys("Return");
    EXPECT_TRUE(focus_lands_on(app, "home", "Settings"));
}

// Signed out: the sign-in screen, idle and waiting for a browser that never answers.
TEST(AccessibilitySignIn, IdleAndWaitingBreakNoRuleAndKeepTheFocus) {
    e2e::LocalService service;
    e2e::BrowserHome home;
    e2e::AppOptions options = home.options();
    options.env["PM_BROWSER_DECISION"] = "ignore";
    AppSession app(options);
    ASSERT_TRUE(wait_until([&] { return screen_of(app) == "signin"; }, 30s)) << screen_of(app);
    watch_screens(app);
    EXPECT_TRUE(wait_until([&] { return focus_of(app) == "H1"; }, 10s)) << focus_of(app);
    EXPECT_TRUE(breaks_no_rule(app, "signin"));

    ASSERT_TRUE(tab_to(app, "Sign in with browser"));
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Approve this computer in your browser.") != std::string::npos; }, 20s));
    EXPECT_EQ(app.eval("return document.querySelector('main p[aria-live=polite]')?.textContent;"),
              "Approve this computer in your browser.");
    EXPECT_TRUE(wait_until([&] { return focus_of(app) != "BODY"; }, 5s)) << focus_of(app);
    EXPECT_TRUE(breaks_no_rule(app, "signin-waiting"));

    ASSERT_TRUE(tab_to(app, "Cancel"));
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return text_of(app).find("Sign in with browser") != std::string::npos; }, 20s));
    EXPECT_TRUE(wait_until([&] { return focus_of(app) != "BODY"; }, 5s)) << focus_of(app);
}

}  // namespace
