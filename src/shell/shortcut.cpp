#include "shell/shortcut.h"

#include "core/desktop.h"
#include "shell/menu_model.h"
#include "shell/portal_shortcut.h"
#include "shell/state.h"

#include <gdk/gdkkeysyms.h>
#include <keybinder.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <atomic>
#include <cstdio>
#include <string>

namespace shell {

namespace {

constexpr const char* kKeys = "Ctrl+Shift+M";

enum class Road {
    undecided,
    x11_grab,     // keybinder grabs the keys on the X display while wanted
    portal_wait,  // asked the portal; no answer yet
    portal,       // the desktop portal reports presses
    window_only,  // the window's own key handler alone
};

Road road = Road::undecided;
std::string granted_keys = kKeys;
bool registered = false;
// Set while a call is recorded: the shortcut's presses count only then.
std::atomic<bool> wanted{false};

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void fall_back_to_window(const std::string& why) {
    road = Road::window_only;
    say(std::string("Mark shortcut: ") + kKeys + " works only while the window has the focus (" +
        why + ").");
}

// keybinder reports presses only: a release never reaches this handler.
void on_key(const char*, void*) {
    on_mark_shortcut_pressed();
}

bool grab() {
    const std::string keys(MARK_ACCELERATOR);
    return keybinder_bind(keys.c_str(), on_key, nullptr) == TRUE;
}

void release() {
    const std::string keys(MARK_ACCELERATOR);
    keybinder_unbind(keys.c_str(), on_key);
}

bool on_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
    return false;
#endif
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer) {
    const GdkModifierType mods = static_cast<GdkModifierType>(
        event->state & gtk_accelerator_get_default_mod_mask());
    if (mods != (GDK_CONTROL_MASK | GDK_SHIFT_MASK) || gdk_keyval_to_lower(event->keyval) != GDK_KEY_m)
        return FALSE;
    // Outside a call the keys belong to the page.
    if (!wanted.load()) return FALSE;
    // While the X11 grab holds the keys, the grab reports this press.
    if (registered) return TRUE;
    on_mark_shortcut_pressed();
    return TRUE;
}

}  // namespace

void init_shortcuts() {
    if (road != Road::undecided) return;
    if (on_wayland()) {
        road = Road::portal_wait;
        bind_portal_shortcut(
            [](const PortalOutcome& outcome) {
                if (!outcome.granted) {
                    fall_back_to_window(outcome.why);
                    return;
                }
                road = Road::portal;
                granted_keys = outcome.trigger;
                say("Mark shortcut: " + granted_keys +
                    " works everywhere (granted by the desktop portal).");
            },
            [] { on_mark_shortcut_pressed(); });
        return;
    }
    keybinder_init();
    // Match the key and the modifiers as pressed: in the default mode Shift
    // is consumed by the upper-case letter and Ctrl+Shift+M never matches.
    keybinder_set_use_cooked_accelerators(FALSE);
    // One trial grab tells now whether the display lets the keys be taken.
    if (!grab()) {
        fall_back_to_window("another program holds the keys on this display");
        return;
    }
    release();
    road = Road::x11_grab;
    say(std::string("Mark shortcut: ") + kKeys + " works everywhere (X11 key grab).");
}

void watch_mark_keys(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), "pellimoor-mark-keys") != nullptr) return;
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), nullptr);
    g_object_set_data(G_OBJECT(window), "pellimoor-mark-keys", GINT_TO_POINTER(1));
}

void set_mark_shortcut(bool wanted_now) {
    init_shortcuts();
    wanted.store(wanted_now);
    if (road != Road::x11_grab) return;
    if (wanted_now && !registered) {
        registered = grab();
        // Taken by another program since: the window's keys still work.
        if (!registered) fall_back_to_window("another program took the keys on this display");
    } else if (!wanted_now && registered) {
        release();
        registered = false;
    }
}

bool mark_shortcut_registered() {
    return registered;
}

void on_mark_shortcut_pressed() {
    if (!RECORDING.load() || !wanted.load()) return;
    try {
        pm::desktop().emit("menu", pm::Json("mark"));
    } catch (const std::exception&) {
        // A mark that cannot reach the page is dropped.
    }
}

MarkShortcutReach mark_shortcut_reach() {
    switch (road) {
        case Road::x11_grab:
            return {kKeys, true};
        case Road::portal:
            return {granted_keys, true};
        default:
            return {kKeys, false};
    }
}

}  // namespace shell
