// The mark shortcut (Ctrl+Shift+M). On X11 it is grabbed on the display while
// a call is recorded; on Wayland the desktop portal binds it once, for the
// whole session, if the desktop offers that. Either way the keys also work
// inside the program's own window. A press sets a mark through the page
// without showing the window.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace shell {

// Chooses how far the shortcut can reach (an X11 key grab, the portal, or
// the window alone) and says which on standard error, once. Main thread,
// after GTK is initialised; later calls do nothing.
void init_shortcuts();

// Makes the combination work inside `window` while it has the focus.
void watch_mark_keys(GtkWindow* window);

// Registers or releases the mark shortcut: it is wanted while a call is
// recorded. On X11 the display grab follows; a grab that fails is not tried
// again.
void set_mark_shortcut(bool wanted);
// Whether the X11 grab holds the combination now.
bool mark_shortcut_registered();

// What a press of the combination does: while a call is recorded, sends the
// page "menu" with "mark"; otherwise nothing.
void on_mark_shortcut_pressed();

// How far the shortcut reaches, for the page's hints.
struct MarkShortcutReach {
    std::string keys;         // the keys as the desktop names them
    bool everywhere = false;  // false: only while the window has the focus
};
MarkShortcutReach mark_shortcut_reach();

}  // namespace shell
