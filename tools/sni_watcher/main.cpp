// Owns org.kde.StatusNotifierWatcher on the session bus and keeps the list
// of registered items ("bus-name/object-path"), as a desktop panel would.
// It also counts as the one host, so items show themselves.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";
// Both methods take a single string, which lets on_call unpack the argument before it knows which
// one was called.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct Item {
    std::string id;  // "bus-name/object-path"
    // Id of the name watch, which has to be given back to g_bus_unwatch_name when the item goes.
    guint watch;
};

// In order of registration and without duplicate ids, as on_call checks before adding.
std::vector<Item> items;
GDBusConnection* bus = nullptr;

// The null destination sends the signal to everyone on the bus.
void emit(const char* signal, const std::string& id) {
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, signal,
                                  g_variant_new("(s)", id.c_str()), nullptr);
}

void on_item_vanished(GDBusConnection*, const gchar* name, gpointer) {
    // The slash ends the name, so ":1.4/" does not match an item of ":1.42".
    std::string prefix = std::string(name) + "/";
    // One name can have several items, each with its own watch. The first callback removes them
    // all along with their watches.
    for (auto it = items.begin(); it != items.end();) {
        if (it->id.rfind(prefix, 0) == 0) {
            // Sent before the erase, which destroys the id.
            emit("StatusNotifierItemUnregistered", it->id);
            g_bus_unwatch_name(it->watch);
            it = items.erase(it);
        } else {
            ++it;
        }
    }
}

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        // Items name either their object path (then the sender is the bus
        // name) or a bus name (then the path is the default one).
        std::string id = service[0] == '/' ? std::string(sender) + service
                                           : std::string(service) + "/StatusNotifierItem";
        // From ":1.42", "/Item" becomes ":1.42/Item"; "org.example.App" becomes
        // "org.example.App/StatusNotifierItem". Registering the same id again succeeds without a
        // second entry or signal.
        bool known =
            std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
        if (!known) {
            // Bus names contain no slash, so the first one marks where the path begins.
            std::string name = id.substr(0, id.find('/'));
            // The callback comes through the main loop, after the item is in the list. If nobody
            // owns the name, it is called too and takes the item out again.
            guint watch =
                g_bus_watch_name_on_connection(bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               nullptr, on_item_vanished, nullptr, nullptr);
            items.push_back({id, watch});
            emit("StatusNotifierItemRegistered", id);
        }
    } else {
        // A host is only announced and not stored, since on_get reports one as present from the
        // start.
        g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface,
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                 GError**, gpointer) {
    if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const Item& i : items) g_variant_builder_add(&builder, "s", i.id.c_str());
        return g_variant_builder_end(&builder);
    }
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    // Reached by ProtocolVersion, the only declared property left.
    return g_variant_new_int32(0);
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
    bus = connection;
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    // The null check comes first because the second condition reads `node`. Either failure ends
    // the process.
    if (node == nullptr ||
        g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, nullptr,
                                          nullptr, &error) == 0) {
        std::fprintf(stderr, "sni_watcher: %s\n", error ? error->message : "cannot register");
        std::exit(1);
    }
    g_dbus_node_info_unref(node);
}

// Called when another program holds the name or the bus cannot be reached.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
    std::fprintf(stderr, "sni_watcher: cannot own %s\n", name);
    std::exit(1);
}

// Flushed so that a program waiting on a pipe sees it at once; the object is already registered by
// then.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main() {
    // on_bus is called before the name is requested, so no client finds the name without its
    // object.
    g_bus_own_name(G_BUS_TYPE_SESSION, kInterface, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                   on_name_acquired, on_name_lost, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
