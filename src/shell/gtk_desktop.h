// The desktop that the core runs on: the GTK application's data folder, URL
// opener, page events and quick shell commands.
#pragma once

#include "core/desktop.h"

namespace shell {

class GtkDesktop : public pm::Desktop {
  public:
    std::filesystem::path data_dir() override;
    void open_url(const std::string& url) override;
    void emit(std::string_view event, const pm::Json& payload) override;
    void quit() override;
    void notify(const std::string& title, const std::string& body) override;
    void set_tray(const pm::ParsedJson& args) override;
    pm::Json window_mode(pm::CallingWindow window, bool compact, bool pin) override;
    void show_window() override;
    std::optional<pm::Json> read_account(const pm::ParsedJson& args) override;
    void show_account(pm::CallingWindow window, const std::optional<pm::Json>& account, double x,
                      double y, bool can_sign_out) override;
    void system_settings(const std::string& section) override;
};

// $XDG_DATA_HOME/dev.pellimoor.desktop (~/.local/share/… by default).
std::filesystem::path application_data_dir();

}  // namespace shell
