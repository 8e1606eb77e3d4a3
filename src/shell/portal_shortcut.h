// The mark shortcut through the desktop portal's GlobalShortcuts interface:
// on Wayland no program may grab keys itself, so the desktop binds the
// combination and reports its presses over the session bus.
#pragma once

#include <functional>
#include <string>

namespace shell {

struct PortalOutcome {
    bool granted = false;
    std::string trigger;  // the desktop's own description of the granted keys
    std::string why;      // when not granted: what the portal said, for the log
};

// Opens a GlobalShortcuts session and asks for the mark shortcut with the
// preferred trigger "CTRL+SHIFT+m". `done` runs once, on the main loop, with
// the outcome; `pressed` runs on the main loop for each activation of the
// granted shortcut. Nothing is retried; a new call starts over.
void bind_portal_shortcut(std::function<void(const PortalOutcome&)> done,
                          std::function<void()> pressed);

}  // namespace shell
