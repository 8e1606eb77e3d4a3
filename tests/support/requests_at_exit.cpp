// Ends its process while workspace reads are still running on detached
// threads, as the program does when the user quits during reads. Built on
// its own so that nothing but the web-service client sets up the TLS
// library.
//   requests_at_exit BASE_URL CA_FILE BEARER MILLISECONDS
#include "core/workspace/web_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: requests_at_exit BASE_URL CA_FILE BEARER MILLISECONDS\n", stderr);
        return 2;
    }
    std::ifstream ca_file(argv[2]);
    std::stringstream ca;
    ca << ca_file.rdbuf();
    workspace::testing::use_service(argv[1], ca.str());
    const std::string bearer = argv[3];
    for (int i = 0; i < 8; ++i) {
        std::thread([bearer] {
            for (;;) {
                try {
                    workspace::workspace(bearer);
                } catch (const std::exception&) {
                }
            }
        }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    return 0;
}
