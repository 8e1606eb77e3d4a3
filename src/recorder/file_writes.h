// File writes that leave no partial result behind.
#pragma once

#include <filesystem>
#include <string_view>

namespace recorder {

// Copies `from` to `to` byte for byte; refuses an existing `to`. On failure
// nothing is left at `to` and Failure carries the system's text.
void copy_new_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Replaces `to` with `bytes` as a whole: written to a temporary file beside
// it, flushed, then renamed over it. A replaced file keeps its permissions.
void write_atomically(const std::filesystem::path& to, std::string_view bytes);

}  // namespace recorder
