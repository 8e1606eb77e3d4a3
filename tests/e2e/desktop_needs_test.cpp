// What the program says about the desktop around it: one line for each
// service it needs and cannot find, nothing about updates or the codecs in
// a normal run, and a close that never strands a window where no tray host
// could bring it back.
#include "e2e/app_session.h"
#include "e2e/web_surroundings.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

// After gtest: Xlib defines macros (Bool, None) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

fs::path temp_folder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
}

// A session bus of its own with nothing on it: no keyring, no tray host,
// nothing that could be started on demand.
class BareSessionBus {
  public:
    BareSessionBus() : folder_(temp_folder("pellimoor-bus")) {
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder_ / "bus").string()
            << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";
        std::string config = "--config-file=" + (folder_ / "bus.conf").string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                        config.data(), nullptr};
        // Its stderr stays quiet (it warns that it cannot raise its file limit).
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawnp(&pid_, "dbus-daemon", &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) throw std::runtime_error("dbus-daemon did not start");
        if (!wait_until([&] { return fs::exists(folder_ / "bus"); }, 10s)) {
            throw std::runtime_error("dbus-daemon did not listen");
        }
    }
    ~BareSessionBus() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }

  private:
    fs::path folder_;
    pid_t pid_ = 0;
};

// Each line the program writes when the desktop lacks a service; the rest of
// the program starts all the same.
struct MissingCase {
    const char* what;
    const char* line;  // the start of the one line
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.what;
}

class MissingService : public testing::TestWithParam<MissingCase> {};

// The check waits for the page's first frame, which it would otherwise slow
// down: its line comes after the frame.
TEST_P(MissingService, IsNamedInOneLineAfterTheFirstFrameAndTheWindowStillOpens) {
    const auto& c = GetParam();
    BareSessionBus bus;
    fs::path nowhere = temp_folder("pellimoor-no-sound");
    e2e::AppOptions options;
    options.webdriver = false;
    options.env["PM_BENCH_FIRST_PAINT"] = "1";  // the program logs the page's first paint
    if (std::string(c.what) == "SoundServer") {
        options.env["PULSE_SERVER"] = "unix:" + (nowhere / "native").string();
    } else {
        options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    }
    AppSession app(options);
    const fs::path log = app.home() / "program.log";
    EXPECT_TRUE(wait_until([&] { return read_all(log).find(c.line) != std::string::npos; }, 20s))
        << read_all(log);
    std::this_thread::sleep_for(1s);
    const std::string text = read_all(log);
    EXPECT_EQ(count_of(text, c.line), 1) << text;
    // The line stands alone: it starts a line of the log.
    auto at = text.find(c.line);
    EXPECT_TRUE(at != std::string::npos && (at == 0 || text[at - 1] == '\n')) << text;
    auto painted = text.find("first-paint ");
    EXPECT_TRUE(painted != std::string::npos && painted < at) << text;
    EXPECT_TRUE(app.window_visible());
    EXPECT_TRUE(app.running());
    fs::remove_all(nowhere);
}

INSTANTIATE_TEST_SUITE_P(Table, MissingService,
                         testing::Values(MissingCase{"SoundServer", "no sound server: "},
                                         MissingCase{"SecretService", "no Secret Service: "}),
                         [](const auto& info) { return std::string(info.param.what); });

// Without a display there is nothing to start: one line, and the program ends.
TEST(MissingDisplay, IsNamedInOneLineAndTheProgramEnds) {
    std::string command = "env -u WAYLAND_DISPLAY DISPLAY= '" + e2e::program_path().string() +
                          "' 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(text,
              "no display: PelliMoor needs a graphical session, and neither DISPLAY nor "
              "WAYLAND_DISPLAY is set\n");
}

// No browser to open a page in: the page gets the platform's text, and the
// address goes to standard error to be opened by hand.
TEST(NoBrowser, TheAddressToOpenByHandIsWritten) {
    // The system's data folders without any application in them.
    fs::path data = temp_folder("pellimoor-no-apps");
    for (const auto& entry : fs::directory_iterator("/usr/share")) {
        if (entry.path().filename() != "applications") {
            fs::create_directory_symlink(entry.path(), data / entry.path().filename());
        }
    }
    e2e::AppOptions options;
    options.env["XDG_DATA_DIRS"] = data.string();
    {
        AppSession app(options);
        const std::string address = "https://example.com/app/help";
        auto opened = app.call("opener|open_url", {{"url", address}});
        ASSERT_FALSE(opened.ok);
        EXPECT_EQ(opened.error, "Operation not supported");
        const fs::path log = app.home() / "program.log";
        const std::string line = "no web browser could open the address (" + opened.error +
                                 "); open it by hand: " + address + "\n";
        EXPECT_TRUE(wait_until([&] { return read_all(log).find(line) != std::string::npos; }, 10s))
            << read_all(log);
    }
    fs::remove_all(data);
}

// A normal start and a voice note: the program's own lines only. No update
// check runs in a build without a release feed, and FFmpeg's encoder
// statistics stay out of the log.
TEST(QuietLog, AStartAndAVoiceNoteSayNothingButThatUpdatesAreOff) {
    e2e::LocalService service;
    service.sign_in();
    e2e::BrowserHome home;  // a home of its own keeps the token just stored
    AppSession app(home.options());
    auto started = app.call("start_recording",
                            {{"job", {{"id", "5d0c6a2e-1f3b-4c7d-9e8f-0a1b2c3d4e5f"}, {"kind", "note"}, {"microphone", ""},
                                      {"locale", "en-US"}}},
                             {"consent", false}});
    ASSERT_TRUE(started.ok) << started.error;
    std::this_thread::sleep_for(2s);
    auto stopped = app.call("stop_recording", {{"seconds", 2}, {"marks", pm::Json::array()}});
    ASSERT_TRUE(stopped.ok) << stopped.error;
    std::this_thread::sleep_for(1s);

    const std::string log = read_all(app.home() / "program.log");
    EXPECT_EQ(count_of(log, "updates are off: no release feed configured\n"), 1) << log;
    for (const char* noise : {"update check failed", "[aac @", "Qavg", "no sound server",
                              "no Secret Service", "no login keyring", "no display"}) {
        EXPECT_EQ(log.find(noise), std::string::npos) << noise << " in:\n" << log;
    }
}

// Where nothing shows tray icons, a hidden window could only come back by
// starting the program again: closing minimises it instead.
TEST(CloseWithoutTrayHost, MinimisesTheWindowInsteadOfHidingIt) {
    BareSessionBus bus;
    e2e::AppOptions options;
    options.webdriver = false;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    AppSession app(options);
    const unsigned long window = app.main_window();
    ASSERT_NE(window, 0u);

    // The request to minimise goes to the root window, where a window manager
    // would act on it; the test listens there as one.
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    const Atom change_state = XInternAtom(x, "WM_CHANGE_STATE", False);
    app.request_close();

    bool minimise_asked = false;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!minimise_asked && std::chrono::steady_clock::now() < until) {
        while (!minimise_asked && XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            minimise_asked = event.type == ClientMessage &&
                             event.xclient.message_type == change_state &&
                             event.xclient.window == window &&
                             event.xclient.data.l[0] == IconicState;
        }
        std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(x);
    EXPECT_TRUE(minimise_asked);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(app.window_visible()) << "the window was hidden";
    EXPECT_TRUE(app.running());
}

}  // namespace
