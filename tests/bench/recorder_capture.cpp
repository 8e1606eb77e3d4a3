// CPU the recorder spends per second of recorded call audio: capture of both
// sides, conversion to 16 kHz and writing, against the real sound server.
// Run inside scripts/with-services; PM_BENCH_SECONDS shortens the recording
// (default 60). Speech plays on both sides throughout.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "recorder/pm_audio.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string audio(RecorderOp op, const std::string& text) {
    std::unique_ptr<char, decltype(&std::free)> r(pm_audio(static_cast<int32_t>(op), text.c_str()),
                                                  &std::free);
    return r ? r.get() : "<null>";
}

// Starts a shell that plays `file` into `sink` over and over, in a process
// group of its own; its id.
pid_t play_loop(const std::string& sink, const std::string& file) {
    const std::string script = "while true; do paplay -d " + sink + " " + file + "; done";
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", nullptr, &attr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    return pid;
}

void CallCapture(benchmark::State& state) {
    const char* env = std::getenv("PM_BENCH_SECONDS");
    const double seconds = env ? std::atof(env) : 60;
    std::string pattern = (std::filesystem::temp_directory_path() / "pm-bench-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    std::ofstream(folder + "/job.json") << "{}";
    const std::string speech = folder + "/speech.wav";
    std::system(("espeak-ng -w " + speech +
                 " 'The quick brown fox jumps over the lazy dog while we talk about work.'")
                    .c_str());
    // Speech in a loop into both sides, from child processes (not counted).
    const pid_t players[] = {play_loop("pm_speakers", speech), play_loop("pm_mic_in", speech)};

    for (auto _ : state) {
        if (audio(RecorderOp::StartCall, folder) != "") {
            state.SkipWithError("start failed (run inside scripts/with-services)");
            break;
        }
        // Let both sides start delivering, then measure.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto call = folder + "/call.pcm";
        const auto size_before = std::filesystem::file_size(call);
        const double cpu_before = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu = cpu_seconds() - cpu_before;
        const double recorded =
            static_cast<double>(std::filesystem::file_size(call) - size_before) / 2 / 16000;
        audio(RecorderOp::Stop, "/");
        state.counters["audio_s"] = recorded;
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_pct_of_one_core"] = 100 * cpu / recorded;
    }
    for (pid_t p : players) {
        if (p > 0) {
            kill(-p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(CallCapture)->Iterations(1)->Unit(benchmark::kSecond);
