// The desktop program as the end-to-end update test runs it: the real start-up
// with the update feed, key, trust store and intervals taken from the test's
// environment, and the running version fixed when this file is compiled
// (PM_TEST_PROGRAM_VERSION), so that an old and a new build can be told apart.
// Each start appends "PID VERSION" to $PM_TEST_UPDATE_STARTS.
#include "shell/run.h"
#include "shell/updater/settings.h"
#include "shell/updater/start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("PelliMoor %s\n", PM_TEST_PROGRAM_VERSION);
        return 0;
    }
    updater::Settings settings = updater::shipped_settings();
    settings.endpoint = env("PM_TEST_UPDATE_ENDPOINT");
    settings.public_key = env("PM_TEST_UPDATE_PUBKEY");
    settings.ca_file = env("PM_TEST_UPDATE_CA_FILE");
    settings.running_version = PM_TEST_PROGRAM_VERSION;
    settings.check_interval = std::chrono::seconds(std::atoi(env("PM_TEST_UPDATE_CHECK").c_str()));
    settings.restart_poll_interval =
        std::chrono::seconds(std::atoi(env("PM_TEST_UPDATE_POLL").c_str()));
    updater::use_settings(settings);

    if (FILE* starts = std::fopen(env("PM_TEST_UPDATE_STARTS").c_str(), "a")) {
        std::fprintf(starts, "%d %s\n", static_cast<int>(getpid()), PM_TEST_PROGRAM_VERSION);
        std::fclose(starts);
    }
    return shell::run(argc, argv);
}
