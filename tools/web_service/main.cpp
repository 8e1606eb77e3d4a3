// pellimoor-web-service: the local web service for scripts/run and tests.
//
//   pellimoor-web-service [--host 127.0.0.1] [--port 3000] [--state FILE]
//                         [--cert FILE --key FILE] [--port-file FILE]
//
// --port 0 lets the system choose; --port-file receives the port once the
// service listens. Without --cert/--key it serves plain HTTP. Runs until
// SIGINT or SIGTERM.
#include "server.h"

#include <csignal>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    web_double::Options options;
    options.port = 3000;
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "missing value for " << flag << "\n";
            return 2;
        }
        std::string value = argv[++i];
        if (flag == "--host") {
            options.host = value;
        } else if (flag == "--port") {
            options.port = std::stoi(value);
        } else if (flag == "--state") {
            options.state_file = value;
        } else if (flag == "--cert") {
            options.cert_file = value;
        } else if (flag == "--key") {
            options.key_file = value;
        } else if (flag == "--port-file") {
            port_file = value;
        } else {
            std::cerr << "unknown flag " << flag << "\n";
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

    try {
        web_double::Server server(options);
        if (!port_file.empty()) {
            std::ofstream(port_file + ".tmp") << server.port() << "\n";
            std::rename((port_file + ".tmp").c_str(), port_file.c_str());
        }
        std::cout << "PelliMoor local web service on " << server.base_url() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << "pellimoor-web-service: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
