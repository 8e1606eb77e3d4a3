// Decodes any audio file FFmpeg reads into 16 kHz mono 16-bit samples,
// delivered in pieces so a long file never sits in memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace recorder::speech {

inline constexpr int RATE = 16000;

// Calls `sink` with consecutive runs of samples until the file ends. Throws
// recorder::Failure with FFmpeg's text when the file cannot be opened or
// decoded.
void decode_mono16k(const std::filesystem::path& file,
                    const std::function<void(std::span<const std::int16_t>)>& sink);

}  // namespace recorder::speech
