// Ending a recording that no page will stop: the page's process ended (a
// reloaded page cannot take a running capture back), or the program has to
// end while the page cannot answer.
#pragma once

namespace workspace {

// Stops the running recording exactly as `stop_recording` does (tracks
// finalised, recorder warnings and `syncQueued` stored, the slot emptied),
// with the recorded time the workspace measured (paused time left out) and
// no marks, which lived in the page. Returns false when nothing records.
// Blocks on the recorder: never call it on the main thread. Throws
// pm::Failure as `stop_recording` does.
bool keep_running_recording();

}  // namespace workspace
