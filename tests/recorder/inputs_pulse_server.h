// A PulseAudio server of the test's own, so what it lists and hears is not
// disturbed by other tests playing into the shared session's server. It is
// the real daemon, started with a given set of modules; the test process is
// pointed at it through PULSE_SERVER for as long as the object lives.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace inputs_pulse {

namespace fs = std::filesystem;

class PulseServer {
  public:
    // `modules`: the lines of the server's start-up script after its socket.
    explicit PulseServer(const std::string& modules) {
        std::string pattern = (fs::temp_directory_path() / "pm-pulse-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        fs::create_directories(folder_ / "runtime");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        address_ = "unix:" + (folder_ / "pulse.sock").string();
        std::ofstream(folder_ / "server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket="
            << (folder_ / "pulse.sock").string() << "\n"
            << modules;

        std::vector<std::string> environment = {
            "HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
            "XDG_CONFIG_HOME=" + (folder_ / "config").string(), "PATH=/usr/bin:/bin"};
        std::vector<std::string> arguments = {
            "pulseaudio",
            "-n",
            "-F",
            (folder_ / "server.pa").string(),
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--disallow-exit",
            "--use-pid-file=no",
            "--log-target=file:" + (folder_ / "pulse.log").string()};
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start pulseaudio");
        }
        if (const char* old = std::getenv("PULSE_SERVER")) previous_ = old;
        setenv("PULSE_SERVER", address_.c_str(), 1);
        // Ready once it answers; a slow machine gets a generous bound.
        for (int i = 0; i < 600 && !answers(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!answers()) throw std::runtime_error("pulseaudio did not come up");
    }

    ~PulseServer() {
        if (previous_) {
            setenv("PULSE_SERVER", previous_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Runs a sound tool (pactl, paplay) against this server.
    int tool(const std::string& command) const {
        return std::system(("PULSE_SERVER='" + address_ + "' " + command).c_str());
    }
    std::string tool_output(const std::string& command) const {
        std::string out;
        if (FILE* pipe = popen(("PULSE_SERVER='" + address_ + "' " + command).c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            pclose(pipe);
        }
        return out;
    }
    const fs::path& folder() const { return folder_; }
    const std::string& address() const { return address_; }

  private:
    bool answers() const { return tool("pactl info >/dev/null 2>&1") == 0; }

    fs::path folder_;
    std::string address_;
    pid_t pid_ = -1;
    std::optional<std::string> previous_;
};

// Plays a sound file into a sink of `server` until destroyed.
class Player {
  public:
    Player(const PulseServer& server, const std::string& sink, const fs::path& file) {
        std::string server_env = "PULSE_SERVER=" + server.address();
        std::vector<char*> envp = {server_env.data(), nullptr};
        std::string device = "--device=" + sink, path = file.string();
        std::vector<char*> argv = {const_cast<char*>("paplay"), device.data(), path.data(),
                                   nullptr};
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start paplay");
        }
    }
    ~Player() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

  private:
    pid_t pid_ = -1;
};

// A speaker sink and a microphone fed through its own sink, as in the
// session's server: play into "feed" and the default source hears it.
inline const std::string SPEAKERS_AND_MICROPHONE =
    "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n"
    "load-module module-null-sink sink_name=feed sink_properties=device.description=Feed\n"
    "load-module module-remap-source source_name=test_mic master=feed.monitor channels=1 "
    "source_properties=device.description=Test-Microphone\n"
    "set-default-sink speakers\n"
    "set-default-source test_mic\n";

}  // namespace inputs_pulse
