// Owns org.gnome.SessionManager on the session bus and does what a desktop
// session manager does for GTK applications: registers clients, keeps
// inhibitors, and runs a logout in two phases (QueryEndSession, then
// EndSession, each answered by the clients with EndSessionResponse).
//
// Tests drive it through one more interface on the same object,
// dev.pellimoor.test.SessionManager:
//   Logout(s app_id) -> (b ended)  logs out the clients registered as
//       app_id and answers once the logout has ended (true) or was cancelled
//       because a logout inhibitor or a client held it back (false). A real
//       session manager logs out every client and asks the user what to do
//       about inhibitors; here each test logs out only its own program (tests
//       run side by side on one bus) and nobody answers, so held back means
//       cancelled.
//   Inhibitors() -> (a(susu))  app id, reason, flags and toplevel window of
//       every inhibitor held.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The manager's two interfaces live here, and client objects sit below it, the first being
// "/org/gnome/SessionManager/Client1".
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kClientPrivate = "org.gnome.SessionManager.ClientPrivate";
// A bit in an inhibitor's flags, tested with &: flags 5 include it (5 & 1 = 1), flags 4 do not.
constexpr guint32 kInhibitLogout = 1;
// How long a client may take to answer QueryEndSession or EndSession.
constexpr guint kAnswerSeconds = 10;

// GDBus turns away calls whose argument types do not match this text, so the handlers unpack
// without checking.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg name="app_id" type="s" direction="in"/>
      <arg name="client_startup_id" type="s" direction="in"/>
      <arg name="client_id" type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg name="client_id" type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg name="app_id" type="s" direction="in"/>
      <arg name="toplevel_xid" type="u" direction="in"/>
      <arg name="reason" type="s" direction="in"/>
      <arg name="flags" type="u" direction="in"/>
      <arg name="inhibit_cookie" type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg name="inhibit_cookie" type="u" direction="in"/></method>
    <method name="IsInhibited">
      <arg name="flags" type="u" direction="in"/>
      <arg name="is_inhibited" type="b" direction="out"/>
    </method>
  </interface>
  <interface name="dev.pellimoor.test.SessionManager">
    <method name="Logout">
      <arg name="app_id" type="s" direction="in"/>
      <arg name="ended" type="b" direction="out"/>
    </method>
    <method name="Inhibitors"><arg name="inhibitors" type="a(susu)" direction="out"/></method>
  </interface>
</node>)xml";

// Registered once per client, each time at that client's own path.
constexpr const char* kClientIntrospection = R"xml(<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg name="is_ok" type="b" direction="in"/>
      <arg name="reason" type="s" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg name="flags" type="u"/></signal>
    <signal name="EndSession"><arg name="flags" type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>)xml";

struct Client {
    std::string path;
    std::string app_id;
    std::string owner;  // the unique bus name that registered it
    // Registration id from GDBus, needed to take the object off the bus again; 0 means not
    // registered.
    guint object = 0;
};

// `owner` is the bus name that asked for it: only that name may lift it, and it goes when that
// name leaves the bus. `xid` is only stored and reported.
struct Inhibitor {
    std::string app_id;
    std::string reason;
    std::string owner;
    guint32 flags = 0;
    guint32 xid = 0;
};

// A logout under way: the clients still to answer the current phase.
struct Logout {
    std::string app_id;
    // The unanswered Logout call. finish_logout completes it, which may be many seconds after
    // on_call returned.
    GDBusMethodInvocation* invocation = nullptr;
    bool ending = false;   // false: QueryEndSession phase; true: EndSession phase
    bool refused = false;  // a client answered QueryEndSession with is_ok false
    // Object paths and not pointers, because a client can be erased while its answer is awaited.
    std::vector<std::string> waiting;
    // Id of the running timer, or 0 for none. It has to be reset whenever the timer fires or is
    // removed, so that a dead id is not removed later.
    guint timeout = 0;
};

GDBusConnection* bus = nullptr;
// An own reference taken in on_bus, used for every client registered afterwards.
GDBusInterfaceInfo* client_interface = nullptr;
std::map<std::string, Client> clients;    // by object path
std::map<guint32, Inhibitor> inhibitors;  // by cookie
guint32 next_cookie = 1;
// Goes up even if registering the object fails, and does not go back when a client leaves, so a
// newcomer does not inherit the path of one that left.
guint32 next_client = 1;
// Set exactly while a logout is under way, so there is at most one at a time.
std::unique_ptr<Logout> logout;

// Flushed line by line, so that a reader on a pipe sees each event as it happens.
void log(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Goes to the owner's bus name alone, with the client's own path as the sending object.
// `parameters` is null for signals without arguments.
void emit_to(const Client& client, const char* signal, GVariant* parameters) {
    log(std::string(signal) + " -> " + client.path + " (" + client.app_id + ")");
    g_dbus_connection_emit_signal(bus, client.owner.c_str(), client.path.c_str(), kClientPrivate,
                                  signal, parameters, nullptr);
}

// The pointers lead into the map and hold until that client is erased; adding or erasing others
// does not move it.
std::vector<Client*> clients_of(const std::string& app_id) {
    std::vector<Client*> found;
    for (auto& [path, client] : clients)
        if (client.app_id == app_id) found.push_back(&client);
    return found;
}

// Counts only inhibitors of this app_id, unlike IsInhibited, which looks at all of them.
bool logout_inhibited(const std::string& app_id) {
    return std::any_of(inhibitors.begin(), inhibitors.end(), [&](const auto& entry) {
        return entry.second.app_id == app_id && (entry.second.flags & kInhibitLogout) != 0;
    });
}

// Declared early because start_phase and next_phase call each other.
void next_phase();

gboolean on_answer_timeout(gpointer) {
    if (logout) {
        // This timer is already firing and goes away through the return value below. With its id
        // still set, next_phase would remove it a first time itself.
        logout->timeout = 0;
        log("no answer in time from " + std::to_string(logout->waiting.size()) + " client(s)");
        // Silence does not count as refusal: `refused` stays as it was, so a query that runs out
        // of time still leads to EndSession if nobody refused and no inhibitor is held.
        logout->waiting.clear();
        next_phase();
    }
    return G_SOURCE_REMOVE;
}

// Sends `signal` to the clients of the logout and waits for their answers.
void start_phase(const char* signal) {
    logout->waiting.clear();
    for (Client* client : clients_of(logout->app_id)) {
        // Answers arrive through the main loop, so the list is complete before the first of them
        // is handled.
        logout->waiting.push_back(client->path);
        emit_to(*client, signal, g_variant_new("(u)", 0u));
    }
    // Happens in the EndSession phase when the last client left during the query. Nobody is there
    // to answer, so the phase is over at once.
    if (logout->waiting.empty()) {
        next_phase();
        return;
    }
    // One timer covers the whole phase and not each client, so a Logout with two silent phases
    // takes about 20 seconds.
    logout->timeout = g_timeout_add_seconds(kAnswerSeconds, on_answer_timeout, nullptr);
}

void finish_logout(bool ended) {
    // Clears the global first, so the logout is over as far as other code can tell, while `done`
    // keeps the data for the log line and the reply.
    std::unique_ptr<Logout> done = std::move(logout);
    if (done->timeout != 0) g_source_remove(done->timeout);
    log(std::string("logout of ") + done->app_id + (ended ? " ended" : " cancelled"));
    // Completing the call gives up the invocation, so it must not be touched after this.
    g_dbus_method_invocation_return_value(done->invocation, g_variant_new("(b)", ended));
}

// Every client has answered (or left, or ran out of time).
void next_phase() {
    // A timer left running would fire during the next phase and cut it short.
    if (logout->timeout != 0) {
        g_source_remove(logout->timeout);
        logout->timeout = 0;
    }
    // After EndSession nothing can hold the logout back, so neither refusals nor inhibitors are
    // looked at here.
    if (logout->ending) {
        finish_logout(true);
        return;
    }
    // Inhibitors are checked only after the answers are in, so one taken while the query runs
    // still counts and one lifted in that time does not. CancelEndSession goes to all clients of
    // the app, including those that agreed.
    if (logout->refused || logout_inhibited(logout->app_id)) {
        for (Client* client : clients_of(logout->app_id))
            emit_to(*client, "CancelEndSession", nullptr);
        finish_logout(false);
        return;
    }
    // Must come before start_phase, which calls straight back into next_phase when there are no
    // clients. With the flag still false the two would call each other without end.
    logout->ending = true;
    start_phase("EndSession");
}

// `path` has answered the current phase, or is gone.
void answered(const std::string& path) {
    // Answers outside a logout, second answers and answers from clients not being waited for
    // change nothing. With two clients waiting, the first answer only shortens the list and the
    // second moves the logout on.
    if (!logout) return;
    auto it = std::find(logout->waiting.begin(), logout->waiting.end(), path);
    if (it == logout->waiting.end()) return;
    logout->waiting.erase(it);
    if (logout->waiting.empty()) next_phase();
}

void drop_client(const std::string& path) {
    auto it = clients.find(path);
    if (it == clients.end()) return;
    g_dbus_connection_unregister_object(bus, it->second.object);
    log("client " + path + " (" + it->second.app_id + ") left");
    // The client has to be out of the map before answered() runs, since that may start the next
    // phase, which would signal it and wait for it. `path` is read after the erase, so it must not
    // refer to the map's own key.
    clients.erase(it);
    answered(path);
}

void on_client_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer) {
    // Only the bus name that registered a client may answer for it; others get an error and the
    // logout keeps waiting.
    auto it = clients.find(path);
    if (g_strcmp0(method, "EndSessionResponse") != 0 || it == clients.end() ||
        it->second.owner != sender) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.gnome.SessionManager.NotInSession", "Not this caller's client");
        return;
    }
    gboolean ok = FALSE;
    const gchar* reason = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &reason);
    log(std::string("EndSessionResponse ") + (ok ? "ok" : "refused") + " from " + path +
        (reason[0] ? std::string(": ") + reason : ""));
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Has to be set before answered(), which may decide the outcome right away. In the EndSession
    // phase a negative answer counts as a plain answer.
    if (!ok && logout && !logout->ending) logout->refused = true;
    answered(path);
}

void register_client(const gchar* sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const gchar* app_id = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
    Client client;
    client.path = std::string(kPath) + "/Client" + std::to_string(next_client++);
    client.app_id = app_id;
    client.owner = sender;
    static const GDBusInterfaceVTable vtable = {on_client_call, nullptr, nullptr, {}};
    GError* error = nullptr;
    client.object = g_dbus_connection_register_object(bus, client.path.c_str(), client_interface,
                                                      &vtable, nullptr, nullptr, &error);
    // The client is not in the map yet, so there is nothing to undo. take_error frees `error` and
    // completes the call.
    if (client.object == 0) {
        g_dbus_method_invocation_take_error(invocation, error);
        return;
    }
    log("RegisterClient " + client.app_id + " from " + client.owner + " -> " + client.path);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", client.path.c_str()));
    // Comes last because it moves `client` away, and the lines above still read its strings.
    clients.emplace(client.path, std::move(client));
}

void inhibit(const gchar* sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
    Inhibitor inhibitor;
    const gchar* app_id = nullptr;
    const gchar* reason = nullptr;
    // The numbers go straight into the struct, while the strings are borrowed from `parameters`
    // and copied below. No registered client is needed to inhibit.
    g_variant_get(parameters, "(&su&su)", &app_id, &inhibitor.xid, &reason, &inhibitor.flags);
    inhibitor.app_id = app_id;
    inhibitor.reason = reason;
    inhibitor.owner = sender;
    guint32 cookie = next_cookie++;
    log("Inhibit " + inhibitor.app_id + " flags " + std::to_string(inhibitor.flags) + " \"" +
        inhibitor.reason + "\" -> " + std::to_string(cookie));
    inhibitors.emplace(cookie, std::move(inhibitor));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
}

// Serves both manager interfaces by method name. Every branch completes `invocation` before
// returning except a Logout that has started, which keeps it for later.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterClient") == 0) {
        register_client(sender, parameters, invocation);
    } else if (g_strcmp0(method, "UnregisterClient") == 0) {
        const gchar* path = nullptr;
        g_variant_get(parameters, "(&o)", &path);
        auto it = clients.find(path);
        if (it == clients.end() || it->second.owner != sender) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.gnome.SessionManager.NotInSession", "Unknown client");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // During a logout this also counts as the client's answer, so unregistering can move the
        // logout on.
        drop_client(path);
    } else if (g_strcmp0(method, "Inhibit") == 0) {
        inhibit(sender, parameters, invocation);
    } else if (g_strcmp0(method, "Uninhibit") == 0) {
        guint32 cookie = 0;
        g_variant_get(parameters, "(u)", &cookie);
        auto it = inhibitors.find(cookie);
        // An unknown cookie and one that belongs to another bus name get the same error.
        if (it == inhibitors.end() || it->second.owner != sender) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.gnome.SessionManager.GeneralError", "Invalid cookie");
            return;
        }
        log("Uninhibit " + std::to_string(cookie));
        inhibitors.erase(it);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (g_strcmp0(method, "IsInhibited") == 0) {
        guint32 flags = 0;
        g_variant_get(parameters, "(u)", &flags);
        // One shared bit is enough: asking with 5 finds an inhibitor with flags 4, since 4 & 5 =
        // 4. Asking with 0 gives false.
        bool held = std::any_of(inhibitors.begin(), inhibitors.end(), [&](const auto& entry) {
            return (entry.second.flags & flags) != 0;
        });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", held));
    } else if (g_strcmp0(method, "Logout") == 0) {
        const gchar* app_id = nullptr;
        g_variant_get(parameters, "(&s)", &app_id);
        if (logout) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.gnome.SessionManager.GeneralError", "A logout is under way");
            return;
        }
        // With no clients both phases would be over at once and the answer would be true, so a
        // wrong app_id gets an error instead.
        if (clients_of(app_id).empty()) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.gnome.SessionManager.NotInSession",
                (std::string("No client registered as ") + app_id).c_str());
            return;
        }
        logout = std::make_unique<Logout>();
        logout->app_id = app_id;
        // No reply is sent here. The handler returns to the main loop, which has to keep running
        // for the clients' answers to come in.
        logout->invocation = invocation;
        log(std::string("logout of ") + app_id);
        start_phase("QueryEndSession");
    } else {  // Inhibitors
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(susu)"));
        // Each entry goes out as app_id, flags, reason, xid, in the order of their cookies.
        for (const auto& [cookie, i] : inhibitors)
            g_variant_builder_add(&list, "(susu)", i.app_id.c_str(), i.flags, i.reason.c_str(),
                                  i.xid);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(susu))", &list));
    }
}

// A program that leaves the bus leaves the session and lets go of its
// inhibitors, as it would with a desktop session manager.
void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer) {
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    // The signal comes for every name on the bus. Unique names start with a colon, and an empty
    // new owner means that the connection is gone.
    if (name[0] != ':' || new_owner[0] != '\0') return;
    // Inhibitors go before clients, because dropping a client can finish the query phase, and
    // next_phase would then find the departed program's inhibitor and cancel the logout.
    for (auto it = inhibitors.begin(); it != inhibitors.end();) {
        it = it->second.owner == name ? inhibitors.erase(it) : std::next(it);
    }
    // The paths are copied out first, since drop_client erases from the map this loop walks.
    std::vector<std::string> gone;
    for (const auto& [path, client] : clients)
        if (client.owner == name) gone.push_back(path);
    for (const std::string& path : gone) drop_client(path);
}

// Does not return, so callers carry on as if the failed step had worked.
void fail(const char* what, GError* error) {
    std::fprintf(stderr, "session_manager: %s: %s\n", what, error ? error->message : "failed");
    std::exit(1);
}

// Runs once connected and before the name is requested, so the objects exist by the time clients
// can find the name.
void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
    bus = connection;
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    GDBusNodeInfo* client_node = g_dbus_node_info_new_for_xml(kClientIntrospection, &error);
    if (node == nullptr || client_node == nullptr) fail("introspection", error);
    // Keeps the interface description alive after its node is released on the next line.
    client_interface = g_dbus_interface_info_ref(client_node->interfaces[0]);
    g_dbus_node_info_unref(client_node);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    for (int i = 0; node->interfaces[i] != nullptr; ++i) {
        if (g_dbus_connection_register_object(connection, kPath, node->interfaces[i], &vtable,
                                              nullptr, nullptr, &error) == 0)
            fail("register", error);
    }
    g_dbus_node_info_unref(node);
    // The null before the flags stands for any name; on_name_owner_changed does the sorting. The
    // subscription stays for the life of the process.
    g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, nullptr,
                                       nullptr);
}

// Also called when there is no connection to the bus.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
    std::fprintf(stderr, "session_manager: cannot own %s\n", name);
    std::exit(1);
}

// The name is owned and the objects are registered by now, so whoever reads this line can start
// calling.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
    log("ready");
}

}  // namespace

int main() {
    g_bus_own_name(G_BUS_TYPE_SESSION, kManager, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                   on_name_acquired, on_name_lost, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
