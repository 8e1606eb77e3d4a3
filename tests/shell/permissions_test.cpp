// The page's grant of the desktop layer's own commands, and the URL opener's
// scope.
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct CommandCase {
    const char* command;
    const char* window;
    const char* page;
    bool allowed;
};

// Shows command, window and page in a failure message, since the rows have no names of their own.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.command << " from " << c.window << " on " << c.page;
}

class CommandPermission : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandPermission, IsCheckedByCommandWindowAndPage) {
    const auto& c = GetParam();
    auto refusal = shell::check_command({c.command, c.window, c.page});
    // The check returns a reason when it refuses and nothing when it allows, so an empty result is
    // the permission.
    EXPECT_EQ(!refusal.has_value(), c.allowed);
    if (refusal) {
        // The reason must name the refused command, so that the page's developer can tell which
        // call was turned down.
        EXPECT_NE(refusal->find(c.command), std::string::npos) << *refusal;
    }
}

constexpr const char* kPage = "pellimoor://localhost/index.html";

// Path and query are free, as "/meetings?x=1" shows, but the host must match as a whole:
// "localhost.evil" begins with the right text and is still refused. An empty window or page is
// refused as well, and command names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Grant, CommandPermission,
    testing::Values(CommandCase{"event|listen", "main", kPage, true},
                    CommandCase{"event|unlisten", "main", kPage, true},
                    CommandCase{"event|listen", "main", "pellimoor://localhost/meetings?x=1", true},
                    CommandCase{"opener|open_url", "main", kPage, true},
                    CommandCase{"window|inner_size", "main", kPage, true},
                    // Another window, another page.
                    CommandCase{"event|listen", "settings", kPage, false},
                    CommandCase{"event|listen", "", kPage, false},
                    CommandCase{"event|listen", "main", "https://app.pellimoor.example/", false},
                    CommandCase{"event|listen", "main", "pellimoor://localhost.evil/", false},
                    CommandCase{"event|listen", "main", "", false},
                    // Plug-ins the page gets nothing of, and window changes.
                    CommandCase{"notification|notify", "main", kPage, false},
                    CommandCase{"updater|check", "main", kPage, false},
                    CommandCase{"global-shortcut|register", "main", kPage, false},
                    CommandCase{"window|set_size", "main", kPage, false},
                    CommandCase{"window|close", "main", kPage, false},
                    CommandCase{"opener|open_path", "main", kPage, false},
                    CommandCase{"event|LISTEN", "main", kPage, false}));

TEST(Grant, HoldsNinetyNineDistinctCommandsAndNoneOfTheClosedPlugins) {
    auto granted = shell::granted_commands();
    // The set drops repeats: if one of the 99 names stood twice, it would hold 98 and the sizes
    // would differ. Adding or removing a grant means changing the expected count too.
    std::set<std::string_view> distinct(granted.begin(), granted.end());
    EXPECT_EQ(granted.size(), 99u);
    EXPECT_EQ(distinct.size(), granted.size());
    for (auto name : granted) {
        EXPECT_FALSE(name.starts_with("notification|") || name.starts_with("updater|") ||
                     name.starts_with("global-shortcut|"))
            << name;
    }
}

// The names with an area in front of a bar count as framework commands; the bare names "quit" and
// "set_tray" don't.
TEST(CommandKind, AreaCommandsAreCheckedAndApplicationCommandsAreNot) {
    EXPECT_TRUE(shell::is_framework_command("event|listen"));
    EXPECT_FALSE(shell::is_framework_command("quit"));
    EXPECT_FALSE(shell::is_framework_command("set_tray"));
}

struct UrlCase {
    const char* url;
    const char* with;  // nullptr: the system's default application
    bool allowed;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.url << " with " << (c.with ? c.with : "the default application");
}

class OpenUrlScope : public testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrlScope, AdmitsWebMailAndTelephoneWithTheDefaultApplicationOnly) {
    const auto& c = GetParam();
    // Filled just for a non-null pointer, because building a string_view from null is undefined.
    // An empty optional is what stands for the default application.
    std::optional<std::string_view> with;
    if (c.with) with = c.with;
    auto refusal = shell::check_open_url(c.url, with);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.url;
}

// The scheme decides, and naming an application is refused even for an https address, as the
// "firefox" row shows. The address isn't trimmed, so a leading space is enough for a refusal, and
// an empty one is refused too.
INSTANTIATE_TEST_SUITE_P(
    Scope, OpenUrlScope,
    testing::Values(UrlCase{"https://app.pellimoor.com/app/profile", nullptr, true},
                    UrlCase{"http://localhost:3000/app/meetings", nullptr, true},
                    UrlCase{"mailto:someone@example.com", nullptr, true},
                    UrlCase{"tel:+441234567", nullptr, true},
                    UrlCase{"https://example.com/", "firefox", false},
                    UrlCase{"file:///etc/passwd", nullptr, false},
                    UrlCase{"pellimoor://localhost/index.html", nullptr, false},
                    UrlCase{"javascript:alert(1)", nullptr, false},
                    UrlCase{"ftp://example.com/", nullptr, false},
                    UrlCase{" https://example.com/", nullptr, false}, UrlCase{"", nullptr, false}));

}  // namespace
