// Helpers for tests that run GTK on the real X display and session bus that
// scripts/with-services brings up.
#pragma once

#include "support/private_display.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace desktop_session {

// Points DISPLAY at an X server of this process's own (it ends with the
// process), so key grabs and screen sizes are not shared with tests running
// beside this one. False when it cannot be started.
inline bool private_display(int width, int height) {
    static test_support::PrivateDisplay display(width, height);
    if (display.name().empty()) return false;
    setenv("DISPLAY", display.name().c_str(), 1);
    return true;
}

// Initialises GTK once on a private X server; false when there is no display.
inline bool gtk_ready(int width = 1600, int height = 1000) {
    static const bool ready =
        private_display(width, height) && gtk_init_check(nullptr, nullptr) == TRUE;
    return ready;
}

// Runs the main loop until `done` holds or `seconds` have passed (generous
// bounds: nothing here measures speed).
inline bool spin_until(const std::function<bool()>& done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Lets the main loop run for a while, for things that must NOT happen.
inline void spin_for(double seconds) {
    spin_until([] { return false; }, seconds);
}

// Runs `work` on a thread of its own while this thread keeps the main loop
// going, so D-Bus objects exported by this process can answer it.
template <typename T>
T off_main(std::function<T()> work) {
    auto future = std::async(std::launch::async, std::move(work));
    spin_until(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
    return future.get();
}

// A session-bus connection of its own (not the process's shared one).
inline GDBusConnection* private_bus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

// Calls a method from another thread on a private connection; nullptr on
// failure (the error text goes to `error`).
inline GVariant* call(const std::string& name, const std::string& path,
                      const std::string& interface, const std::string& method, GVariant* args,
                      std::string* error = nullptr) {
    if (args != nullptr) g_variant_ref_sink(args);
    GVariant* result = off_main<GVariant*>([&]() -> GVariant* {
        GDBusConnection* bus = private_bus();
        if (bus == nullptr) return nullptr;
        GError* e = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(),
                                                  interface.c_str(), method.c_str(), args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &e);
        if (e != nullptr && error != nullptr) *error = e->message;
        g_clear_error(&e);
        g_object_unref(bus);
        return r;
    });
    if (args != nullptr) g_variant_unref(args);
    return result;
}

// Runs a command line to its end while the main loop keeps running; returns
// its exit status (-1 when it could not start).
inline int run_command(const std::vector<std::string>& argv) {
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GSubprocess* process = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, nullptr);
    if (process == nullptr) return -1;
    bool done = false;
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &done);
    spin_until([&] { return done; }, 60);
    int status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    g_object_unref(process);
    return status;
}

}  // namespace desktop_session
