// The heart of processing a stopped recording: from raw tracks to the
// record that is uploaded.
#pragma once

#include "core/failure.h"
#include "core/json.h"

#include <filesystem>
#include <string_view>

namespace workspace {

inline constexpr std::string_view NO_MIC_SPEECH = " No microphone speech detected.";
inline constexpr std::string_view NO_REMOTE_SPEECH = " No remote speech detected.";
inline constexpr std::string_view AUDIO_KEPT = " Audio kept on this computer.";

// Converts (and, where asked for, cleans) the audio, has the recorder
// transcribe it, checks that both sides of a call speak, keeps the
// transcript, deletes the working audio and asks for the summary. `job` is
// the recording's record as read from job.json; every change is stored in
// job.json along the way, and on success `job` has become the upload record
// (with `transcript` and `summary`, without the private keys). Throws
// pm::Failure with the page's text; a failed run leaves the recording
// recoverable by the next one.
void prepare_transcript(const std::filesystem::path& folder, pm::Json& job, bool accept_partial);

}  // namespace workspace
