// Drives the real file panels: the operation runs on a worker thread (as the
// workspace calls the recorder) while the test's main thread runs the GTK
// main loop; a third thread finds the panel by its title under the X server
// and types into it with xdotool, as a user would.
#pragma once

#include "support/private_display.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace panel_driver {

// Gives the letters the tests type that the server's keyboard lacks keys of
// their own. Otherwise xdotool maps each onto a spare key just for the
// stroke and maps it back, and a busy panel can read the stroke after the
// key has been taken away again (the letter is then lost).
// Done on GTK's own connection: closing the server's only other client
// would reset the server, which forgets the keys and refuses connections
// while it starts again.
inline void map_typed_letters() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    int low = 0, high = 0, per_key = 0;
    XDisplayKeycodes(x, &low, &high);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &per_key);
    std::vector<KeySym> letters = {XStringToKeysym("ediaeresis")};
    for (int code = high; code >= low && !letters.empty(); --code) {
        bool unused = true;
        for (int i = 0; i < per_key; ++i) unused &= map[(code - low) * per_key + i] == NoSymbol;
        if (!unused) continue;
        KeySym pair[2] = {letters.back(), letters.back()};
        XChangeKeyboardMapping(x, code, 2, pair, 1);
        letters.pop_back();
    }
    XFree(map);
    XSync(x, False);
}

inline void init_gtk() {
    // Without a portal in this session GtkFileChooserNative shows GTK's own
    // dialog, which xdotool can reach.
    unsetenv("GTK_USE_PORTAL");
    static test_support::PrivateDisplay display(1280, 800);
    if (!display.name().empty()) setenv("DISPLAY", display.name().c_str(), 1);
    static const bool ready = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(ready) << "GTK could not open a display (is Xvfb installed?)";
    static const bool mapped = (map_typed_letters(), true);
    (void)mapped;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command and returns its standard output, trimmed.
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Typing steps for xdotool, each run against the panel's window.
inline std::string key(const std::string& keys) {
    return "key --clearmodifiers " + keys;
}
inline std::string type(const std::string& text) {
    return "type --delay 15 " + quoted(text);
}
// Gives the panel time to show what the last key opened.
inline std::string pause() {
    return "sleep 1";
}

// Runs `operation` while typing `steps` into the panel titled `title`;
// returns what the operation returned.
inline std::string run_with_panel(const std::string& title, const std::vector<std::string>& steps,
                                  const std::function<std::string()>& operation) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::string result;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // Called as the workspace does: while the main loop runs.
        while (!g_main_loop_is_running(loop))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        try {
            result = operation();
        } catch (const std::exception& e) {
            result = std::string("THROWN:") + e.what();
        }
        finished = true;
        g_idle_add(
            [](gpointer data) {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
    });
    std::string window;
    std::thread driver([&] {
        // Generous bounds: a slow machine may take seconds to map the panel.
        window = shell("timeout 60 xdotool search --sync --onlyvisible --name " +
                       quoted("^" + title + "$") + " 2>/dev/null | head -n1");
        if (window.empty()) return;
        shell("xdotool windowfocus --sync " + window);
        // Let the panel finish loading its folder before typing.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const auto& step : steps) {
            shell("xdotool " + step);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const guint watchdog = g_timeout_add_seconds(
        180,
        [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    driver.join();
    if (finished) {
        g_source_remove(watchdog);
        worker.join();
    } else {
        ADD_FAILURE() << "the operation did not end; panel window: " << window;
        worker.detach();
        std::quick_exit(1);
    }
    // Let GTK finish tearing the panel down.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    g_main_loop_unref(loop);
    EXPECT_FALSE(window.empty()) << "no panel titled " << title << " appeared";
    return result;
}

}  // namespace panel_driver
