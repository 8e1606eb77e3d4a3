// Process-wide state of the desktop shell.
#pragma once

#include <atomic>

namespace shell {

// Set while the page reports a recording (tray mode "recording"); read by the
// exit guard, the shortcut handler and the updater with one atomic load each.
inline std::atomic<bool> RECORDING{false};

}  // namespace shell
