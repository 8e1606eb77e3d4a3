/*
 * Reads and clicks the tray item of one process over the D-Bus session bus. The watcher's list
 * gives the registered items, the bus gives the process behind each, and the match supplies the
 * bus name and object path that later calls address. Each property read looks the item up again
 * first, so the label, the menu and a click go to the current registration. The menu arrives as a
 * nested tree, is turned into a flat list of visible entries, and a click searches that list by
 * label.
 */
#include "e2e/tray_client.h"

#include "e2e/app_session.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>

namespace e2e {

namespace {

// unique_ptr skips the deleter for null, so a Variant can also hold the null reply of a failed
// call.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};

GDBusConnection* session_bus() {
    static std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) throw std::runtime_error("no D-Bus session");
    return bus.get();
}

// A method call with a 10 s bound; null when it failed.
Variant call(const std::string& name, const std::string& path, const char* interface,
             const char* method, GVariant* parameters) {
    // The call takes over a floating `parameters`, so callers pass a fresh g_variant_new result
    // and never unref it.
    return Variant(g_dbus_connection_call_sync(session_bus(), name.c_str(), path.c_str(), interface,
                                               method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                               10000, nullptr, nullptr));
}

std::vector<std::string> registered_items() {
    std::vector<std::string> out;
    Variant reply = call(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    if (!reply) return out;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    // Unpacking "v" hands out a new reference, which `list` now owns.
    Variant list(boxed);
    GVariantIter it;
    g_variant_iter_init(&it, list.get());
    // "&s" lends a pointer into `list`; push_back copies the text while `list` is still alive.
    const gchar* item = nullptr;
    while (g_variant_iter_next(&it, "&s", &item)) out.push_back(item);
    return out;
}

pid_t owner_pid(const std::string& name) {
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()));
    // No program under test has process id 0, so a name whose owner cannot be found simply does
    // not match.
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return static_cast<pid_t>(pid);
}

// A node is (id, properties, children). Appends the visible children depth first, each parent
// before its submenu: File with Open inside it, then Quit, gives File at depth 0, Open at 1, Quit
// at 0. The node passed in is not added itself, which keeps the menu's root out of the list.
void flatten(GVariant* node, int depth, std::vector<TrayEntry>& out) {
    Variant children(g_variant_get_child_value(node, 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        Variant boxed(g_variant_get_child_value(children.get(), i));
        Variant child(g_variant_get_variant(boxed.get()));
        gint32 id = 0;
        g_variant_get_child(child.get(), 0, "i", &id);
        Variant props(g_variant_get_child_value(child.get(), 1));
        GVariantDict dict;
        g_variant_dict_init(&dict, props.get());
        // A lookup leaves its variable alone when the key is absent, so these values are the
        // defaults: visible, enabled, no type, empty label.
        gboolean visible = TRUE, enabled = TRUE;
        const gchar* type = nullptr;
        const gchar* label = "";
        g_variant_dict_lookup(&dict, "visible", "b", &visible);
        g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
        g_variant_dict_lookup(&dict, "type", "&s", &type);
        g_variant_dict_lookup(&dict, "label", "&s", &label);
        // A hidden entry is dropped together with its whole submenu.
        if (visible) {
            TrayEntry entry;
            entry.id = id;
            entry.separator = g_strcmp0(type, "separator") == 0;
            entry.label = entry.separator ? "" : label;
            entry.enabled = enabled;
            entry.depth = depth;
            out.push_back(entry);
            flatten(child.get(), depth + 1, out);
        }
        g_variant_dict_clear(&dict);
    }
}

}  // namespace

TrayClient::TrayClient(pid_t program) : program_(program) {
    bool found = wait_until(
        [&] {
            // A throw here means "not yet": the item may register some time after the process
            // starts.
            try {
                find_item();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        60s);
    if (!found) throw std::runtime_error("the program's tray item did not register");
}

// An item is listed as bus name and object path in one string: ":1.42/some/path" splits at the
// first slash into ":1.42" and "/some/path". Items without a slash are skipped. The result goes
// into mutable members so that const readers can refresh it.
void TrayClient::find_item() const {
    for (const std::string& item : registered_items()) {
        auto slash = item.find('/');
        if (slash == std::string::npos) continue;
        std::string name = item.substr(0, slash);
        if (owner_pid(name) == program_) {
            name_ = name;
            path_ = item.substr(slash);
            return;
        }
    }
    throw std::runtime_error("no tray item of the program is registered");
}

std::string TrayClient::item_property(const char* property) const {
    find_item();  // the icon may have been registered again since
    Variant reply = call(name_, path_, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!reply) throw std::runtime_error(std::string("the tray item has no ") + property);
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    Variant value(boxed);
    return g_variant_get_string(value.get(), nullptr);
}

std::string TrayClient::label() const {
    return item_property("XAyatanaLabel");
}

std::vector<TrayEntry> TrayClient::entries() const {
    std::string menu = item_property("Menu");
    // Asks for everything below the root item 0: depth -1 means no limit, and the empty name list
    // asks for all properties. The reply is (revision, root node), hence child 1 below.
    Variant reply = call(name_, menu, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::vector<TrayEntry> out;
    if (!reply) return out;
    Variant root(g_variant_get_child_value(reply.get(), 1));
    flatten(root.get(), 0, out);
    return out;
}

bool TrayClient::click(const std::string& label) const {
    for (const TrayEntry& entry : entries()) {
        if (entry.separator || entry.label != label) continue;
        std::string menu = item_property("Menu");
        Variant reply =
            call(name_, menu, "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u));
        // The first entry with the label decides; a click that gets no reply also returns false.
        return reply != nullptr;
    }
    return false;
}

}  // namespace e2e
