// A Wayland compositor for a test: weston on an X server of its own (its X11
// backend gives it a real seat, so keys typed into the X server reach the
// Wayland window weston has focused), in a runtime folder of its own. The
// program then runs with GDK_BACKEND=wayland and no X display.
//
// weston's window holds the X keyboard focus from before the program starts
// to the end. When that window loses the X focus and gets it back, weston
// sometimes does not give the keyboard back to the window that had it (the
// window is told it lost the focus and no keys reach it afterwards), so
// nothing else may take the focus: no other test's windows, pointer or
// xdotool share this X server.
//
//   e2e::Weston weston(1280, 560);            // one output of that size
//   AppOptions options;
//   weston.apply(options);                    // the program finds only weston
//   weston.press_keys("ctrl+shift+m");        // as a user types into it
#pragma once

#include "e2e/app_session.h"
#include "support/private_display.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace e2e {

class Weston {
  public:
    Weston(int width, int height) : display_(width, height) {
        if (display_.name().empty()) throw std::runtime_error("no X server for weston (is Xvfb installed?)");
        std::string pattern = (std::filesystem::temp_directory_path() / "pm-weston.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        runtime_ = pattern;
        ::chmod(runtime_.c_str(), 0700);
        const std::string log = (runtime_ / "weston.log").string();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            setenv("DISPLAY", display_.name().c_str(), 1);
            const std::string w = "--width=" + std::to_string(width);
            const std::string h = "--height=" + std::to_string(height);
            execlp("weston", "weston", "--backend=x11-backend.so", "--socket=wayland-pm", w.c_str(),
                   h.c_str(), "--idle-time=0", "--no-config", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once the socket is there and the shell has drawn the output.
        const bool ready = wait_until(
            [&] { return std::filesystem::exists(socket()) && !x_window().empty(); }, 30s);
        if (!ready) {
            stop();
            throw std::runtime_error("weston did not start: " + read(log));
        }
        if (!xdotool("windowfocus --sync " + x_window())) {
            stop();
            throw std::runtime_error("weston's window could not take the X keyboard focus");
        }
    }
    ~Weston() { stop(); }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    std::filesystem::path socket() const { return runtime_ / "wayland-pm"; }

    // The program finds weston and no X display.
    void apply(AppOptions& options) const {
        options.env["GDK_BACKEND"] = "wayland";
        options.env["WAYLAND_DISPLAY"] = socket().string();
        options.unset_env.push_back("DISPLAY");
    }

    // Types `keys` (xdotool syntax) into weston's X window, which hands them
    // to the Wayland window it has focused.
    void press_keys(const std::string& keys) const {
        if (!xdotool("key --clearmodifiers " + keys)) throw std::runtime_error("xdotool could not type " + keys);
    }

  private:
    // Runs xdotool on weston's X server.
    bool xdotool(const std::string& arguments) const {
        const std::string command =
            "DISPLAY=" + display_.name() + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // weston's output window on its X server, or "".
    std::string x_window() const {
        const std::string command =
            "DISPLAY=" + display_.name() + " xdotool search --class weston 2>/dev/null | head -n 1";
        std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
        if (!out) return "";
        char line[64] = {};
        if (std::fgets(line, sizeof line, out.get()) == nullptr) return "";
        std::string id(line);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void stop() noexcept {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
        }
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
    }

    test_support::PrivateDisplay display_;
    std::filesystem::path runtime_;
    pid_t pid_ = 0;
};

}  // namespace e2e
