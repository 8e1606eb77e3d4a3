// The program's keys, menus and tray, used as a user would: keys typed into
// the real window, items clicked in the tray menu the program exports.
#include "e2e/app_session.h"
#include "e2e/tray_client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::AppOptions;
using e2e::AppSession;
using e2e::TrayClient;
using e2e::wait_until;
using namespace std::chrono_literals;

// A failed assertion here ends only this helper; the calling test carries on with the failure
// recorded.
void set_tray(AppSession& app, const pm::Json& state) {
    auto answer = app.call("set_tray", {{"state", state}});
    ASSERT_TRUE(answer.ok) << answer.error;
}

// The title becomes the tray's label behind a dot, so "0:01" is later awaited as "● 0:01".
const pm::Json kRecordingCall = {{"mode", "recording"}, {"title", "0:01"}, {"note", false}};

// Clicks `label` once the tray menu offers it (the menu follows set_tray).
void click(const TrayClient& tray, const std::string& label) {
    // The wait ends at the first click that succeeds, so an item is retried until the menu has it
    // but is clicked only once.
    ASSERT_TRUE(wait_until([&] { return tray.click(label); }, 30s)) << "no tray item " << label;
}

// Things that must not happen are given this long to happen anyway.
void settle() {
    std::this_thread::sleep_for(700ms);
}

TEST(QuitKeys, CtrlQAsksThePageWhileRecordingAndEndsWithCodeZeroOtherwise) {
    AppOptions options;
    options.keep_exit_status = true;
    AppSession app(options);
    TrayClient tray(app.pid());
    // Listening starts before the first key press, so the event counts below start from none.
    app.listen("quit-requested");
    set_tray(app, kRecordingCall);

    app.press_keys("ctrl+q");
    ASSERT_TRUE(wait_until([&] { return app.events("quit-requested").size() == 1; }, 20s));
    // One event, whose payload is JSON null.
    EXPECT_EQ(app.events("quit-requested"), std::vector<pm::Json>{nullptr});
    // The request alone does not show that the program stayed; an unwanted exit gets time to
    // happen before the two checks.
    settle();
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.window_visible());

    // The tray's quit item from a hidden window: the window comes back first.
    app.request_close();
    // Without waiting for the window to vanish, the later check that it came back could pass on a
    // window that had not hidden yet.
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
    click(tray, "Quit PelliMoor");
    // Events add up over the test: the first came from the keys, the second from the tray.
    ASSERT_TRUE(wait_until([&] { return app.events("quit-requested").size() == 2; }, 20s));
    EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
    EXPECT_TRUE(app.running());

    // The recording over, the same keys end the program.
    set_tray(app, {{"mode", "idle"}, {"recent", pm::Json::array()}});
    app.press_keys("ctrl+q");
    EXPECT_TRUE(app.wait_for_exit(30s));
    EXPECT_EQ(app.exit_status(), 0);
}

TEST(WindowKeys, CtrlWHidesTheWindowAndTheTrayBringsItBack) {
    AppSession app;
    TrayClient tray(app.pid());
    app.press_keys("ctrl+w");
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.call("web_url").ok);  // the page lives on

    click(tray, "Open PelliMoor");
    EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
}

TEST(TrayClicks, RecordingItemsReachThePageAndLeaveTheWindowHidden) {
    AppSession app;
    TrayClient tray(app.pid());
    app.listen("menu");
    set_tray(app, kRecordingCall);
    // Seeing the label first shows that the recording state has reached the tray before the window
    // is hidden.
    EXPECT_TRUE(wait_until([&] { return tray.label() == "\u25CF 0:01"; }, 20s)) << tray.label();
    app.request_close();
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));

    click(tray, "Mark Moment");
    click(tray, "Stop and Transcribe");
    ASSERT_TRUE(wait_until([&] { return app.events("menu").size() == 2; }, 20s));
    // Comparing the whole list also fixes the order: the mark arrives before the stop.
    EXPECT_EQ(app.events("menu"), (std::vector<pm::Json>{"mark", "stop"}));
    settle();
    EXPECT_FALSE(app.window_visible());
}

TEST(TrayClicks, PageItemsShowTheWindowAndSendTheWholeId) {
    AppSession app;
    TrayClient tray(app.pid());
    app.listen("menu");
    set_tray(app,
             {{"mode", "idle"},
              {"recent", pm::Json::array({pm::Json::array({"rec-2026-12-17", "Acme \u00B7 Thu"})})},
              {"account", {{"name", "Ada Lovelace"}, {"username", "ada"}}}});

    struct Case {
        const char* label;
        const char* payload;
    };
    // A recent item sends "review-" and its id. The id "rec-2026-12-17" has hyphens of its own, so
    // a payload cut at one of them would not match.
    const std::vector<Case> cases = {{"Acme \u00B7 Thu", "review-rec-2026-12-17"},
                                     {"Meetings", "meetings"},
                                     {"Settings\u2026", "settings"},
                                     {"Sign Out\u2026", "disconnect"}};
    // Grows by one payload a pass and is compared with all events so far, so in the third pass a
    // repeated "meetings" would fail the test.
    std::vector<pm::Json> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each click brings the window back, so it is hidden again before the next case.
        app.request_close();
        ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
        click(tray, c.label);
        expected.push_back(c.payload);
        ASSERT_TRUE(wait_until([&] { return app.events("menu").size() == expected.size(); }, 20s));
        EXPECT_EQ(app.events("menu"), expected);
        EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
    }

    // The status line is not clickable and sends nothing.
    auto entries = tray.entries();
    // Stops the test before the third entry is read from a shorter menu.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_FALSE(entries[2].enabled) << entries[2].label;
    // Called directly, because the helper above would wait for a success and fail without one.
    tray.click(entries[2].label);
    settle();
    EXPECT_EQ(app.events("menu").size(), expected.size());
}

}  // namespace
