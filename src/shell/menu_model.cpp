/*
 * Builds the tray menu and the account menu as value trees, without any GTK call, so a result can
 * be compared with ==. Small helpers make one entry each; account_menu and tray_menu push them in
 * display order, and tray_menu embeds account_menu's result as its last submenu. Nothing is kept
 * between calls: a change of mode, account or recent list shows up when the menu is built again.
 */
#include "shell/menu_model.h"

#include "core/config.h"

namespace shell {

namespace {

MenuEntry item(std::string id, std::string text, std::string accelerator = {}) {
    MenuEntry e;
    e.id = std::move(id);
    e.text = std::move(text);
    e.accelerator = std::move(accelerator);
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.kind = MenuEntry::Kind::separator;
    return e;
}

MenuEntry submenu(std::string text, MenuModel items) {
    MenuEntry e;
    e.kind = MenuEntry::Kind::submenu;
    e.text = std::move(text);
    e.items = std::move(items);
    return e;
}

}  // namespace

std::string product_name() {
    std::string name(pm::config::PRODUCT_NAME);
    return name.empty() ? "PelliMoor" : name;
}

MenuEntry account_menu(const std::optional<Account>& account, bool can_sign_out) {
    MenuModel items;
    if (account) {
        for (std::string& line : account->lines()) {
            MenuEntry e = item("", std::move(line));
            e.enabled = false;
            items.push_back(std::move(e));
        }
        // Without identity lines the menu starts at My Profile, so no separator stands first. With
        // two lines the result has five entries: two disabled lines, the separator and the two
        // commands.
        if (!items.empty()) items.push_back(separator());
    }
    items.push_back(item("profile", "My Profile\u2026"));
    MenuEntry sign_out = item("disconnect", "Sign Out\u2026");
    sign_out.enabled = can_sign_out;
    items.push_back(std::move(sign_out));
    return submenu("Account", std::move(items));
}

MenuModel tray_menu(std::string_view mode, const std::optional<Account>& account,
                    const std::vector<RecentRecording>& recent) {
    MenuModel menu;
    menu.push_back(item("show", "Open " + product_name()));
    menu.push_back(separator());
    MenuEntry status;
    status.kind = MenuEntry::Kind::status;
    status.id = "status";
    status.enabled = false;
    menu.push_back(status);

    if (mode == "signedout") {
        menu.push_back(item("signin", "Sign In\u2026"));
    } else if (mode == "recording") {
        menu.push_back(item("mark", "Mark Moment", std::string(MARK_ACCELERATOR)));
        menu.push_back(item("stop", "Stop and Transcribe"));
    } else if (mode == "note") {
        menu.push_back(item("stop", "Stop and Transcribe"));
    } else {
        // Reached by "idle", "uploading" and any unknown mode. With no recent recordings "idle"
        // ends up with 13 entries and "uploading" with 12, as it lacks Import.
        menu.push_back(item("record", "Record a Call\u2026"));
        menu.push_back(item("note", "Record a Voice Note\u2026"));
    }
    if (mode == "idle") menu.push_back(item("import", "Import Audio\u2026"));
    if (mode == "idle" || mode == "uploading") {
        menu.push_back(separator());
        if (!recent.empty()) {
            MenuModel entries;
            // The "review-" prefix is what on_menu matches to send these clicks on to the page.
            for (const RecentRecording& r : recent)
                entries.push_back(item("review-" + r.id, r.title));
            menu.push_back(submenu("Recent Recordings", std::move(entries)));
        }
        menu.push_back(item("meetings", "Meetings"));
        menu.push_back(item("playbook", "Playbook"));
        menu.push_back(item("settings", "Settings\u2026"));
        menu.push_back(account_menu(account, mode == "idle"));
    }
    menu.push_back(separator());
    menu.push_back(item("quit", "Quit " + product_name(), std::string(QUIT_ACCELERATOR)));
    return menu;
}

}  // namespace shell
