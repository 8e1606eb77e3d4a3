// The checks and the copy of an import, after the open panel has closed.
#pragma once

#include <filesystem>
#include <string>

namespace recorder {

// The longest recording an import accepts, in seconds (four hours).
inline constexpr double LONGEST_IMPORT = 14400.0;

// Checks `chosen` (readable as audio, up to four hours, an accepted
// extension, in that order) and copies it into `folder` as "import." + its
// lower-case extension. Returns the duration text; throws Failure with the
// user's text. A refused file leaves the folder untouched.
std::string import_chosen_file(const std::filesystem::path& folder,
                               const std::filesystem::path& chosen);
// The shortest decimal that reads back as `seconds`; whole numbers end in
// ".0".
std::string duration_text(double seconds);

}  // namespace recorder
