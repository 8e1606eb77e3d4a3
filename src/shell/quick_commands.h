// The quick shell commands that the page reaches through the core's
// dispatcher (via the desktop implementation). Each runs on the main thread
// and throws pm::Failure with the text the page gets.
#pragma once

#include "core/json.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace shell {

// Clears the recording flag and ends the application with exit code 0.
void quit_command();
// Posts one system notification.
void notify_command(const std::string& title, const std::string& body);
// Applies the tray state in `args` (its `state` key).
void set_tray_command(const pm::ParsedJson& args);
// Compact or normal size for `window` (the calling window), pinned or not.
// Answers what the window can do here: {"keepOnTop", "markKeys", "markEverywhere"}.
pm::Json window_mode_command(GtkWindow* window, bool compact, bool pin);
// Reads the optional `account` argument (missing or null = none).
std::optional<pm::Json> read_account_argument(const pm::ParsedJson& args);
// Pops the account menu up over `window` at (x, y).
void show_account_command(GtkWindow* window, const std::optional<pm::Json>& account, double x,
                          double y, bool can_sign_out);
// Opens the system settings for "input", "mic" or "system".
void system_settings_command(const std::string& section);

}  // namespace shell
