// Keeping a recording that the page can no longer stop: the recording is
// stopped through the workspace's own stop (tracks finalised, listed as a
// stopped recording) on the blocking pool, then the shell goes on.
#pragma once

#include <functional>

namespace shell {

// Stops and keeps a running recording, if any, then runs `then` on the main
// thread. A failed stop still ends the recording for the workspace (its
// folder keeps the start warning); `then` runs either way.
void keep_recording_then(std::function<void()> then);

// The program's end when the page cannot see to the recording: keeps a
// running recording, then exits with `code`. Once called, later calls do
// nothing; the end is under way.
void end_keeping_recording(int code);

}  // namespace shell
