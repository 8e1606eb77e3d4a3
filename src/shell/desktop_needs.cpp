/*
 * Probes the desktop for a display, a sound server and a Secret Service and writes a line to
 * standard error for what it finds missing. open_display initialises GTK on the calling thread and
 * reports the outcome to its caller. check_desktop_services runs the other two probes one after
 * the other on a detached thread, where blocking socket and bus calls hold nobody up. Those probes
 * return nothing; their lines on standard error are their only result.
 */
#include "shell/desktop_needs.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace shell {

namespace {

constexpr int kBusTimeoutMs = 5000;

// Text and newline go out in one fputs call, so a line from the checking thread is not split by
// another thread's output.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// Connecting, rather than looking for the file, tells a live server from a socket file left behind
// by a dead one. The connection is closed at once and no data is sent.
bool socket_answers(const std::string& path) {
    sockaddr_un address{};
    // The path needs room for its terminating zero, which the zeroed address supplies: with the
    // 108 bytes Linux gives sun_path, 107 characters still fit and 108 count as no answer.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

// The local sockets where the PulseAudio client library looks for a server
// (PipeWire's PulseAudio service listens at the same place). Empty when the
// server is named by a network address, which is not probed.
std::optional<std::vector<std::string>> sound_server_sockets() {
    std::vector<std::string> sockets;
    if (const char* named = std::getenv("PULSE_SERVER"); named && *named) {
        std::istringstream entries(named);
        std::string entry;
        while (entries >> entry) {
            // Drops a leading host prefix: "{desk}unix:/run/p" becomes "unix:/run/p". Without a
            // closing brace find returns npos, npos + 1 wraps to 0 and nothing is erased, so the
            // entry ends in the last branch.
            if (entry.starts_with("{")) entry.erase(0, entry.find('}') + 1);
            if (entry.starts_with("unix:")) {
                sockets.push_back(entry.substr(5));
            } else if (entry.starts_with("/")) {
                sockets.push_back(entry);
            } else {
                // One entry that is not a local path gives up the whole list, even after local
                // ones were collected, because the server may be the one that is not probed.
                return std::nullopt;
            }
        }
        return sockets;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR is treated like an unset one; user 1000 then gets
    // /run/user/1000/pulse/native.
    std::string folder = runtime && *runtime ? runtime : "/run/user/" + std::to_string(getuid());
    sockets.push_back(folder + "/pulse/native");
    sockets.push_back("/run/pulse/native");  // a system-wide server
    return sockets;
}

void check_sound_server() {
    auto sockets = sound_server_sockets();
    if (!sockets) return;
    for (const auto& path : *sockets) {
        if (socket_answers(path)) return;
    }
    // The line names only the first socket tried. The list is empty when PULSE_SERVER holds
    // nothing but blanks, and then the variable itself is named.
    say("no sound server: recording needs PulseAudio or PipeWire's PulseAudio service "
        "(pipewire-pulse), and none answers at " +
        (sockets->empty() ? std::string("PULSE_SERVER") : sockets->front()));
}

// Blocks for up to kBusTimeoutMs. Returns null on an error, a timeout or a reply of another type;
// otherwise the caller owns the reply and must unref it. A floating `args` is consumed by the
// call.
GVariant* bus_call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                   const char* method, GVariant* args, const char* reply_type) {
    return g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                       kBusTimeoutMs, nullptr, nullptr);
}

// A name counts as available when it has an owner now or when the bus can start its service on
// demand, so a keyring that is merely not running yet is not reported. A failed call counts as a
// no for its half of the question.
bool name_available(GDBusConnection* bus, const char* wanted) {
    if (GVariant* owner = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   g_variant_new("(s)", wanted), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        g_variant_unref(owner);
        if (has) return true;
    }
    bool found = false;
    if (GVariant* names = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                   "(as)")) {
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        // "&s" lends each name out of the reply instead of copying it, so the comparisons must be
        // finished before the reply is released.
        g_variant_get(names, "(as)", &iter);
        while (!found && g_variant_iter_next(iter, "&s", &name)) found = std::strcmp(name, wanted) == 0;
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    return found;
}

void check_secret_service() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        say("no session bus: the tray, the keyring and notifications need a D-Bus session");
        return;
    }
    constexpr const char* kSecrets = "org.freedesktop.secrets";
    // ReadAlias is asked only once the name is known to be available, and the call may itself
    // start the service. If it fails, nothing is written, since a missing default keyring has not
    // been shown.
    if (!name_available(bus, kSecrets)) {
        say("no Secret Service: sign-in cannot keep its device token; start a keyring that "
            "provides org.freedesktop.secrets (gnome-keyring, KeePassXC) in this session");
    } else if (GVariant* alias = bus_call(bus, kSecrets, "/org/freedesktop/secrets",
                                          "org.freedesktop.Secret.Service", "ReadAlias",
                                          g_variant_new("(s)", "default"), "(o)")) {
        const char* path = nullptr;
        g_variant_get(alias, "(&o)", &path);
        // The service answers with the path "/" when no collection carries the alias "default".
        if (std::strcmp(path, "/") == 0) {
            say("no login keyring: the Secret Service has no default keyring, so sign-in cannot "
                "keep its device token; create one (for example with Seahorse)");
        }
        g_variant_unref(alias);
    }
    g_object_unref(bus);
}

}  // namespace

bool open_display() {
    if (gtk_init_check(nullptr, nullptr)) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Empty variables count as unset. With DISPLAY empty and WAYLAND_DISPLAY=wayland-0, the line
    // names wayland-0; with both set it names DISPLAY.
    bool none_named = (!display || !*display) && (!wayland || !*wayland);
    say(none_named ? "no display: PelliMoor needs a graphical session, and neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set"
                   : std::string("no display: PelliMoor cannot open the display ") +
                         (display && *display ? display : wayland));
    return false;
}

void check_desktop_services() {
    // The lambda captures nothing, so the detached thread depends on no object of the caller.
    std::thread([] {
        check_sound_server();
        check_secret_service();
    }).detach();
}

std::string browser_failure_line(const std::string& error, const std::string& url) {
    return "no web browser could open the address (" + error + "); open it by hand: " + url;
}

}  // namespace shell
