// An X server of the test's own. Keyboard focus, the pointer, key grabs and
// window titles are then not shared with tests that run at the same time.
// Xvfb picks a free display itself and reports it on a pipe; the server
// ends with this object, or with the test process if that dies first.
//
//   test_support::PrivateDisplay display(1280, 800);
//   display.name();                 // ":7", or "" when Xvfb could not start
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_support {

class PrivateDisplay {
  public:
    PrivateDisplay(int width, int height) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The server also ends when the test dies without cleaning up.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            // dup2 onto itself would keep the close-on-exec flag.
            if (report[1] == 3) fcntl(3, F_SETFD, 0);
            else dup2(report[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report[1]);
        std::string number;
        pollfd readable{report[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&readable, 1, 20000) > 0 && read(report[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(report[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or "" when the server did not start.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace test_support
