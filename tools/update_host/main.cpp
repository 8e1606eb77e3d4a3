// Command-line update host for end-to-end tests:
//   update_host ROOT CERT KEY PORT_FILE [LOG_FILE]
// serves ROOT over HTTPS on 127.0.0.1 (a free port, written to PORT_FILE
// once listening) until SIGTERM or SIGINT; appends one line per request to
// LOG_FILE: "STATUS PATH\tAccept: ...\tUser-Agent: ...".
#include "update_host.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: update_host ROOT CERT KEY PORT_FILE [LOG_FILE]\n";
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server thread inherits the mask

    update_host::UpdateHost host(argv[1], argv[2], argv[3]);
    std::mutex log_mutex;
    std::ofstream log;
    if (argc > 5) log.open(argv[5], std::ios::app);
    host.on_request([&](const update_host::RecordedRequest& r) {
        if (!log.is_open()) return;
        std::lock_guard lock(log_mutex);
        log << r.status << ' ' << r.path << "\tAccept: " << r.accept
            << "\tUser-Agent: " << r.user_agent << std::endl;
    });
    {
        std::string temporary = std::string(argv[4]) + ".tmp";
        std::ofstream(temporary) << host.port() << "\n";
        std::rename(temporary.c_str(), argv[4]);
    }
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
