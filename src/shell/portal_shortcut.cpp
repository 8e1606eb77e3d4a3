/*
 * Asks the desktop portal over D-Bus for one global shortcut and reports each press.
 * bind_portal_shortcut opens a session, on_created checks the answer and calls bind, and on_bound
 * reads whether the shortcut was granted. Each step subscribes to its Response signal before
 * making the call, and grants and refusals meet in finish, which reports the outcome once. The
 * steps share the one state from portal(), without a lock, so they belong on the thread whose main
 * loop delivers the D-Bus callbacks.
 */
#include "shell/portal_shortcut.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace shell {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kShortcutId = "mark";

// State of the current attempt, replaced whole by the next. After a grant it stays in use, since
// on_activated reads `session` and `pressed`.
struct Portal {
    GDBusConnection* bus = nullptr;
    std::string session;
    // Subscription id of the Activated signal; 0 means none.
    guint activated = 0;
    bool finished = false;
    std::function<void(const PortalOutcome&)> done;
    std::function<void()> pressed;
};

Portal& portal() {
    static Portal state;
    return state;
}

// Ends the attempt and drops calls after the first. The flag is set before `done` runs, so a
// callback that leads back here does nothing. A refusal also stops listening for presses; a grant
// keeps the subscription.
void finish(PortalOutcome outcome) {
    Portal& p = portal();
    if (p.finished) return;
    p.finished = true;
    if (!outcome.granted && p.activated != 0) {
        g_dbus_connection_signal_unsubscribe(p.bus, p.activated);
        p.activated = 0;
    }
    if (p.done) p.done(outcome);
}

void refuse(std::string why) {
    finish({false, {}, std::move(why)});
}

// Where the portal puts the request object for `token`: the caller's unique
// name without ':' and with '_' for '.', as the portal documentation names it.
std::string request_path(const std::string& token) {
    // With the unique name ":1.42" and the token "pellimoor_bind" the path ends in
    // "/request/1_42/pellimoor_bind".
    std::string sender = g_dbus_connection_get_unique_name(portal().bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

using ResponseHandler = std::function<void(guint32 code, GVariant* results)>;

// Heap record of one pending request, owned by its signal subscription, whose destroy notify
// deletes it.
struct Waiting {
    guint subscription = 0;
    ResponseHandler next;
};

void on_response(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    // g_variant_get needs a matching type, so a signal of another shape is ignored and the wait
    // goes on.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    // Moved out first, because the handler must outlive the record that the unsubscribe releases.
    ResponseHandler next = std::move(waiting->next);
    // Frees `waiting`: each request answers once.
    g_dbus_connection_signal_unsubscribe(bus, waiting->subscription);
    next(code, results);
    g_variant_unref(results);
}

// Listens for the Response of the request at `path` before the call that
// makes it, so a quick answer is not missed. Returns the subscription.
guint await_response(const std::string& path, ResponseHandler next) {
    auto* waiting = new Waiting{0, std::move(next)};
    // The id can be filled in after subscribing, since the signal is delivered through the main
    // loop and not inside this call.
    waiting->subscription = g_dbus_connection_signal_subscribe(
        portal().bus, kPortal, kRequest, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, waiting,
        [](gpointer data) { delete static_cast<Waiting*>(data); });
    return waiting->subscription;
}

// Takes ownership of `error` and frees it. The D-Bus error name is stripped from the front of a
// remote message.
std::string error_text(GError* error) {
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// Calls `method` of the portal; a failed call drops the Response listener
// and ends the attempt.
void call_portal(const char* method, GVariant* parameters, guint response) {
    g_dbus_connection_call(
        portal().bus, kPortal, kPortalPath, kShortcuts, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // The reply just names the request object, whose path is already known; the real
            // answer comes as the Response signal.
            if (reply != nullptr) {
                g_variant_unref(reply);
                return;
            }
            g_dbus_connection_signal_unsubscribe(portal().bus, GPOINTER_TO_UINT(data));
            refuse("desktop portal: " + error_text(error));
        },
        GUINT_TO_POINTER(response));
}

void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer) {
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    Portal& p = portal();
    // Another session's signal or another shortcut id is ignored.
    if (p.session == session && g_strcmp0(id, kShortcutId) == 0 && p.pressed) p.pressed();
}

void on_bound(guint32 code, GVariant* results) {
    if (code != 0) {
        refuse("the desktop did not grant the shortcut");
        return;
    }
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    std::string trigger;
    bool granted = false;
    if (shortcuts != nullptr) {
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            if (g_strcmp0(id, kShortcutId) == 0) {
                granted = true;
                const gchar* description = nullptr;
                if (g_variant_lookup(properties, "trigger_description", "&s", &description))
                    trigger = description;
            }
            g_variant_unref(properties);
        }
        g_variant_unref(shortcuts);
    }
    // An answer with code 0 can still leave the shortcut out, so the grant counts when "mark" is
    // in the list.
    if (!granted) {
        refuse("the desktop did not grant the shortcut");
        return;
    }
    // A desktop that grants without describing the keys kept the preferred ones.
    finish({true, trigger.empty() ? "Ctrl+Shift+M" : trigger, {}});
}

void bind(const std::string& session) {
    Portal& p = portal();
    p.session = session;
    // Subscribed before BindShortcuts is called, so a press right after the grant is not lost;
    // `session` is set first because on_activated compares with it.
    p.activated = g_dbus_connection_signal_subscribe(
        p.bus, kPortal, kShortcuts, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_activated, nullptr, nullptr);

    const std::string token = "pellimoor_bind";
    guint response = await_response(request_path(token), on_bound);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("Mark a moment"));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string("CTRL+SHIFT+m"));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", kShortcutId, g_variant_builder_end(&properties));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    call_portal("BindShortcuts",
                g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(),
                              g_variant_builder_end(&shortcuts), "",
                              g_variant_builder_end(&options)),
                response);
}

void on_created(guint32 code, GVariant* results) {
    if (code != 0) {
        refuse("the desktop portal refused a shortcut session");
        return;
    }
    // Documented as a string; some portals send an object path.
    const gchar* session = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
        !g_variant_lookup(results, "session_handle", "&o", &session)) {
        refuse("the desktop portal named no shortcut session");
        return;
    }
    // The path goes into an "o" argument of BindShortcuts, which g_variant_new accepts for valid
    // object paths only.
    if (!g_variant_is_object_path(session)) {
        refuse("the desktop portal named no shortcut session");
        return;
    }
    // `session` points into `results`; bind copies it, as on_response releases the results
    // afterwards.
    bind(session);
}

}  // namespace

void bind_portal_shortcut(std::function<void(const PortalOutcome&)> done,
                          std::function<void()> pressed) {
    Portal& p = portal();
    // A new attempt replaces an earlier one (callers ask once).
    if (p.activated != 0) g_dbus_connection_signal_unsubscribe(p.bus, p.activated);
    if (p.bus != nullptr) g_object_unref(p.bus);
    p = Portal{};
    p.done = std::move(done);
    p.pressed = std::move(pressed);
    GError* error = nullptr;
    p.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (p.bus == nullptr) {
        // Here `done` runs before bind_portal_shortcut has returned; other outcomes arrive later
        // from the main loop.
        refuse("no session bus: " + error_text(error));
        return;
    }
    const std::string token = "pellimoor_session";
    guint response = await_response(request_path(token), on_created);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string("pellimoor"));
    call_portal("CreateSession", g_variant_new("(@a{sv})", g_variant_builder_end(&options)),
                response);
}

}  // namespace shell
