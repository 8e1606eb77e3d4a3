// The desktop session's end, driven through the session manager on the test
// bus as a logout would: held back while a call is recorded (the page is
// asked), and the end of the program otherwise.
#include "core/config.h"
#include "e2e/app_session.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::AppOptions;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kTestInterface = "dev.pellimoor.test.SessionManager";

struct Inhibitor {
    std::string reason;
    guint32 flags = 0;
    guint32 window = 0;
};

// The session manager's side, as the desktop would use it.
class Session {
  public:
    Session() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
    ~Session() {
        if (bus_ != nullptr) g_object_unref(bus_);
    }

    bool running() const {
        GVariant* owner =
            call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetNameOwner", g_variant_new("(s)", kManager), nullptr);
        if (owner == nullptr) return false;
        g_variant_unref(owner);
        return true;
    }

    // The inhibitors the program (by its application id) holds.
    std::vector<Inhibitor> inhibitors_of(const std::string& app_id) const {
        std::vector<Inhibitor> found;
        std::string error;
        GVariant* reply = call_bus(kManager, kPath, kTestInterface, "Inhibitors", nullptr, &error);
        EXPECT_NE(reply, nullptr) << error;
        if (reply == nullptr) return found;
        GVariantIter* list = nullptr;
        g_variant_get(reply, "(a(susu))", &list);
        const gchar* id = nullptr;
        const gchar* reason = nullptr;
        Inhibitor i;
        while (g_variant_iter_next(list, "(&su&su)", &id, &i.flags, &reason, &i.window)) {
            if (app_id == id) found.push_back({reason, i.flags, i.window});
        }
        g_variant_iter_free(list);
        g_variant_unref(reply);
        return found;
    }

    // Logs the program out: true when the session ended, false when the
    // logout was held back; nothing when the call failed.
    std::optional<bool> logout(const std::string& app_id) const {
        std::string error;
        GVariant* reply = call_bus(kManager, kPath, kTestInterface, "Logout",
                                   g_variant_new("(s)", app_id.c_str()), &error);
        EXPECT_NE(reply, nullptr) << error;
        if (reply == nullptr) return std::nullopt;
        gboolean ended = FALSE;
        g_variant_get(reply, "(b)", &ended);
        g_variant_unref(reply);
        return ended == TRUE;
    }

  private:
    GVariant* call_bus(const char* name, const char* path, const char* interface,
                       const char* method, GVariant* args, std::string* error = nullptr) const {
        if (bus_ == nullptr) return nullptr;
        GError* e = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, name, path, interface, method, args, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &e);
        if (e != nullptr && error != nullptr) *error = e->message;
        g_clear_error(&e);
        return reply;
    }

    GDBusConnection* bus_;
};

void set_tray(AppSession& app, const pm::Json& state) {
    auto answer = app.call("set_tray", {{"state", state}});
    ASSERT_TRUE(answer.ok) << answer.error;
}

TEST(SessionQuit, LogoutIsHeldBackWhileRecordingAndEndsTheProgramOtherwise) {
    Session session;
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
