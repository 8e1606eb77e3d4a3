// The desktop session's end. The program joins the session (the desktop's
// session manager on the session bus), holds a logout back while a call is
// recorded, and treats the session's question whether it may end as the
// system's exit request without a code.
#pragma once

#include <gtk/gtk.h>

namespace shell {

// Shown by the desktop beside the program when it holds a logout back.
inline constexpr const char* LOGOUT_HELD_REASON = "A recording is in progress";

// Before the application runs: registers it with the session, and sends the
// session's end-of-session query through the exit guard (`on_app_event`).
// When the session then ends, GTK quits the application (exit code 0).
void join_session(GtkApplication* app);

// Call after each write of `RECORDING`: takes a logout inhibitor while the
// flag is set and releases it once the flag is clear. Callable from any
// thread; the work runs later on the main thread and follows the flag's value
// at that time.
void recording_changed();

}  // namespace shell
