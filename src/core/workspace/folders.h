// The local workspace folder: where recordings live, how a recording id
// becomes a folder, and the atomic file write every workspace record goes
// through.
//
// Every function reports a failure by throwing pm::Failure with the page's
// text: the file system's text ("<message> (os error N)") for a failed file
// operation, "Invalid recording" for a bad id.
#pragma once

#include "core/failure.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace workspace {

inline constexpr std::string_view INVALID_RECORDING = "Invalid recording";

// The workspace root, `Recordings` in the application's data folder. Created
// with its missing parents and set to mode 0700 on every call, so wider
// permissions set in between are taken back.
std::filesystem::path root();

// True for exactly 36 bytes, each a hexadecimal digit (either case) or "-".
bool valid_recording_id(std::string_view id);

// The folder of recording `id` (not created here). The id is checked before
// anything touches the disk.
std::filesystem::path folder(std::string_view id);

// Replaces directory/name atomically: writes directory/(name + ".partial")
// in full, flushes it to disk, then renames it onto the name. A reader sees
// the old content or the new, never a mix. A stale ".partial" file is
// overwritten.
void save(const std::filesystem::path& directory, const std::string& name, std::string_view bytes);

// The whole content of a file.
std::string read_file(const std::filesystem::path& path);

// Removes `path` and everything below it; a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

// The file system's text for a failed operation with `error` (an errno value
// or a std::error_code), as a pm::Failure.
pm::Failure fs_failure(int error);
pm::Failure fs_failure(const std::error_code& error);

}  // namespace workspace
