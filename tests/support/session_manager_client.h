// The desktop session manager as the desktop would use it, reached over the
// session bus: the stand-in of the test session (tools/session_manager)
// answers on its test interface with the inhibitors it holds and drives a
// logout of one program.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A logout inhibitor a program holds.
struct Inhibitor {
    std::string reason;
    guint32 flags = 0;
    guint32 window = 0;
};

class SessionManagerClient {
  public:
    SessionManagerClient() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
    ~SessionManagerClient() {
        if (bus_ != nullptr) g_object_unref(bus_);
    }
    SessionManagerClient(const SessionManagerClient&) = delete;
    SessionManagerClient& operator=(const SessionManagerClient&) = delete;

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
    static constexpr const char* kManager = "org.gnome.SessionManager";
    static constexpr const char* kPath = "/org/gnome/SessionManager";
    static constexpr const char* kTestInterface = "dev.pellimoor.test.SessionManager";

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

}  // namespace testing_support
