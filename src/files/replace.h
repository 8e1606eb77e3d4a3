// Replacing a file's content in one step: a reader sees the old content or
// the new, never a mix, and a crash leaves one of the two behind.
#pragma once

#include <filesystem>
#include <string_view>

namespace files {

// Where the new content is written before it is renamed onto the target.
enum class Temporary {
    // target + ".partial": a stale one from an earlier try is overwritten.
    Partial,
    // A hidden name of its own beside the target ("." + name + random
    // letters), so no file of the user's is ever in the way.
    Unique,
};

// Replaces `target` with `bytes`: written to the temporary file in full,
// flushed to disk, renamed onto the target, and the rename itself flushed.
// A replaced file keeps its permission bits; a new one gets the umask's.
// On failure the temporary file is removed and std::system_error carries the
// failing call's errno.
void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  Temporary temporary);

}  // namespace files
