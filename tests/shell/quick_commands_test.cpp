// The quick shell commands on the real desktop: window modes on a real window
// of a 1024 × 768 screen, settings panes, notifications to a running daemon.
#include "shell/quick_commands.h"
#include "core/failure.h"
#include "desktop_session.h"
#include "shell/window_mode.h"
#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::failure_of;
using namespace desktop_session;
using shell::LogicalSize;

// One row of the size table: the mode, the monitor's size (none when it is unknown) and the window
// size that must come out.
struct TargetCase {
    bool compact;
    std::optional<LogicalSize> monitor;
    LogicalSize target;
};

class WindowTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(WindowTarget, ClampsToTheMonitorLessTheMarginAndNeverEnlarges) {
    EXPECT_EQ(shell::window_target(GetParam().compact, GetParam().monitor), GetParam().target);
}

// The rows show a margin of 40 across and 55 down, taken from each side separately. Normal mode
// wants 1110 × 740: on 1024 × 768 that becomes 1024 - 40 = 984 by 768 - 55 = 713, while 1440 × 900
// leaves 1400 × 845, so the wanted size stands. With no monitor nothing is clamped. Compact wants
// 420 × 610, and 400 × 600 cuts it to 360 × 545. The last row sits on the edge: 1150 - 40 is
// exactly 1110, and the spare height is not used.
INSTANTIATE_TEST_SUITE_P(Cases, WindowTarget,
                         ::testing::Values(TargetCase{false, LogicalSize{1024, 768}, {984, 713}},
                                           TargetCase{false, LogicalSize{1440, 900}, {1110, 740}},
                                           TargetCase{false, std::nullopt, {1110, 740}},
                                           TargetCase{true, LogicalSize{1024, 768}, {420, 610}},
                                           TargetCase{true, LogicalSize{400, 600}, {360, 545}},
                                           TargetCase{
                                               false, LogicalSize{1150, 2000}, {1110, 740}}));

// A real window on a private 1024 × 768 X screen.
class WindowModeOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sizes and positions expected below are worked out from this screen size, so the two
        // must change together.
        ASSERT_TRUE(gtk_ready(1024, 768)) << "no X display (is Xvfb installed?)";
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_default_size(window_, 500, 500);
        gtk_widget_show_all(GTK_WIDGET(window_));
        // Mapping finishes through the main loop, so wait for it before a test changes the
        // window's mode.
        spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); });
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at its assertion, and then there is no window to
        // destroy.
        if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
    }

    // Runs the main loop until the window has the expected size and returns the last size read. On
    // a timeout the caller's comparison therefore fails with the real numbers.
    LogicalSize size_when_settled(LogicalSize expected) {
        LogicalSize actual;
        spin_until([&] {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
            actual = {gdk_window_get_width(surface), gdk_window_get_height(surface)};
            return actual == expected;
        });
        return actual;
    }

    GtkWindow* window_ = nullptr;
};

TEST_F(WindowModeOnScreen, NormalAndCompactSizesCentredOnTheScreen) {
    shell::window_mode_command(window_, false, true);
    LogicalSize normal = size_when_settled({984, 713});
    EXPECT_EQ(normal.width, 984);
    EXPECT_EQ(normal.height, 713);
    int x = 0, y = 0;
    // The move may arrive after the resize, so the origin is polled too. Only x is waited for; y
    // comes from the same reading.
    spin_until([&] {
        gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(window_)), &x, &y);
        return x == (1024 - 984) / 2;
    });
    EXPECT_EQ(x, (1024 - 984) / 2);
    // Integer division: 55 / 2 gives 27.
    EXPECT_EQ(y, (768 - 713) / 2);

    shell::window_mode_command(window_, true, true);
    LogicalSize compact = size_when_settled({420, 610});
    EXPECT_EQ(compact.width, 420);
    EXPECT_EQ(compact.height, 610);

    // The minimum follows the mode: asking for less than it gets the minimum.
    gtk_window_resize(window_, 100, 100);
    // 380 × 490 is below the compact size of 420 × 610, so the window did shrink and was stopped
    // by its minimum.
    LogicalSize smallest = size_when_settled({380, 490});
    EXPECT_EQ(smallest.width, 380);
    EXPECT_EQ(smallest.height, 490);
}

TEST_F(WindowModeOnScreen, NoWindowIsAFailure) {
    EXPECT_THROW(shell::window_mode_command(nullptr, true, false), pm::Failure);
}

// A stand-in for the desktop's settings tool (none is installed here) that
// notes its arguments.
class SettingsPanes : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ =
            std::filesystem::temp_directory_path() / ("pm-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        std::filesystem::remove_all(folder_);
    }
    // Puts a script in the folder that appends its arguments to "calls", one line per run, and
    // places the folder first in PATH so that it is found before any real tool.
    void install_tool() {
        auto tool = folder_ / "gnome-control-center";
        std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> '" << (folder_ / "calls").string()
                            << "'\n";
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        setenv("PATH", (folder_.string() + ":" + saved_path_).c_str(), 1);
    }
    // Gives an empty string while no tool has run, since the file does not exist until the first
    // call.
    std::string calls() {
        std::ifstream in(folder_ / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
    std::string saved_path_;
};

TEST_F(SettingsPanes, EachSectionOpensItsPaneWithoutWaiting) {
    install_tool();
    for (const char* section : {"input", "mic", "system"}) shell::system_settings_command(section);
    std::string seen;
    // The commands may return before the scripts have written, and the scripts may finish in any
    // order. So wait for three lines, then search the text without regard to order.
    spin_until([&] {
        seen = calls();
        return std::count(seen.begin(), seen.end(), '\n') == 3;
    });
    EXPECT_NE(seen.find("sound\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("microphone\n"), std::string::npos) << seen;
}

TEST_F(SettingsPanes, UnknownSectionsStartNothing) {
    install_tool();
    // Names must match exactly: a capital, an empty name and a trailing space are refused like an
    // unknown word.
    for (const char* section : {"Input", "", "mic ", "screen"}) {
        EXPECT_EQ(failure_of([&] { shell::system_settings_command(section); }), "Unknown setting");
    }
    // A tool started by mistake would write a little later, so give it time before checking that
    // nothing was noted.
    spin_for(0.3);
    EXPECT_EQ(calls(), "");
}

TEST_F(SettingsPanes, MissingToolGivesTheSystemsText) {
    // PATH holds only the empty folder here, so the tool cannot be found wherever the test runs.
    // TearDown puts the old PATH back.
    setenv("PATH", folder_.c_str(), 1);
    std::string text = failure_of([] { shell::system_settings_command("mic"); });
    EXPECT_NE(text.find("gnome-control-center"), std::string::npos) << text;
}

TEST(Notifications, ReachTheRunningDaemon) {
    ASSERT_TRUE(gtk_ready()) << "no X display (is Xvfb installed?)";
    std::string log = (std::filesystem::temp_directory_path() /
                       ("pm-notify-" + std::to_string(::getpid()) + ".log"))
                          .string();
    // The shell is there for the redirection; exec then replaces it with the monitor, so the
    // forced exit below ends the monitor itself and not just a shell around it.
    GSubprocess* monitor =
        g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr, "sh", "-c",
                         ("exec dbus-monitor --session "
                          "\"interface='org.freedesktop.Notifications',member='Notify'\" > '" +
                          log + "'")
                             .c_str(),
                         nullptr);
    ASSERT_NE(monitor, nullptr);
    spin_for(1.0);  // the monitor is listening once it has written its greeting
    auto logged = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A notification sent before the monitor listens would be missed, so the log must have some
    // text first.
    spin_until([&] { return !logged().empty(); });
    shell::notify_command("Transcript ready", "Acme \u00B7 interview");
    // The result is kept and checked only after the monitor has been stopped, so a failed check
    // leaves no process behind.
    bool seen = spin_until([&] { return logged().find("Transcript ready") != std::string::npos; });
    g_subprocess_force_exit(monitor);
    g_object_unref(monitor);
    EXPECT_TRUE(seen) << logged();
    EXPECT_NE(logged().find("Acme"), std::string::npos);
    std::filesystem::remove(log);
}

}  // namespace
