// The tray and account menus as plain values.
#include "shell/menu_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::MenuEntry;

// One word per entry: the id, "-" for a separator, "Recent"/"Account" for
// the submenus.
std::vector<std::string> outline(const shell::MenuModel& menu) {
    // Goes one level deep: a submenu adds a single word and its entries are not listed. Tests that
    // care about them look at `items` directly.
    std::vector<std::string> out;
    for (const MenuEntry& e : menu) {
        if (e.kind == MenuEntry::Kind::separator) {
            out.push_back("-");
        } else if (e.kind == MenuEntry::Kind::submenu) {
            out.push_back(e.text == "Recent Recordings" ? "Recent" : e.text);
        } else {
            out.push_back(e.id);
        }
    }
    return out;
}

// Searches the top level and returns the first match, or null. The pointer leads into `menu`, so
// with a temporary menu it may be used just until the end of that full expression.
const MenuEntry* find(const shell::MenuModel& menu, const std::string& id_or_text) {
    for (const MenuEntry& e : menu) {
        if (e.id == id_or_text || (e.kind == MenuEntry::Kind::submenu && e.text == id_or_text))
            return &e;
    }
    return nullptr;
}

struct OutlineCase {
    const char* mode;
    bool with_recent;
    std::vector<std::string> items;
};

class TrayMenuOutline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(TrayMenuOutline, ItemsInOrder) {
    std::vector<shell::RecentRecording> recent;
    // Two recordings still give one "Recent" word in the outline, since they sit inside the
    // submenu.
    if (GetParam().with_recent) recent = {{"r1", "Acme call"}, {"r2", "Note"}};
    EXPECT_EQ(outline(shell::tray_menu(GetParam().mode, std::nullopt, recent)), GetParam().items);
}

// The mode decides what stands between the fixed start "show", "-", "status" and the fixed end
// "-", "quit". The two "idle" rows differ by the recent list alone: with an empty list the submenu
// is left out, not disabled. "uploading" matches "idle" without "import".
INSTANTIATE_TEST_SUITE_P(
    Modes, TrayMenuOutline,
    ::testing::Values(
        OutlineCase{"signedout", false, {"show", "-", "status", "signin", "-", "quit"}},
        OutlineCase{"recording", false, {"show", "-", "status", "mark", "stop", "-", "quit"}},
        OutlineCase{"note", false, {"show", "-", "status", "stop", "-", "quit"}},
        OutlineCase{"idle",
                    false,
                    {"show", "-", "status", "record", "note", "import", "-", "meetings", "playbook",
                     "settings", "Account", "-", "quit"}},
        OutlineCase{"idle",
                    true,
                    {"show", "-", "status", "record", "note", "import", "-", "Recent", "meetings",
                     "playbook", "settings", "Account", "-", "quit"}},
        OutlineCase{"uploading",
                    false,
                    {"show", "-", "status", "record", "note", "-", "meetings", "playbook",
                     "settings", "Account", "-", "quit"}}));

TEST(TrayMenu, TextsAcceleratorsAndEnabledStates) {
    auto menu = shell::tray_menu("recording", std::nullopt, {});
    EXPECT_EQ(find(menu, "show")->text, "Open PelliMoor");
    EXPECT_EQ(find(menu, "quit")->text, "Quit PelliMoor");
    EXPECT_EQ(find(menu, "quit")->accelerator, "<Primary>Q");
    EXPECT_EQ(find(menu, "mark")->text, "Mark Moment");
    EXPECT_EQ(find(menu, "mark")->accelerator, "<Primary><Shift>M");
    EXPECT_EQ(find(menu, "stop")->text, "Stop and Transcribe");
    EXPECT_EQ(find(menu, "stop")->accelerator, "");
    // The status line informs and can't be chosen; in the menu handler's tests its id does nothing
    // either.
    EXPECT_FALSE(find(menu, "status")->enabled);
    EXPECT_EQ(find(menu, "status")->kind, MenuEntry::Kind::status);

    auto idle = shell::tray_menu("idle", std::nullopt, {});
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"record", "Record a Call\u2026"}, {"note", "Record a Voice Note\u2026"},
        {"import", "Import Audio\u2026"},  {"meetings", "Meetings"},
        {"playbook", "Playbook"},          {"settings", "Settings\u2026"}};
    // The id is checked for presence first, so a missing entry is reported by name instead of
    // being read through a null pointer.
    for (const auto& [id, text] : texts) {
        ASSERT_NE(find(idle, id), nullptr) << id;
        EXPECT_EQ(find(idle, id)->text, text);
        EXPECT_TRUE(find(idle, id)->enabled);
        EXPECT_EQ(find(idle, id)->accelerator, "");
    }
    EXPECT_EQ(find(shell::tray_menu("signedout", std::nullopt, {}), "signin")->text,
              "Sign In\u2026");
}

TEST(TrayMenu, RecentEntriesInListOrderWithReviewIds) {
    // The ids are out of alphabetical order on purpose, so a menu that sorted them would fail.
    auto menu = shell::tray_menu("idle", std::nullopt, {{"b-2", "Second"}, {"a-1", "First"}});
    const MenuEntry* recent = find(menu, "Recent Recordings");
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->enabled);
    ASSERT_EQ(recent->items.size(), 2u);
    // The recording's id is put behind "review-" unchanged, so "b-2" with its own dash becomes
    // "review-b-2". Ids of this form are what the menu handler passes on to the page.
    EXPECT_EQ(recent->items[0].id, "review-b-2");
    EXPECT_EQ(recent->items[0].text, "Second");
    EXPECT_EQ(recent->items[1].id, "review-a-1");
}

TEST(TrayMenu, SigningOutOnlyWhileIdle) {
    // The last entry of the account submenu is the one with id "disconnect", so back() picks
    // signing out. The submenu is present in both modes and just this entry changes.
    EXPECT_TRUE(find(shell::tray_menu("idle", std::nullopt, {}), "Account")->items.back().enabled);
    EXPECT_FALSE(
        find(shell::tray_menu("uploading", std::nullopt, {}), "Account")->items.back().enabled);
}

struct AccountCase {
    const char* name;
    // No value stands for an unknown account. A value whose fields are empty or blank is a
    // separate case, and both must give the same two entries.
    std::optional<shell::Account> account;
    bool can_sign_out;
    std::vector<std::string> outline;  // text of each entry, "-" for a separator
};

class AccountMenu : public ::testing::TestWithParam<AccountCase> {};

TEST_P(AccountMenu, LinesThenProfileAndSignOut) {
    MenuEntry menu = shell::account_menu(GetParam().account, GetParam().can_sign_out);
    EXPECT_EQ(menu.kind, MenuEntry::Kind::submenu);
    EXPECT_EQ(menu.text, "Account");
    EXPECT_TRUE(menu.enabled);
    std::vector<std::string> texts;
    for (const MenuEntry& e : menu.items) {
        texts.push_back(e.kind == MenuEntry::Kind::separator ? "-" : e.text);
        // Identity lines are plain items without an id, since choosing them would do nothing. That
        // is how they are told from "profile" and "disconnect" here.
        if (e.kind == MenuEntry::Kind::item && e.id.empty()) {
            EXPECT_FALSE(e.enabled) << "identity lines are disabled";
        }
    }
    EXPECT_EQ(texts, GetParam().outline);
    // The entries are addressed from the end because the number of identity lines varies. With
    // fewer than two, the unsigned size() - 2 would wrap round to a huge index, so the test stops
    // here first.
    ASSERT_GE(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[menu.items.size() - 2].id, "profile");
    EXPECT_TRUE(menu.items[menu.items.size() - 2].enabled);
    EXPECT_EQ(menu.items.back().id, "disconnect");
    EXPECT_EQ(menu.items.back().enabled, GetParam().can_sign_out);
}

// "NoLines" has a space for a name and a tab for an email: blank fields count as absent, and with
// no line left the separator goes too. In "Full", "Ada  L" comes out with one space and the
// username gets its "@".
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountMenu,
    ::testing::Values(
        AccountCase{"None", std::nullopt, false, {"My Profile\u2026", "Sign Out\u2026"}},
        AccountCase{"NoLines",
                    shell::Account{" ", std::nullopt, "\t"},
                    true,
                    {"My Profile\u2026", "Sign Out\u2026"}},
        AccountCase{"Full",
                    shell::Account{"Ada  L", "ada", "a@x"},
                    true,
                    {"Ada L", "@ada", "a@x", "-", "My Profile\u2026", "Sign Out\u2026"}},
        AccountCase{"EmailOnly",
                    shell::Account{std::nullopt, std::nullopt, "a@x"},
                    false,
                    {"a@x", "-", "My Profile\u2026", "Sign Out\u2026"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
