// The tray record the page sends with `set_tray`, the account record it
// carries, and what applying a record decides. Plain values only: nothing
// here touches the desktop, so the rules are tested headless.
#pragma once

#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

// The signed-in account as the page knows it; every field optional.
struct Account {
    std::optional<std::string> name;
    std::optional<std::string> username;
    std::optional<std::string> email;

    // The identity lines of the account menu: name, "@" + user name, email,
    // each with its white space collapsed and cut after 56 characters.
    std::vector<std::string> lines() const;

    bool operator==(const Account&) const = default;
};

// One entry of the tray's "Recent Recordings": [recording id, menu title].
struct RecentRecording {
    std::string id;
    std::string title;

    bool operator==(const RecentRecording&) const = default;
};

struct TrayState {
    struct Idle {
        std::vector<RecentRecording> recent;
        std::optional<std::string> next;
        std::optional<Account> account;
    };
    struct SignedOut {};
    struct Recording {
        std::string title;
        bool note = false;  // a voice note rather than a call
    };
    struct Uploading {
        std::string title;
        std::string status;
        std::optional<Account> account;
    };

    std::variant<Idle, SignedOut, Recording, Uploading> variant;
};

// Reads the `state` argument of `set_tray` from the whole argument document.
// Any break of the record's rules throws pm::Failure with the argument
// failure text, before anything is changed.
TrayState read_tray_state(const pm::ParsedJson& args);

// Reads the optional `account` argument of `show_account` (missing or null =
// none) by the account record's rules; throws pm::Failure.
std::optional<Account> read_account_record(const pm::ParsedJson& args);

// The inputs a tray menu is built from. Mode text: "idle", "signedout",
// "recording", "note", "uploading", or empty before the first apply.
struct TrayMenuState {
    std::string mode;
    std::optional<Account> account;
    std::vector<RecentRecording> recent;

    bool operator==(const TrayMenuState&) const = default;
};

// Everything a record shows: the title beside the icon (none = icon only),
// the status line and the menu inputs.
struct TrayView {
    std::optional<std::string> title;
    std::string status;
    TrayMenuState menu;
};

TrayView view_of(const TrayState& state);

// What follows a menu rebuild: the new stored inputs, the recording flag and
// whether the mark shortcut is to be registered.
struct MenuChange {
    TrayMenuState inputs;
    bool recording = false;
    bool mark_shortcut = false;
};

// None when the derived inputs equal the stored ones: then the menu, the
// flag and the shortcut stay as they are.
std::optional<MenuChange> menu_change(const TrayMenuState& stored, const TrayMenuState& derived);

// Collapses runs of Unicode white space to one blank and trims both ends.
std::string collapse_white_space(std::string_view text);

}  // namespace shell
