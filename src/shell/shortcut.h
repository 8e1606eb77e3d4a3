// The global mark shortcut (Ctrl+Shift+M), grabbed on the X display while a
// call is recorded. A press sets a mark through the page without showing the
// window.
#pragma once

namespace shell {

// Prepares the shortcut machinery with no shortcut registered; main thread,
// after GTK is initialised.
void init_shortcuts();

// Registers or releases the mark shortcut; the outcome is not reported (another
// program may hold the combination).
void set_mark_shortcut(bool registered);
bool mark_shortcut_registered();

// What a press of the combination does: with the recording flag set, sends
// the page "menu" with "mark"; otherwise nothing.
void on_mark_shortcut_pressed();

}  // namespace shell
