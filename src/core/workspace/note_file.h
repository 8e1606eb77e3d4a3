// A voice note whose program ended hard while it recorded. The recorder
// writes `mic.m4a` as a fragmented MP4: a header without a length, then one
// movie fragment (a `moof` box with the samples' durations, then an `mdat`
// box with the audio) for about every second. A kill leaves the fragments
// written so far, and perhaps part of the next one.
#pragma once

#include <filesystem>
#include <optional>

namespace workspace {

// Cuts `file` back to the end of its last whole fragment, so that every
// reader finds a well-formed file, and returns how many seconds it then
// plays: the sum of its fragments' sample durations. A file that is whole
// already is left as it is. nullopt when the file is missing, unreadable or
// not a fragmented MP4 (nothing is changed then). Throws pm::Failure with
// the system's text when the file cannot be cut.
std::optional<double> mend_note(const std::filesystem::path& file);

}  // namespace workspace
