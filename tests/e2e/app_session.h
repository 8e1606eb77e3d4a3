// End-to-end harness: the real program, started by WebKitWebDriver under the
// test services (Xvfb, D-Bus session, keyring, sound server), with a fresh
// data folder, and driven through its page in the real window.
//
//   e2e::AppSession app;                      // starts the program
//   auto url = app.call("web_url");          // a command, as the page calls it
//   EXPECT_EQ(url.value, "http://localhost:3000");
//   app.screenshot("main-window");           // tests/output/e2e/main-window.png
//
// Only one program may run per D-Bus session (it is a single-instance
// application), so every e2e test holds the same CTest resource lock.
#pragma once

#include "core/json.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The answer of one command call from the page.
struct CallResult {
    bool ok = false;
    pm::Json value;     // ok: the command's JSON result
    std::string error;  // failed: the message text the page received
};

struct AppOptions {
    // Extra environment for the program (added to the test's own).
    std::map<std::string, std::string> env;
    // Variables of the test's own environment the program does not get
    // (DISPLAY, for a program that is to find only a Wayland display).
    std::vector<std::string> unset_env;
    // Extra command-line arguments.
    std::vector<std::string> args;
    // A data folder to reuse (for a restart); empty: a fresh temporary one.
    std::filesystem::path home;
    // The program file to start; empty: program_path().
    std::filesystem::path program;
    // Start the program through a small launcher that writes down its exit
    // status (the driver, its parent, keeps it otherwise); see exit_status().
    bool keep_exit_status = false;
    // Run the program as the leader of a process group of its own, as a
    // shell runs a command in a terminal: WebKit's processes join that group
    // (needs keep_exit_status).
    bool own_process_group = false;
    // Start the program as a user does, without WebDriver: it then draws as
    // users get it (no automation), and only the window functions below
    // (and pid(), running(), ...) work; eval() and screenshot() throw.
    bool webdriver = true;
};

class AppSession {
  public:
    explicit AppSession(AppOptions options = {});
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // Calls `command` with the JSON object `args` from the page and waits for
    // the answer.
    CallResult call(const std::string& command, const pm::Json& args = pm::Json::object());

    // Calls `command` from the page without waiting for the answer (for
    // calls that end the program, such as `quit`).
    void send(const std::string& command, const pm::Json& args = pm::Json::object());

    // Runs `script` in the page (a function body; `return` gives the result).
    pm::Json eval(const std::string& script, const pm::Json& args = pm::Json::array());
    // Runs `script` in the page; it settles by calling `done(value)`.
    pm::Json eval_async(const std::string& script, const pm::Json& args = pm::Json::array());

    // Starts recording every payload of `event` in the page.
    void listen(const std::string& event);
    // The payloads of `event` received so far.
    std::vector<pm::Json> events(const std::string& event);

    // Saves a PNG of the page into tests/output/e2e/NAME.png; returns the path.
    std::filesystem::path screenshot(const std::string& name);

    // The program's process id (0 once it has ended).
    pid_t pid() const { return program_; }
    bool running() const;
    // Sends `signal` to the program, or to its whole process group (as a
    // terminal's Ctrl+C does; needs AppOptions::own_process_group).
    void signal(int signal) const;
    void signal_group(int signal) const;
    // The page's web process, a child of the program (0 when there is none).
    pid_t web_process() const;
    // Waits until the program has ended; false on time-out.
    bool wait_for_exit(std::chrono::milliseconds timeout = 30s);
    // The ended program's exit status (128 + signal when a signal ended it);
    // -1 when it is unknown. Needs AppOptions::keep_exit_status.
    int exit_status(std::chrono::milliseconds timeout = 10s) const;

    // Gives the main window the keyboard focus and types `keys` (xdotool
    // syntax, e.g. "ctrl+q") into it, as a user would.
    void press_keys(const std::string& keys) const;
    // Moves the pointer to (`x`, `y`) of the main window and clicks there.
    void click_at(int x, int y) const;

    // The X window of the main window, and whether it is mapped (shown).
    unsigned long main_window() const;
    bool window_visible() const;
    // The main window's size in pixels, its title bar included.
    std::pair<int, int> window_size() const;
    // What the X server shows of the main window now, title bar included,
    // as rows of 8-bit RGB pixels.
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> rgb;
    };
    Picture window_picture() const;
    // What the window manager does when the user drags the window's edge:
    // resizes the main window to `width` × `height` pixels (title bar included).
    void resize_window(int width, int height) const;
    // Resizes the main window so that the page is `width` × `height` CSS
    // pixels, and waits until it is.
    void resize_page(int width, int height);
    // What the window manager does when the user clicks the close button:
    // sends WM_DELETE_WINDOW to the main window.
    void request_close() const;

    // Starts the program binary again with the same environment and waits for
    // that second launch to end; returns its exit status.
    int launch_again(const std::vector<std::string>& args = {});

    // The program's environment folders.
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path data_dir() const;

  private:
    // Starts the driver and the program and waits for the page to settle.
    void start();
    // Ends the driver session, the program and the driver; removes an own home.
    void stop() noexcept;
    pm::Json request(const std::string& method, const std::string& path,
                     const pm::Json& body = nullptr, long timeout_seconds = 900);
    std::map<std::string, std::string> program_env() const;

    AppOptions options_;
    std::filesystem::path home_;
    bool own_home_ = false;
    int port_ = 0;
    pid_t driver_ = 0;
    pid_t program_ = 0;
    std::string session_;
};

// Polls `condition` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s);

// The program under test.
std::filesystem::path program_path();

}  // namespace e2e
