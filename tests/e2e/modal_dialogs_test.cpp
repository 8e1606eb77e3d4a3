// The confirmation dialogs hold the keyboard in the real window: keys typed
// with the dialog open reach only its actions, never the page behind it.
#include "e2e/app_session.h"
#include "e2e/page_driving.h"
#include "e2e/tray_client.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using e2e::AppSession;
using e2e::click;
using e2e::dialog_title;
using e2e::focused;
using e2e::screen_of;
using e2e::wait_until;
using namespace std::chrono_literals;

class ModalDialogs : public testing::Test {
  protected:
    void SetUp() override {
        service_.store().upload("u-demo", {{"id", "3c9a1f0e-6b2d-4e8f-9a71-0d5c4b3a2e19"},
                                           {"label", "Northwind · Technical interview"},
                                           {"kind", "call"},
                                           {"createdAt", 1797500000000},
                                           {"seconds", 754},
                                           {"marks", pm::Json::array()}});
        service_.sign_in();
    }

    // The studio's Meetings page with its recording listed.
    void start() {
        app_ = std::make_unique<AppSession>(home_.options());
        ASSERT_TRUE(wait_until([&] { return screen_of(*app_) == "home"; }, 30s)) << screen_of(*app_);
        ASSERT_TRUE(wait_until([&] { return app_->eval("return document.querySelectorAll('.list .item').length;") == 1; }));
    }

    // What the page's heading shows (the studio's page name).
    std::string page() { return app_->eval("return document.querySelector('main h1')?.textContent ?? '';").get<std::string>(); }

    e2e::LocalService service_;
    e2e::BrowserHome home_;
    std::unique_ptr<AppSession> app_;
};

TEST_F(ModalDialogs, ImportAudioTakesTheKeysFromTheRecordingsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    AppSession& app = *app_;
    app.eval("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Import audio').focus();");
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app) == "Import audio?"; }, 20s));
    EXPECT_EQ(focused(app), "I have permission \u00B7 Choose file");
    app.screenshot("dialog-import-focused");

    // Tab and Enter: once these reached the recording row behind and opened it.
    app.press_keys("Tab");
    EXPECT_EQ(focused(app), "Cancel");
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app).empty(); }, 20s)) << focused(app);
    EXPECT_EQ(screen_of(app), "home");
    EXPECT_TRUE(wait_until([&] { return focused(app) == "Import audio"; }, 5s)) << focused(app);

    // Shift+Tab goes round the dialog's actions the other way.
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app) == "Import audio?"; }, 20s));
    for (const char* expected : {"Cancel", "I have permission \u00B7 Choose file", "Cancel"}) {
        app.press_keys("shift+Tab");
        EXPECT_EQ(focused(app), expected);
    }
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app).empty(); }, 20s));
    EXPECT_EQ(screen_of(app), "home");
}

TEST_F(ModalDialogs, SignOutFromTheTrayLeavesThePageBehindItAlone) {
    ASSERT_NO_FATAL_FAILURE(start());
    AppSession& app = *app_;
    // Where the focus is in the very task that puts the dialog on screen: a
    // dialog opened from outside the page once showed a frame or more with
    // the focus still behind it.
    app.eval(R"JS(
        window.focusAtOpen = null;
        new MutationObserver((_, observer) => {
            if (!document.querySelector("[role=alertdialog]")) return;
            window.focusAtOpen = document.activeElement?.textContent.trim() ?? "";
            observer.disconnect();
        }).observe(document.body, { childList: true, subtree: true });
    )JS");
    e2e::TrayClient tray(app.pid());
    ASSERT_TRUE(wait_until([&] { return tray.click("Sign Out\u2026"); }, 30s));
    ASSERT_TRUE(wait_until([&] { return dialog_title(app) == "Sign out of PelliMoor?"; }, 20s));
    EXPECT_EQ(app.eval("return window.focusAtOpen;"), "Sign out");
    EXPECT_EQ(focused(app), "Sign out");

    // Nothing that starts something gets past the dialog: not the tray ...
    ASSERT_TRUE(tray.click("Record a Call\u2026"));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(dialog_title(app), "Sign out of PelliMoor?");
    EXPECT_EQ(screen_of(app), "home");

    // ... nor the keys, which once walked through "Record call", "Next" and
    // "They agreed" under the dialog. Here they go round its two actions.
    for (const char* expected : {"Cancel", "Sign out", "Cancel"}) {
        app.press_keys("Tab");
        EXPECT_EQ(focused(app), expected);
    }
    app.press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return dialog_title(app).empty(); }, 20s)) << focused(app);
    EXPECT_EQ(screen_of(app), "home");
    EXPECT_EQ(page(), "Meetings");
    EXPECT_TRUE(auth::token().has_value());
}

}  // namespace
