/*
 * Drives attempts, pauses and the final restart purely through the hooks. A failed attempt is
 * logged and retried after the same pause as one that found nothing; after an install, only
 * restart_moment is polled.
 */
#include "shell/updater/updater_loop.h"

namespace updater {

bool restart_moment(const LoopHooks& hooks) {
    if (hooks.recording()) return false;
    if (hooks.workspace_busy()) return false;
    return hooks.main_window() != WindowState::visible;
}

void run_updater_loop(const LoopHooks& hooks, std::chrono::seconds check_interval,
                      std::chrono::seconds restart_poll_interval) {
    for (;;) {
        AttemptResult result = hooks.attempt();
        if (result.ok && result.installed) break;
        if (!result.ok) hooks.log("update check failed: " + result.error + "\n");
        hooks.sleep(check_interval);
    }
    while (!restart_moment(hooks)) hooks.sleep(restart_poll_interval);
    hooks.restart();
}

}  // namespace updater
