#include "shell/recording_keeper.h"

#include "core/failure.h"
#include "core/workspace/kept_recording.h"
#include "core/workspace/worker.h"
#include "shell/app.h"
#include "shell/session_end.h"
#include "shell/state.h"

namespace shell {

void keep_recording_then(std::function<void()> then) {
    // The recorder is never called on the main thread.
    workspace::spawn_blocking([then = std::move(then)]() mutable {
        bool kept = false;
        try {
            kept = workspace::keep_running_recording();
        } catch (const std::exception&) {
            // The slot is empty all the same; the folder keeps its start
            // warning and is listed as an interrupted recording.
            kept = true;
        }
        run_on_main([kept, then = std::move(then)] {
            if (kept) {
                // No recording runs any more, whatever the page last said.
                RECORDING.store(false);
                recording_changed();
            }
            then();
        });
    });
}

void end_keeping_recording(int code) {
    if (!begin_exit()) return;
    keep_recording_then([code] { exit_app(code); });
}

}  // namespace shell
