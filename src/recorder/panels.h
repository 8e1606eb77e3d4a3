// The open and save panels. GTK is only touched on its main thread: these
// hop there, show the panel without a nested loop and wait on the calling
// thread for the answer, so the main thread keeps running throughout. They
// must not be called on the main thread (the wait would never end).
#pragma once

#include <filesystem>
#include <optional>

namespace recorder {

// The open panel of an import: one WAV, MPEG-4 audio, MP3 or AIFF file,
// confirmed with "Transcribe". None when the user cancels.
std::optional<std::filesystem::path> choose_audio();
// The save panel of a review export: plain text, "PelliMoor review.txt" in
// the name field. None when the user cancels.
std::optional<std::filesystem::path> choose_review_destination();

}  // namespace recorder
