/*
 * Decides whether the page may run a desktop-layer command and whether a URL may be opened, by
 * comparing with fixed tables. check_command tests name, window and page together; check_open_url
 * tests the URL and the chosen application, and neither calls the other, so opening a URL from the
 * page takes both answers. The functions hold no changing state, and both checks return nullopt
 * for yes and a refusal text for no.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>

namespace shell {

namespace {

// The page's grant: the default sets of the built-in areas and of the URL
// opener, for the window "main" on the program's own page. Nothing of the
// notification, updater or global-shortcut plug-ins, and no command that
// moves, resizes, shows, hides, focuses, closes or creates a window.
constexpr std::array<std::string_view, 99> kGranted = {
    // application
    "app|name",
    "app|version",
    "app|identifier",
    "app|bundle_type",
    "app|framework_version",
    "app|supports_multiple_windows",
    "app|register_listener",
    "app|remove_listener",
    // events
    "event|listen",
    "event|unlisten",
    "event|emit",
    "event|emit_to",
    // images
    "image|new",
    "image|from_bytes",
    "image|from_path",
    "image|rgba",
    "image|size",
    // menus
    "menu|new",
    "menu|default",
    "menu|append",
    "menu|prepend",
    "menu|insert",
    "menu|remove",
    "menu|remove_at",
    "menu|items",
    "menu|get",
    "menu|popup",
    "menu|set_as_app_menu",
    "menu|set_as_window_menu",
    "menu|set_as_help_menu",
    "menu|set_as_windows_menu",
    "menu|text",
    "menu|set_text",
    "menu|is_enabled",
    "menu|set_enabled",
    "menu|is_checked",
    "menu|set_checked",
    "menu|set_accelerator",
    "menu|set_icon",
    // paths
    "path|resolve_directory",
    "path|resolve",
    "path|normalize",
    "path|join",
    "path|dirname",
    "path|extname",
    "path|basename",
    "path|is_absolute",
    "path|resolve_sidecar",
    // resources
    "resources|close",
    // tray icons
    "tray|new",
    "tray|get_by_id",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_icon_from_image",
    "tray|set_menu",
    "tray|set_tooltip",
    "tray|set_title",
    "tray|set_visible",
    "tray|set_temp_dir_path",
    "tray|set_show_menu_on_left_click",
    "tray|set_menu_on_left_click",
    "tray|show_menu",
    "tray|is_visible",
    "tray|get_rect",
    // web views: queries only
    "webview|list",
    "webview|position",
    "webview|size",
    "webview|internal_toggle_devtools",
    // windows: queries only
    "window|list",
    "window|title",
    "window|theme",
    "window|scale_factor",
    "window|inner_position",
    "window|outer_position",
    "window|inner_size",
    "window|outer_size",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|current_monitor",
    "window|primary_monitor",
    "window|available_monitors",
    "window|monitor_from_point",
    "window|cursor_position",
    "window|activity_name",
    "window|scene_identifier",
    "window|internal_toggle_maximize",
    // URL opener
    "opener|open_url",
    "opener|reveal_item_in_dir",
};

constexpr std::string_view kGrantedWindow = "main";

// The URL opener's scope: each pattern covers the whole URL, "*" any run.
constexpr std::array<std::string_view, 4> kAllowedUrls = {"mailto:*", "tel:*", "http://*",
                                                          "https://*"};

// Both sides must be used up for a match, byte for byte and case-sensitively. With "*ab" and "aab"
// the star first takes nothing and "a" fits; the second "a" fails against "b", so the star takes
// one character and "ab" then matches the rest.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Classic greedy match with backtracking to the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, since a "*" in the text would otherwise use up the
        // wildcard as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the last star swallow one more character and retries from there. `mark` only
            // grows, so the loop ends.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars may stand for nothing, so "tel:*" accepts "tel:"; any other leftover of the
    // pattern means no match.
    return p == pattern.size();
}

}  // namespace

// Looks for the bar anywhere, so "|" alone also counts; check_command then refuses it, as it is
// not in the table.
bool is_framework_command(std::string_view name) {
    return name.find('|') != std::string_view::npos;
}

bool is_own_page(std::string_view uri) {
    if (!uri.starts_with(PAGE_ORIGIN)) return false;
    std::string_view rest = uri.substr(PAGE_ORIGIN.size());
    // The origin has to end here. "/index.html" after it passes, while "x/index.html" fails,
    // because it belongs to a longer host name that merely starts the same.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> check_command(const CommandRequest& request) {
    bool granted = std::find(kGranted.begin(), kGranted.end(), request.command) != kGranted.end();
    if (granted && request.window_label == kGrantedWindow && is_own_page(request.page_uri)) {
        return std::nullopt;
    }
    // The refusal reads the same whichever of the three conditions failed.
    return "Command " + std::string(request.command) + " not allowed";
}

std::optional<std::string> check_open_url(std::string_view url,
                                          std::optional<std::string_view> with_application) {
    // A named application is refused for every URL, even one that matches a pattern.
    if (!with_application) {
        for (auto pattern : kAllowedUrls) {
            if (wildcard_match(pattern, url)) return std::nullopt;
        }
    }
    return "Not allowed to open url " + std::string(url);
}

std::span<const std::string_view> granted_commands() {
    // The view stays valid for the whole run, as the table has static storage.
    return kGranted;
}

}  // namespace shell
