// What the desktop must provide: a display, a sound server and a Secret
// Service. A missing one is named once on standard error at start, so that a
// user who meets a bare error later (a microphone that will not start, a
// sign-in that cannot be kept) can see why.
#pragma once

#include <string>

namespace shell {

// Opens the display. Without one, writes one line saying so and returns false.
bool open_display();

// Checks the sound server and the Secret Service on a thread of its own and
// writes one line for each that is missing. Returns at once.
void check_desktop_services();

// The line for a URL that no browser could open: the failure and the address
// to open by hand.
std::string browser_failure_line(const std::string& error, const std::string& url);

}  // namespace shell
