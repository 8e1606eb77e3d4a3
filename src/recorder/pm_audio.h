// The recorder's one exported entry.
#pragma once

#include <cstdint>

extern "C" {

// Runs recorder operation `op` with the text argument `text` (a recording
// folder, a review text or "/") and blocks until it ends. Returns a newly
// allocated text that the caller releases with free(): the result, or
// "ERROR:" followed by a message. Never call it on the GTK main thread.
char* pm_audio(int32_t op, const char* text);
}

// Operation codes of pm_audio.
enum class RecorderOp : std::int32_t {
    StartMicrophone = 0,
    StartCall = 1,
    Stop = 2,
    Levels = 3,
    Transcribe = 4,
    Summarize = 5,
    Pause = 6,
    Resume = 7,
    InputStatus = 8,
    ImportAudio = 9,
    TestMicrophone = 10,
    ExportReview = 11,
};
