// How long an audio file plays, read with FFmpeg.
#pragma once

#include <filesystem>

namespace recorder {

// The duration in seconds of the file's first audio stream: its length in
// frames over its sample rate where the container records them. Throws
// Failure with FFmpeg's text when the file cannot be read as audio.
double audio_file_duration(const std::filesystem::path& file);

}  // namespace recorder
