// What the page may call of the desktop layer's own commands ("area|command",
// e.g. "event|listen"), from which window and page, and which URLs the URL
// opener may open. The application's own commands (plain names) are not
// checked here: they go to the core's dispatcher whatever window sends them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The scheme and origin of the program's own page, served from the asset table.
inline constexpr std::string_view PAGE_SCHEME = "pellimoor";
inline constexpr std::string_view PAGE_ORIGIN = "pellimoor://localhost";

// A desktop-layer command is named "area|command"; anything else is one of
// the application's commands.
bool is_framework_command(std::string_view name);

struct CommandRequest {
    std::string_view command;       // full name, "event|listen"
    std::string_view window_label;  // the window the request came from
    std::string_view page_uri;      // the address of the page that sent it
};

// nullopt when granted; otherwise the refusal text, which names the command.
std::optional<std::string> check_command(const CommandRequest& request);

// nullopt when the URL opener may open `url` with `with_application` (none =
// the system's default application); otherwise the refusal text.
std::optional<std::string> check_open_url(std::string_view url,
                                          std::optional<std::string_view> with_application);

// The granted commands, by full name.
std::span<const std::string_view> granted_commands();

// True when `uri` belongs to the program's own page.
bool is_own_page(std::string_view uri);

}  // namespace shell
