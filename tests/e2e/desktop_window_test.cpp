// The real program in the real window: page bridge, permissions, events,
// hide on close, second launch and exit requests.
#include "core/config.h"
#include "e2e/app_session.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

// Calls and events need no fresh program each: one serves the whole suite.
class PageBridge : public testing::Test {
  protected:
    static void SetUpTestSuite() { app_ = std::make_unique<AppSession>(); }
    static void TearDownTestSuite() { app_.reset(); }
    static std::unique_ptr<AppSession> app_;
};
std::unique_ptr<AppSession> PageBridge::app_;

TEST_F(PageBridge, PageKnowsItRunsInTheProgramAndShowsInTheWindow) {
    // The companion layout is drawn as the window's content, not as the
    // browser preview's card.
    EXPECT_EQ(app_->eval("return document.querySelector('#root > [data-screen]')?.className;"),
              "companion full");
    EXPECT_EQ(app_->eval("return location.href;"), "pellimoor://localhost/index.html");
    // The page fills the window at the size the compact mode asks for (the
    // page asks for it itself at start; asking again changes nothing).
    ASSERT_TRUE(app_->call("window_mode", {{"compact", true}, {"pin", false}}).ok);
    EXPECT_TRUE(wait_until(
        [&] { return app_->eval("return [innerWidth, innerHeight];") == pm::Json::array({420, 610}); },
        10s))
        << app_->eval("return [innerWidth, innerHeight];");
    EXPECT_EQ(app_->eval("return getComputedStyle(document.documentElement).backgroundColor;"),
              "rgb(27, 30, 36)");
    EXPECT_TRUE(app_->window_visible());
    auto shot = app_->screenshot("main-window");
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST_F(PageBridge, ApplicationCommandsAnswerWithJsonOrTheFailureText) {
    auto url = app_->call("web_url");
    ASSERT_TRUE(url.ok) << url.error;
    EXPECT_EQ(url.value, std::string(pm::config::WEB_BASE_URL));

    // A command answered from the blocking pool comes back to the page too.
    auto levels = app_->call("levels");
    EXPECT_TRUE(levels.ok ? levels.value.is_array() : !levels.error.empty()) << levels.error;

    auto unknown = app_->call("no_such_command", {{"x", 1}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.error.find("no_such_command"), std::string::npos) << unknown.error;

    auto bad_args = app_->call("notify", {{"title", 5}});
    EXPECT_FALSE(bad_args.ok);
    EXPECT_NE(bad_args.error.find("title"), std::string::npos) << bad_args.error;
}

TEST_F(PageBridge, DesktopCommandsOutsideTheGrantAreRefusedByName) {
    for (const char* command : {"notification|notify", "updater|check", "global-shortcut|register",
                                "window|set_size", "window|close"}) {
        auto refused = app_->call(command, {{"title", "x"}});
        EXPECT_FALSE(refused.ok) << command;
        EXPECT_NE(refused.error.find(command), std::string::npos) << refused.error;
    }
    // The window is untouched by the refused close.
    EXPECT_TRUE(app_->window_visible());
    for (const char* url : {"file:///etc/passwd", "pellimoor://localhost/index.html"}) {
        auto refused = app_->call("opener|open_url", {{"url", url}});
        EXPECT_FALSE(refused.ok) << url;
        EXPECT_NE(refused.error.find(url), std::string::npos) << refused.error;
    }
    auto named_app =
        app_->call("opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}});
    EXPECT_FALSE(named_app.ok);
}

TEST_F(PageBridge, EventsReachListenersUntilTheyStopListening) {
    app_->listen("quit-requested");
    app_->listen("menu");
    ASSERT_TRUE(app_->call("event|emit", {{"event", "quit-requested"}, {"payload", nullptr}}).ok);
    ASSERT_TRUE(app_->call("event|emit", {{"event", "menu"}, {"payload", "review-42"}}).ok);
    ASSERT_TRUE(wait_until([&] { return app_->events("menu").size() == 1; }, 10s));
    EXPECT_EQ(app_->events("quit-requested"), std::vector<pm::Json>{nullptr});
    EXPECT_EQ(app_->events("menu"), std::vector<pm::Json>{"review-42"});

    // Un-listening from the page stops delivery on the desktop side too.
    auto stopped = app_->eval_async(R"JS(
        const done = arguments[0];
        const ipc = window.__PELLIMOOR_IPC__;
        const seen = [];
        const handler = ipc.transformCallback((m) => seen.push(m.payload));
        ipc.invoke("event|listen", { event: "menu", handler })
          .then((eventId) => ipc.invoke("event|unlisten", { event: "menu", eventId }))
          .then(() => ipc.invoke("event|emit", { event: "menu", payload: "after" }))
          .then(() => new Promise((r) => setTimeout(r, 300)))
          .then(() => done(seen), (e) => done(String(e)));
    )JS");
    EXPECT_EQ(stopped, pm::Json::array());
}

TEST_F(PageBridge, ThePolicyBlocksInlineScripts) {
    auto ran = app_->eval_async(R"JS(
        const done = arguments[0];
        window.__inlineRan = false;
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true;";
        document.body.appendChild(s);
        setTimeout(() => done(window.__inlineRan), 200);
    )JS");
    EXPECT_EQ(ran, false);
}

TEST(DesktopWindow, ClosingHidesTheWindowAndASecondLaunchShowsIt) {
    AppSession app;
    ASSERT_TRUE(app.window_visible());
    app.request_close();
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
    EXPECT_TRUE(app.running());
    // The page lives on while hidden.
    EXPECT_TRUE(app.call("web_url").ok);

    EXPECT_EQ(app.launch_again(), 0);
    EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
    EXPECT_TRUE(app.running());
    app.screenshot("shown-again");
}

// The program before this one, still on the session bus as it ends: it
// holds the program's name and leaves, without answering, at the first call
// it gets.
class EndingProgram {
  public:
    explicit EndingProgram(const std::string& name) {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (bus_ == nullptr) return;
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        g_dbus_connection_add_filter(bus_, &EndingProgram::on_message, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owns_ = result == 1;  // the primary owner
            g_variant_unref(reply);
        }
    }
    ~EndingProgram() {
        if (bus_ == nullptr) return;
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    EndingProgram(const EndingProgram&) = delete;
    EndingProgram& operator=(const EndingProgram&) = delete;

    bool owns_the_name() const { return owns_; }
    bool left() const { return left_.load(); }

  private:
    // On the connection's own thread.
    static GDBusMessage* on_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                                    gpointer self) {
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        static_cast<EndingProgram*>(self)->left_ = true;
        g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* bus_ = nullptr;
    bool owns_ = false;
    std::atomic<bool> left_{false};
};

// The user quits and starts the program again at once: the new one finds
// the old one still on the bus and hands over to it, and the old one ends
// without answering. The new one then carries on as the running program
// rather than failing to start.
TEST(DesktopWindow, StartedAgainWhileThePreviousOneEndsItCarriesOn) {
    EndingProgram previous{std::string(pm::config::BUNDLE_ID)};
    ASSERT_TRUE(previous.owns_the_name());
    e2e::AppOptions options;
    options.webdriver = false;
    AppSession app(options);  // throws when no window shows
    EXPECT_TRUE(previous.left()) << "the program did not hand over to the one before it";
    EXPECT_TRUE(app.window_visible());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(app.running());
}

TEST(DesktopWindow, ShowWindowCommandBringsTheHiddenWindowBack) {
    AppSession app;
    app.request_close();
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
    EXPECT_TRUE(app.call("show_window").ok);
    EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));
}

TEST(DesktopWindow, ThePageNeverGetsSmallerThanTheModesMinimum) {
    AppSession app;
    auto page = [&] { return app.eval("return [innerWidth, innerHeight];"); };
    struct Mode {
        bool compact;
        int width, height;          // the page in the mode
        int min_width, min_height;  // the page at its smallest
    };
    // Back to normal last: the larger minimum comes back with the mode.
    const Mode modes[] = {{false, 1110, 740, 740, 530},
                          {true, 420, 610, 380, 490},
                          {false, 1110, 740, 740, 530}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.compact ? "compact" : "normal");
        ASSERT_TRUE(app.call("window_mode", {{"compact", m.compact}, {"pin", false}}).ok);
        ASSERT_TRUE(wait_until([&] { return page() == pm::Json::array({m.width, m.height}); }, 20s))
            << page();
        const auto [outer_width, outer_height] = app.window_size();
        const int frame_width = outer_width - m.width, frame_height = outer_height - m.height;
        // The user drags the window's corner far past the smallest size.
        app.resize_window(100, 100);
        EXPECT_TRUE(
            wait_until([&] { return page() == pm::Json::array({m.min_width, m.min_height}); }, 20s))
            << page();
        // The window holds all of it: the page is not cut off at the edges.
        EXPECT_TRUE(wait_until(
            [&] {
                return app.window_size() ==
                       std::pair{m.min_width + frame_width, m.min_height + frame_height};
            },
            10s))
            << app.window_size().first << " x " << app.window_size().second;
    }
    app.screenshot("window-normal-smallest");
}

TEST(DesktopWindow, TerminationEndsTheProgramWhenNotRecording) {
    AppSession app;
    ASSERT_TRUE(app.running());
    kill(app.pid(), SIGTERM);
    EXPECT_TRUE(app.wait_for_exit(30s));
}

TEST(DesktopWindow, QuitCommandEndsTheProgram) {
    AppSession app;
    app.send("quit");
    EXPECT_TRUE(app.wait_for_exit(30s));
}

TEST(DesktopWindow, TerminationWhileRecordingAsksThePageInstead) {
    AppSession app;
    auto tray = app.call("set_tray",
                         {{"state", {{"mode", "recording"}, {"title", "0:01"}, {"note", false}}}});
    ASSERT_TRUE(tray.ok) << tray.error;
    app.listen("quit-requested");
    app.request_close();
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));

    kill(app.pid(), SIGTERM);
    ASSERT_TRUE(wait_until([&] { return app.events("quit-requested").size() == 1; }, 10s));
    EXPECT_EQ(app.events("quit-requested"), std::vector<pm::Json>{nullptr});
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(wait_until([&] { return app.window_visible(); }, 10s));

    app.send("quit");  // the program's own exit is never held back
    EXPECT_TRUE(app.wait_for_exit(30s));
}

TEST(DesktopWindow, LocalStorageIsKeptBetweenRuns) {
    std::filesystem::path home;
    {
        AppSession first;
        home = first.home();
        first.eval("localStorage.setItem('pm.pin', 'true'); return null;");
        first.send("quit");
        ASSERT_TRUE(first.wait_for_exit(30s));
        e2e::AppOptions again;
        again.home = home;
        AppSession second(again);
        EXPECT_EQ(second.eval("return localStorage.getItem('pm.pin');"), "true");
        EXPECT_TRUE(std::filesystem::exists(second.data_dir() / "webview"));
    }
    std::filesystem::remove_all(home);
}

}  // namespace
