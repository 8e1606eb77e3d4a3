/*
 * Implements the core's Desktop interface by forwarding each call to the shell's GTK side. Most
 * methods pass their arguments straight to a quick command; events go to the page bridge. Only the
 * data folder and the opening of URLs are worked out here, and both report trouble by throwing
 * pm::Failure.
 */
#include "shell/gtk_desktop.h"

#include "core/config.h"
#include "core/failure.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/desktop_needs.h"
#include "shell/quick_commands.h"

#include <gio/gio.h>

#include <cstdio>

namespace shell {

std::filesystem::path application_data_dir() {
    // Only builds the path; the folder is not created here. An empty base is refused, because the
    // result would otherwise be relative to the working directory.
    const char* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') throw pm::Failure("No application data folder.");
    return std::filesystem::path(base) / std::string(pm::config::BUNDLE_ID);
}

std::filesystem::path GtkDesktop::data_dir() {
    return application_data_dir();
}

void GtkDesktop::open_url(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The message is copied before g_clear_error frees it, as both the printed line and the
        // exception still need it.
        std::string text = error ? error->message : "The URL could not be opened.";
        g_clear_error(&error);
        // The page shows the platform's text; the address goes to standard
        // error so the user can still open it by hand.
        std::fprintf(stderr, "%s\n", browser_failure_line(text, url).c_str());
        std::fflush(stderr);
        throw pm::Failure(text);
    }
}

void GtkDesktop::emit(std::string_view event, const pm::Json& payload) {
    emit_event(event, payload);
}

void GtkDesktop::quit() {
    quit_command();
}

void GtkDesktop::notify(const std::string& title, const std::string& body) {
    notify_command(title, body);
}

void GtkDesktop::set_tray(const pm::ParsedJson& args) {
    set_tray_command(args);
}

pm::Json GtkDesktop::window_mode(pm::CallingWindow window, bool compact, bool pin) {
    // The core carries the window as an opaque handle. The cast checks nothing, so the handle must
    // have been made from a GtkWindow pointer.
    return window_mode_command(static_cast<GtkWindow*>(window), compact, pin);
}

void GtkDesktop::show_window() {
    show(application());
}

std::optional<pm::Json> GtkDesktop::read_account(const pm::ParsedJson& args) {
    return read_account_argument(args);
}

void GtkDesktop::show_account(pm::CallingWindow window, const std::optional<pm::Json>& account,
                              double x, double y, bool can_sign_out) {
    // The same rule holds for this handle. An empty `account` is passed on as it is, leaving its
    // meaning to the command.
    show_account_command(static_cast<GtkWindow*>(window), account, x, y, can_sign_out);
}

void GtkDesktop::system_settings(const std::string& section) {
    system_settings_command(section);
}

}  // namespace shell
