// Transcribes several audio files at once: each file is read and cut at
// its pauses into pieces on a thread of its own, and the pieces of all
// files are recognised side by side by a few decoder processes, each with
// its own state. The result is exactly what the same pieces give recognised one
// after another, in whatever order the decoders finish.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recorder/speech/transcript.h"

namespace recorder::speech {

struct SpeakerFile {
    std::filesystem::path file;
    std::string speaker;  // "Me" or "Call"
};

// The cores this process may run on (its CPU affinity), at least one.
unsigned cores_available();

// How many decoders to run: one per available core, as many as the memory
// limit allows (they share one model; each adds its own search).
unsigned default_decoders();

// The segments of every file, in file order and within a file in time
// order, each text led by its file's speaker. Throws recorder::Failure: the
// error of the earliest file that failed, else the recogniser's.
std::vector<Segment> transcribe_side_by_side(const std::vector<SpeakerFile>& files,
                                             const std::string& locale, unsigned decoders);

}  // namespace recorder::speech
