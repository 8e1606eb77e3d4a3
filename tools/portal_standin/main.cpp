// Owns org.freedesktop.portal.Desktop on the session bus and offers the
// GlobalShortcuts interface as a desktop portal does: CreateSession and
// BindShortcuts answer through Response signals on request objects named by
// the caller's handle tokens, and Activated/Deactivated report presses.
//
// The tests steer it through a second interface on the same object:
//   dev.pellimoor.PortalStandIn.Press(s shortcut_id)  emits Activated, then Deactivated
//   dev.pellimoor.PortalStandIn.Calls() -> s           every method call so far, as JSON lines
//
//   portal_standin [--grant TRIGGER | --refuse]
// --grant: BindShortcuts answers with TRIGGER as the trigger description
//          (default: the preferred trigger, as "Ctrl+Shift+M" style text);
// --refuse: BindShortcuts answers with response 1 (the user cancelled).
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both interfaces are registered at this path, and request and session paths are formed by adding
// to it.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
// GDBus checks a call's argument types against this text before on_call runs, which is why on_call
// unpacks without checking. on_bus registers two interfaces by index, so another interface here
// needs its loop bound raised too.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="dev.pellimoor.PortalStandIn">
    <method name="Press"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="Calls"><arg type="s" name="calls" direction="out"/></method>
  </interface>
</node>)xml";

// Set at the start of on_bus, before the objects are registered, so the handlers can rely on it.
GDBusConnection* bus = nullptr;
std::string grant;  // empty: describe the preferred trigger
bool refuse = false;
std::string calls;    // one JSON line per method call
// Empty until the first CreateSession, and replaced by each later one.
std::string session;  // the one session handed out
// Unique bus name of the last CreateSession caller. Press sends its signals to this name alone, or
// to everyone while it is empty.
std::string session_owner;

// ":1.42" -> "1_42", as portals name request and session objects.
std::string sender_part(const char* sender) {
    // An object path element may hold only letters, digits and underscores, so the colon is
    // skipped and the dots are replaced.
    std::string part = sender[0] == ':' ? sender + 1 : sender;
    for (char& c : part)
        if (c == '.') c = '_';
    return part;
}

// Returns the caller's own token, which lets the caller work out the request path and listen there
// before it calls. A key that is absent or not a string gives "t" and a random number instead.
// "&s" only borrows the text; the returned string is a copy.
std::string token(GVariant* options, const char* key) {
    const char* value = nullptr;
    if (options != nullptr && g_variant_lookup(options, key, "&s", &value)) return value;
    return "t" + std::to_string(g_random_int());
}

// A request object's Response, sent to the caller alone as portals do.
void respond(const char* sender, const std::string& request, guint32 code, GVariant* results) {
    // "@" takes over a floating `results` or adds a reference to an owned one. send_response
    // passes an owned one and so still has its own reference to drop.
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", code, results), nullptr);
}

// "CTRL+SHIFT+m" -> "Ctrl+Shift+M".
std::string described(const std::string& trigger) {
    std::string out;
    std::size_t start = 0;
    // For "CTRL+SHIFT+m" (12 characters) `end` is 4, 10 and then 12, and `start` goes 0, 5, 11,
    // 13, which ends the loop. An empty trigger makes one pass with an empty part and returns an
    // empty string.
    while (start <= trigger.size()) {
        std::size_t end = trigger.find('+', start);
        if (end == std::string::npos) end = trigger.size();
        std::string part = trigger.substr(start, end - start);
        for (std::size_t i = 0; i < part.size(); ++i)
            part[i] = static_cast<char>(i == 0 ? g_ascii_toupper(part[i]) : g_ascii_tolower(part[i]));
        if (!out.empty()) out += "+";
        out += part;
        start = end + 1;
    }
    return out;
}

// on_call runs this before it looks at the method, so the answer to Calls includes that very call.
// Escaping turns quotes, backslashes and line breaks into escape sequences, which keeps each call
// on one line.
void note_call(const char* method, GVariant* parameters) {
    gchar* text = g_variant_print(parameters, TRUE);
    gchar* quoted = g_strescape(text, nullptr);
    calls += std::string("{\"method\":\"") + method + "\",\"args\":\"" + quoted + "\"}\n";
    g_free(quoted);
    g_free(text);
}

// Holds copies of the strings, since the method call they came from may be over when the idle
// callback runs. `results` is an owned reference.
struct Pending {
    std::string sender;
    std::string request;
    guint32 code;
    GVariant* results;
};

gboolean send_response(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    respond(pending->sender.c_str(), pending->request, pending->code, pending->results);
    // Balances the g_variant_ref_sink in respond_later.
    g_variant_unref(pending->results);
    delete pending;
    return G_SOURCE_REMOVE;
}

// Answers after the method's reply, as a portal does once its dialog closes.
void respond_later(const char* sender, const std::string& request, guint32 code, GVariant* results) {
    // The callback runs only once control is back in the main loop, by which time on_call has
    // queued the method's reply. Sinking the floating reference keeps `results` alive until then.
    g_idle_add(send_response, new Pending{sender, request, code, g_variant_ref_sink(results)});
}

// Serves both interfaces and picks by method name alone, so a name may not occur in both. Each
// branch must complete `invocation` exactly once, or the caller waits until its call times out.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    note_call(method, parameters);
    const std::string base = std::string(kPath);
    if (std::strcmp(method, "CreateSession") == 0) {
        GVariant* options = g_variant_get_child_value(parameters, 0);
        // Sender ":1.42" with handle_token "abc" gives
        // "/org/freedesktop/portal/desktop/request/1_42/abc".
        std::string request = base + "/request/" + sender_part(sender) + "/" + token(options, "handle_token");
        session = base + "/session/" + sender_part(sender) + "/" + token(options, "session_handle_token");
        session_owner = sender;
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        // Sent as a string, type "s", and not as an object path, so a client has to look it up as
        // "s".
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        respond_later(sender, request, 0, g_variant_builder_end(&results));
    } else if (std::strcmp(method, "BindShortcuts") == 0) {
        const char* handle = nullptr;
        GVariant* shortcuts = nullptr;
        const char* parent = nullptr;
        GVariant* options = nullptr;
        // "&" borrows from `parameters`, while "@" hands out new references, which are released
        // after the loop.
        g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", &handle, &shortcuts, &parent, &options);
        std::string request = base + "/request/" + sender_part(sender) + "/" + token(options, "handle_token");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder granted;
        g_variant_builder_init(&granted, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const char* id = nullptr;
        GVariant* properties = nullptr;
        // `properties` is a new reference on each turn and is released at the end of the body.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            // g_variant_lookup leaves its output alone when the key is missing, so these defaults
            // then go into the answer as empty strings.
            const char* description = "";
            const char* preferred = "";
            g_variant_lookup(properties, "description", "&s", &description);
            g_variant_lookup(properties, "preferred_trigger", "&s", &preferred);
            // A --grant text applies to every shortcut of the call. Without it, a preferred
            // "CTRL+SHIFT+m" is reported as "Ctrl+Shift+M".
            std::string trigger = grant.empty() ? described(preferred) : grant;
            GVariantBuilder entry;
            g_variant_builder_init(&entry, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&entry, "{sv}", "description", g_variant_new_string(description));
            g_variant_builder_add(&entry, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
            g_variant_builder_add(&granted, "(s@a{sv})", id, g_variant_builder_end(&entry));
            g_variant_unref(properties);
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&granted));
        g_variant_unref(shortcuts);
        g_variant_unref(options);
        if (refuse) {
            // The builder owns memory until it is ended, so its value is built, sunk and released
            // even though a refusal does not send it.
            g_variant_unref(g_variant_ref_sink(g_variant_builder_end(&results)));
            // A null builder for "a{sv}" makes an empty dictionary.
            respond_later(sender, request, 1, g_variant_new("a{sv}", nullptr));
        } else {
            respond_later(sender, request, 0, g_variant_builder_end(&results));
        }
    } else if (std::strcmp(method, "Press") == 0) {
        const char* id = nullptr;
        g_variant_get(parameters, "(&s)", &id);
        // Microseconds become milliseconds, and both signals carry the same time.
        const guint64 now = static_cast<guint64>(g_get_real_time() / 1000);
        for (const char* signal : {"Activated", "Deactivated"}) {
            // An object path may not be empty, so "/" stands in before any CreateSession. `id` is
            // passed on as given, whether or not it was bound.
            g_dbus_connection_emit_signal(
                bus, session_owner.empty() ? nullptr : session_owner.c_str(), kPath,
                "org.freedesktop.portal.GlobalShortcuts", signal,
                g_variant_new("(ost@a{sv})", session.empty() ? "/" : session.c_str(), id, now,
                              g_variant_new("a{sv}", nullptr)),
                nullptr);
        }
        // Replying last means both signals are queued ahead of the reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // Reached by Calls, the one method left. `calls` is not cleared, so each answer starts
        // from the first call.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", calls.c_str()));
    }
}

// `version` is the only property declared, so the name is not looked at.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                 gpointer) {
    return g_variant_new_uint32(1);
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
    bus = connection;
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    // Stops at the first failure, leaving `error` set for the check below; a registration id of 0
    // means failure.
    for (int i = 0; node != nullptr && i < 2; ++i) {
        if (g_dbus_connection_register_object(connection, kPath, node->interfaces[i], &vtable,
                                              nullptr, nullptr, &error) == 0)
            break;
    }
    if (node == nullptr || error != nullptr) {
        std::fprintf(stderr, "portal_standin: %s\n", error ? error->message : "cannot register");
        std::exit(1);
    }
    g_dbus_node_info_unref(node);
}

// GDBus also calls this when it cannot connect to the bus at all, so both cases end the process.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
    std::fprintf(stderr, "portal_standin: cannot own %s\n", name);
    std::exit(1);
}

// Printed once the name is owned and the objects are in place. The flush matters when stdout is a
// pipe, where the line would otherwise stay in the buffer.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // --grant takes the following argument as its value. As the last argument it has none and
        // is ignored, like unknown arguments.
        if (std::strcmp(argv[i], "--grant") == 0 && i + 1 < argc) grant = argv[++i];
        else if (std::strcmp(argv[i], "--refuse") == 0) refuse = true;
    }
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop",
                   G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name_acquired, on_name_lost, nullptr,
                   nullptr);
    // Nothing quits this loop; the process runs until it is killed or one of the failure handlers
    // exits.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
