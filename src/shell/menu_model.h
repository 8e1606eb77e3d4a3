// Menus as plain values: which items, in what order, with which texts,
// accelerators and enabled states. Pure functions build them; the desktop
// side draws them onto real menus, so the rules are tested headless.
#pragma once

#include "shell/tray_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct MenuEntry {
    enum class Kind {
        item,    // a clickable item (an identity line when `id` is empty)
        status,  // the tray's one shared status line
        separator,
        submenu,
    };
    Kind kind = Kind::item;
    std::string id;  // what `on_menu` receives; empty for none
    std::string text;
    std::string accelerator;  // GTK accelerator syntax; empty for none
    bool enabled = true;
    std::vector<MenuEntry> items;  // a submenu's contents

    bool operator==(const MenuEntry&) const = default;
};

using MenuModel = std::vector<MenuEntry>;

// The accelerator of "Mark Moment", also the global mark shortcut.
inline constexpr std::string_view MARK_ACCELERATOR = "<Primary><Shift>M";
inline constexpr std::string_view QUIT_ACCELERATOR = "<Primary>Q";

// The configured product name, or "PelliMoor" when none is configured.
std::string product_name();

// The tray menu for a mode text, account and recent list.
MenuModel tray_menu(std::string_view mode, const std::optional<Account>& account,
                    const std::vector<RecentRecording>& recent);

// The "Account" submenu: identity lines, then "My Profile…" and "Sign Out…".
MenuEntry account_menu(const std::optional<Account>& account, bool can_sign_out);

}  // namespace shell
