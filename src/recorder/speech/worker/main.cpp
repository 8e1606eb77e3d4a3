// The speech worker: loads the recogniser's model once, then forks one
// decoder process per channel the program handed it. The model is never
// written after loading, so the decoders share its pages (copy-on-write)
// and each adds only the memory of its own search. The program starts it:
//   pellimoor-speech LOCALE FD...
// Each FD is one end of a stream socket: pieces of speech come in, the
// phrases of each go back (decoder_wire.h). A decoder ends when the program
// closes its end; the worker ends once every decoder has ended.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recorder/operations.h"
#include "recorder/speech/decoder_wire.h"
#include "recorder/speech/recognizer.h"

namespace {

using recorder::Failure;
using namespace recorder::speech;

// Only the channels stay open: a descriptor the program let slip through
// would otherwise live on in every decoder.
void close_other_descriptors(const std::vector<int>& keep) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return;
    std::vector<int> stray;
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != dirfd(dir) && std::find(keep.begin(), keep.end(), fd) == keep.end()) {
            stray.push_back(fd);
        }
    }
    closedir(dir);
    for (int fd : stray) close(fd);
}

void tell_all(const std::vector<int>& channels, const std::string& message) {
    for (int fd : channels) {
        try {
            send_failure(fd, message);
        } catch (const ChannelClosed&) {
        }
    }
}

// One decoder: every piece from the state the model was loaded in.
[[noreturn]] void serve(int fd, Recognizer& recognizer) {
    try {
        while (auto piece = receive_piece(fd)) {
            std::vector<Phrase> phrases;
            try {
                phrases = recognizer.recognize(std::move(*piece));
            } catch (const Failure& failure) {
                send_failure(fd, failure.what());
                continue;
            }
            send_phrases(fd, phrases);
        }
    } catch (const ChannelClosed&) {
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string locale = argv[1];
    std::vector<int> channels;
    for (int i = 2; i < argc; ++i) channels.push_back(std::atoi(argv[i]));
    close_other_descriptors(channels);
    // Recognition runs behind the program's own work (the window, the level
    // meters), which must stay responsive while every core is busy here.
    setpriority(PRIO_PROCESS, 0, 10);
    // The program ends abandoned work by signalling the whole group; the
    // decoders end, and this process stays to reap them.
    signal(SIGTERM, SIG_IGN);

    std::unique_ptr<Recognizer> recognizer;
    try {
        recognizer = std::make_unique<Recognizer>(locale);
    } catch (const Failure& failure) {
        tell_all(channels, failure.what());
        return 1;
    }

    const pid_t worker = getpid();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const pid_t decoder = fork();
        if (decoder == 0) {
            signal(SIGTERM, SIG_DFL);
            // A decoder never outlives the worker that reaps it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != worker) _exit(1);
            for (std::size_t j = i + 1; j < channels.size(); ++j) close(channels[j]);
            serve(channels[i], *recognizer);
        }
        if (decoder < 0) {
            tell_all({channels[i]}, std::string("A speech decoder could not be started: ") +
                                        std::strerror(errno) + ".");
        }
        close(channels[i]);
    }
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    return 0;
}
