// What the core needs from the desktop it runs on. The desktop shell installs
// the real implementation at start-up; tests install their own, so the core
// runs headless.
#pragma once

#include "core/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pm {

// The window a command call came from, as the desktop knows it; the core only
// hands it back.
using CallingWindow = void*;

class Desktop {
public:
    virtual ~Desktop() = default;

    // The application's local data folder; throws pm::Failure when it cannot
    // be resolved.
    virtual std::filesystem::path data_dir() = 0;
    // Opens `url` in the default browser; throws pm::Failure with the
    // system's text when that fails.
    virtual void open_url(const std::string& url) = 0;
    // Sends an event to the page; callable from any thread.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // The quick shell commands; each runs on the main thread and throws
    // pm::Failure with the message text the page gets.
    virtual void quit() = 0;
    virtual void notify(const std::string& title, const std::string& body) = 0;
    // `args` is the whole argument document; the shell reads its `state` key
    // with the tray record's own rules.
    virtual void set_tray(const ParsedJson& args) = 0;
    // Answers what the window can do on this desktop (a JSON object), or null.
    virtual Json window_mode(CallingWindow window, bool compact, bool pin) = 0;
    virtual void show_window() = 0;
    // Reads the optional `account` argument with the account record's rules
    // (missing or null = none); throws pm::Failure with an argument failure.
    virtual std::optional<Json> read_account(const ParsedJson& args) = 0;
    virtual void show_account(CallingWindow window, const std::optional<Json>& account, double x,
                              double y, bool can_sign_out) = 0;
    virtual void system_settings(const std::string& section) = 0;
};

// Installs the desktop for the rest of the process (not owned).
void install_desktop(Desktop* desktop);
// The installed desktop; throws pm::Failure when none is installed.
Desktop& desktop();

}  // namespace pm
