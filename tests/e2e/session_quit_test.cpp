// The desktop session's end, driven through the session manager on the test
// bus as a logout would: held back while a call is recorded (the page is
// asked), and the end of the program otherwise.
#include "core/config.h"
#include "e2e/app_session.h"
#include "support/session_manager_client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::AppOptions;
using e2e::AppSession;
using e2e::wait_until;
using testing_support::Inhibitor;
using namespace std::chrono_literals;

using testing_support::SessionManagerClient;

void set_tray(AppSession& app, const pm::Json& state) {
    auto answer = app.call("set_tray", {{"state", state}});
    ASSERT_TRUE(answer.ok) << answer.error;
}

TEST(SessionQuit, LogoutIsHeldBackWhileRecordingAndEndsTheProgramOtherwise) {
    SessionManagerClient session;
    ASSERT_TRUE(session.running())
        << "no session manager on the session bus (scripts/with-services starts one)";
    const std::string app_id(pm::config::BUNDLE_ID);

    AppOptions options;
    options.keep_exit_status = true;
    AppSession app(options);
    app.listen("quit-requested");
    EXPECT_TRUE(session.inhibitors_of(app_id).empty());

    // A call is recorded: the program holds logouts back, naming its window.
    set_tray(app, {{"mode", "recording"}, {"title", "0:01"}, {"note", false}});
    ASSERT_TRUE(wait_until([&] { return session.inhibitors_of(app_id).size() == 1; }, 20s));
    Inhibitor held = session.inhibitors_of(app_id).at(0);
    EXPECT_EQ(held.reason, "A recording is in progress");
    EXPECT_EQ(held.flags, 1u);  // logout
    EXPECT_EQ(held.window, app.main_window());

    // The logout from a hidden window: held back, the window comes back and
    // the page is asked.
    app.request_close();
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
    EXPECT_EQ(session.logout(app_id), std::optional<bool>(false));
    ASSERT_TRUE(wait_until([&] { return app.events("quit-requested").size() == 1; }, 20s));
    EXPECT_EQ(app.events("quit-requested"), std::vector<pm::Json>{nullptr});
    EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
    EXPECT_TRUE(app.running());

    // The recording over: nothing is held back and the logout ends the program.
    set_tray(app, {{"mode", "idle"}, {"recent", pm::Json::array()}});
    ASSERT_TRUE(wait_until([&] { return session.inhibitors_of(app_id).empty(); }, 20s));
    EXPECT_EQ(session.logout(app_id), std::optional<bool>(true));
    EXPECT_TRUE(app.wait_for_exit(30s));
    EXPECT_EQ(app.exit_status(), 0);
}

}  // namespace
