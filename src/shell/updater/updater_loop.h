// The updater thread's course, apart from the desktop: attempts every check
// interval until one installs an update, then restart tests every poll
// interval until the moment is harmless, then the restart.
#pragma once

#include "shell/updater/component.h"

#include <chrono>
#include <functional>
#include <string>

namespace updater {

enum class WindowState { visible, hidden, missing, unknown };

struct LoopHooks {
    std::function<AttemptResult()> attempt;
    std::function<void(const std::string& line)> log;  // one line, newline included
    std::function<void(std::chrono::seconds)> sleep;
    std::function<bool()> recording;
    std::function<bool()> workspace_busy;
    std::function<WindowState()> main_window;  // asked on the main thread
    std::function<void()> restart;
};

// Runs until `restart` has been called; never makes a feed request after an
// attempt that installed an update.
void run_updater_loop(const LoopHooks& hooks, std::chrono::seconds check_interval,
                      std::chrono::seconds restart_poll_interval);

// True when no recording runs, the workspace is idle and the main window is
// not visible (a failed question counts as hidden). Stops at the first
// condition that holds the restart back.
bool restart_moment(const LoopHooks& hooks);

}  // namespace updater
