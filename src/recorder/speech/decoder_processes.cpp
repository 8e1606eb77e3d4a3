#include "recorder/speech/decoder_processes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "recorder/operations.h"

extern char** environ;

namespace recorder::speech {

namespace {

constexpr const char* WORKER_FILE = "pellimoor-speech";
constexpr const char* STOPPED =
    "Speech recognition stopped before it finished. Audio kept on this computer.";

// posix_spawn's settings and file actions, freed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::filesystem::path worker_program() {
    if (const char* named = std::getenv("PELLIMOOR_SPEECH_WORKER"); named && *named) {
        return named;
    }
    // The recorder module's own file (the program loads it by its full
    // path), or the program's when the recorder is linked into it.
    Dl_info info{};
    std::filesystem::path self;
    if (dladdr(reinterpret_cast<void*>(&worker_program), &info) != 0 &&
        info.dli_fname != nullptr) {
        self = info.dli_fname;
    }
    if (!self.is_absolute()) {
        std::error_code error;
        self = std::filesystem::read_symlink("/proc/self/exe", error);
    }
    return self.parent_path() / WORKER_FILE;
}

DecoderProcesses::DecoderProcesses(const std::string& locale, unsigned count) {
    std::vector<files::Descriptor> theirs;
    for (unsigned i = 0; i < count; ++i) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            throw Failure(std::string("Speech recognition could not start: ") +
                          std::strerror(errno) + ".");
        }
        channels_.emplace_back(pair[0]);
        theirs.emplace_back(pair[1]);
    }
    const std::string program = worker_program().string();
    std::vector<std::string> arguments = {program, locale};
    SpawnSetup setup;
    for (const auto& end : theirs) {
        // Onto itself: the worker's copy loses close-on-exec.
        posix_spawn_file_actions_adddup2(&setup.actions, end.get(), end.get());
        arguments.push_back(std::to_string(end.get()));
    }
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    // A group of its own, so that stop() reaches the decoders it forks.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int error =
        posix_spawn(&worker_, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    environ);
    if (error != 0) {
        worker_ = -1;
        throw Failure("Speech recognition could not start: " + program + ": " +
                      std::strerror(error) + ".");
    }
}

DecoderProcesses::~DecoderProcesses() {
    // A decoder ends when its channel closes; the worker, once they all did.
    for (auto& channel : channels_) channel.close();
    if (worker_ <= 0) return;
    int status = 0;
    while (waitpid(worker_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::vector<Phrase> DecoderProcesses::recognize(unsigned decoder, const Utterance& piece) {
    const int fd = channels_.at(decoder).get();
    try {
        try {
            send_piece(fd, piece);
        } catch (const ChannelClosed&) {
            // Gone before it took the piece: it may have left its reason
            // (a model that did not load) in the channel.
        }
        return receive_answer(fd);
    } catch (const ChannelClosed&) {
        throw Failure(STOPPED);
    }
}

void DecoderProcesses::stop() {
    if (stopped_.exchange(true) || worker_ <= 0) return;
    // The worker ignores this and reaps its decoders, which it ends.
    kill(-worker_, SIGTERM);
}

}  // namespace recorder::speech
