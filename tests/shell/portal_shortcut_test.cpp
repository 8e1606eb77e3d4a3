// The mark shortcut through the desktop portal, on a private session bus:
// against the stand-in portal (tools/portal_standin) granting, granting other
// keys or refusing, and with no portal at all. Presses of the granted
// shortcut are reported; presses of other shortcuts are not.
#include "shell/portal_shortcut.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the main loop until `done` holds or `timeout` passes.
template <typename Done>
bool spin_until(Done done, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Case {
    const char* name;
    std::optional<std::vector<std::string>> portal;  // the stand-in's arguments; none: no portal
    bool granted;
    std::string trigger;
    std::string why;  // the start of the reason given when not granted
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class PortalShortcut : public testing::TestWithParam<Case> {
  protected:
    // One bus of this suite's own, so the portal's name is the tests' alone;
    // the program's bus connection lasts the whole process, so no test run
    // before these in the same process may have reached the session bus
    // (CTest runs each case in a process of its own).
    static void SetUpTestSuite() {
        bus_log_ = fs::temp_directory_path() / ("pm-portal-bus-" + std::to_string(::getpid()));
        bus_ = fork();
        if (bus_ == 0) {
            std::freopen(bus_log_.c_str(), "w", stdout);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string address;
        spin_until([&] {
            std::ifstream in(bus_log_);
            return std::getline(in, address) && !address.empty();
        });
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    static void TearDownTestSuite() {
        kill(bus_, SIGTERM);
        waitpid(bus_, nullptr, 0);
        std::error_code ignored;
        fs::remove(bus_log_, ignored);
    }

    void SetUp() override {
        const auto& args = GetParam().portal;
        if (!args) return;
        log_ = fs::temp_directory_path() / ("pm-portal-unit-" + std::to_string(::getpid()));
        portal_ = fork();
        if (portal_ == 0) {
            std::freopen(log_.c_str(), "w", stdout);
            std::vector<char*> argv{const_cast<char*>(PM_PORTAL_STANDIN)};
            for (const auto& a : *args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(PM_PORTAL_STANDIN, argv.data());
            _exit(127);
        }
        ASSERT_TRUE(spin_until([&] {
            std::ifstream in(log_);
            std::string line;
            return std::getline(in, line) && line == "ready";
        }));
    }

    void TearDown() override {
        if (portal_ > 0) {
            kill(portal_, SIGTERM);
            waitpid(portal_, nullptr, 0);
            // The next case's portal takes the name once the bus has let it go.
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            spin_until([&] {
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                gboolean owned = TRUE;
                if (reply != nullptr) {
                    g_variant_get(reply, "(b)", &owned);
                    g_variant_unref(reply);
                }
                return owned == FALSE;
            });
            g_object_unref(bus);
        }
        std::error_code ignored;
        if (!log_.empty()) fs::remove(log_, ignored);
    }

    // The desktop reports a press of the shortcut `id`.
    static void press(const std::string& id) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "dev.pellimoor.PortalStandIn", "Press", g_variant_new("(s)", id.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
        g_object_unref(bus);
    }

    static inline pid_t bus_ = 0;
    static inline fs::path bus_log_;
    pid_t portal_ = 0;
    fs::path log_;
};

TEST_P(PortalShortcut, TheOutcomeSaysWhatTheDesktopGrantedAndOnlyItsPressesCount) {
    const Case& c = GetParam();
    std::optional<shell::PortalOutcome> outcome;
    int outcomes = 0;
    int presses = 0;
    shell::bind_portal_shortcut(
        [&](const shell::PortalOutcome& o) {
            outcome = o;
            ++outcomes;
        },
        [&] { ++presses; });
    ASSERT_TRUE(spin_until([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->granted, c.granted);
    EXPECT_EQ(outcome->trigger, c.trigger);
    EXPECT_EQ(outcome->why.rfind(c.why, 0), 0u) << outcome->why;
    if (!c.portal) return;

    // The stand-in sends a press's signals before it answers the call, so
    // once the calls have returned their signals wait in the main loop.
    for (const char* id : {"other", "mark", "other", "mark"}) press(id);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(presses, c.granted ? 2 : 0);
    EXPECT_EQ(outcomes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, PortalShortcut,
    testing::Values(
        Case{"grants_the_preferred_keys", std::vector<std::string>{}, true, "Ctrl+Shift+M", ""},
        Case{"grants_other_keys", std::vector<std::string>{"--grant", "Meta+Alt+K"}, true, "Meta+Alt+K", ""},
        Case{"refuses", std::vector<std::string>{"--refuse"}, false, "", "the desktop did not grant"},
        Case{"has_no_portal", std::nullopt, false, "", "desktop portal: "}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
