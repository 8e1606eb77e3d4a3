// The test sound server as a user's machine has it: a second microphone
// plugged in, and speech spoken into a microphone. Works on the server that
// PULSE_SERVER names, the one the program under test uses.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

// The standard output of a shell command; throws when it fails.
inline std::string sound_tool(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe.get())) out += chunk;
    if (pclose(pipe.release()) != 0) throw std::runtime_error("failed: " + command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A microphone plugged in for the life of the object: the source `name`
// (shown as `description`) hears what is played into the sink feed().
class ExtraMicrophone {
  public:
    ExtraMicrophone(std::string name, const std::string& description) : name_(std::move(name)) {
        modules_.push_back(sound_tool("pactl load-module module-null-sink sink_name=" + feed() +
                                      " sink_properties=device.description=" + name_ + "-feed"));
        modules_.push_back(sound_tool("pactl load-module module-remap-source source_name=" + name_ +
                                      " master=" + feed() + ".monitor channels=1" +
                                      " source_properties=device.description=" + description));
    }
    ~ExtraMicrophone() {
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
            std::system(("pactl unload-module " + *it).c_str());
        }
    }
    ExtraMicrophone(const ExtraMicrophone&) = delete;
    ExtraMicrophone& operator=(const ExtraMicrophone&) = delete;

    const std::string& source() const { return name_; }
    std::string feed() const { return name_ + "_in"; }

  private:
    std::string name_;
    std::vector<std::string> modules_;
};

// `text` spoken `repeats` times in a row by espeak-ng, as a WAV file in `dir`.
inline std::filesystem::path speech_wav(const std::filesystem::path& dir, const std::string& text,
                                        int repeats) {
    const auto once = dir / "speech-once.wav";
    const auto file = dir / "speech.wav";
    const std::string command = "espeak-ng -v en-us -w '" + once.string() + "' '" + text +
                                "' && sox '" + once.string() + "' '" + file.string() +
                                "' repeat " + std::to_string(repeats - 1);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    return file;
}

// Plays `wav` into `sink` (paplay) until destroyed.
class SpeechPlayer {
  public:
    SpeechPlayer(const std::string& sink, const std::filesystem::path& wav) {
        std::string device = "--device=" + sink, path = wav.string();
        std::vector<char*> argv = {const_cast<char*>("paplay"), device.data(), path.data(), nullptr};
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start paplay");
        }
    }
    ~SpeechPlayer() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    SpeechPlayer(const SpeechPlayer&) = delete;
    SpeechPlayer& operator=(const SpeechPlayer&) = delete;

  private:
    pid_t pid_ = -1;
};

}  // namespace e2e
