// The core's one way into the native recorder.
#pragma once

#include "core/failure.h"
#include "recorder/pm_audio.h"

#include <string>
#include <string_view>

namespace workspace {

inline constexpr std::string_view AUDIO_UNAVAILABLE = "Audio service unavailable";

// Runs recorder operation `op` with `argument` (a recording folder, "/" or a
// review text) and blocks, with no time-out, until it ends. Returns the
// recorder's result text; throws pm::Failure with the recorder's message
// when it answers "ERROR:...". An argument holding a NUL byte fails before
// the recorder is called. Never call it on the main thread.
std::string audio(RecorderOp op, std::string_view argument);

// What `audio` makes of the recorder's raw answer, which it takes over and
// releases with free(): null fails with AUDIO_UNAVAILABLE; the text is read
// as UTF-8 with invalid sequences replaced by U+FFFD; a text that begins
// with "ERROR:" fails with the rest of it, unchanged.
std::string recorder_result(char* raw);

}  // namespace workspace
