// The desktop session's end, with the application registered with the session
// manager on the test bus: a logout inhibitor follows the recording flag, and
// the session's end is held back (window shown) only while a call is recorded.
#include "shell/session_end.h"
#include "desktop_session.h"
#include "shell/app.h"
#include "shell/state.h"
#include "support/session_manager_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using desktop_session::spin_until;

class SessionEnd : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(desktop_session::gtk_ready()) << "no X display (is Xvfb installed?)";
        ASSERT_TRUE(session_.running())
            << "no session manager on the bus (scripts/with-services starts one)";
        app_id_ = "dev.pellimoor.test.SessionEnd.p" + std::to_string(getpid());
        app_ = gtk_application_new(app_id_.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        shell::join_session(app_);
        GError* error = nullptr;
        ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, &error))
            << (error ? error->message : "");
        window_ = GTK_WINDOW(gtk_application_window_new(app_));
        shell::set_window_label(window_, "main");
        shell::set_application(app_);
    }

    void TearDown() override {
        shell::RECORDING.store(false);
        shell::set_application(nullptr);
        if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
        if (app_ != nullptr) g_object_unref(app_);
    }

    void set_recording(bool recording) {
        shell::RECORDING.store(recording);
        shell::recording_changed();
        // The follow-up is queued on the main loop; taking an inhibitor is a
        // blocking bus call, so it is in place once the loop has run.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    std::vector<testing_support::Inhibitor> inhibitors() { return session_.inhibitors_of(app_id_); }

    // Logs the application out through the session manager: true when the
    // session ended, false when the logout was held back. The main loop keeps
    // running meanwhile, so the application can answer the session.
    bool logout() {
        return desktop_session::off_main<bool>(
            [&] { return session_.logout(app_id_).value_or(false); });
    }

    testing_support::SessionManagerClient session_;
    std::string app_id_;
    GtkApplication* app_ = nullptr;
    GtkWindow* window_ = nullptr;
};

TEST_F(SessionEnd, LogoutInhibitorFollowsTheRecordingFlag) {
    // Each write of the flag is followed by the inhibitors it should leave.
    const std::vector<std::pair<bool, size_t>> steps = {{true, 1},  {true, 1}, {false, 0},
                                                        {false, 0}, {true, 1}, {false, 0}};
    for (const auto& [recording, held] : steps) {
        SCOPED_TRACE(testing::Message() << "recording " << recording);
        set_recording(recording);
        // A release is an asynchronous bus call: wait for it to arrive.
        size_t count = 0;
        EXPECT_TRUE(spin_until([&] { return (count = inhibitors().size()) == held; }, 20))
            << count << " inhibitors";
    }
    set_recording(true);
    ASSERT_TRUE(spin_until([&] { return inhibitors().size() == 1; }, 20));
    auto held = inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].reason, "A recording is in progress");
    EXPECT_EQ(held[0].flags, static_cast<guint32>(GTK_APPLICATION_INHIBIT_LOGOUT));
}

TEST_F(SessionEnd, LogoutIsHeldBackAndShowsTheWindowOnlyWhileRecording) {
    set_recording(true);
    ASSERT_TRUE(spin_until([&] { return inhibitors().size() == 1; }, 20));
    ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window_)));

    EXPECT_FALSE(logout());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_)));

    gtk_widget_hide(GTK_WIDGET(window_));
    set_recording(false);
    ASSERT_TRUE(spin_until([&] { return inhibitors().empty(); }, 20));
    EXPECT_TRUE(logout());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

}  // namespace
