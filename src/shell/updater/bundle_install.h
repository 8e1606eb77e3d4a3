// Putting a downloaded bundle in place of the program's install folder: the
// gzip-compressed tar archive is unpacked into a temporary folder beside the
// install folder and then swapped in by renaming, so a refused or broken
// archive leaves the installed program untouched and the running process goes
// on with the files it has open. Only a folder that carries the bundle marker
// is ever replaced: run from anywhere else (a folder of other programs, the
// build folder), the program is not updated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

// The file beside the program file that makes a folder this program's own
// bundle. Release bundles carry it; scripts/make-release adds it.
inline constexpr std::string_view BUNDLE_MARKER = ".pellimoor-bundle";

// Throws updater::Error unless `folder` carries the bundle marker.
void require_own_bundle(const std::filesystem::path& folder);

struct BundleLimits {
    std::uint64_t max_unpacked_bytes = std::uint64_t{2} << 30;  // 2 GiB
    std::uint64_t max_entries = 100000;
};

// `bundle`: a .tar.gz whose entries all lie in one top-level folder (the
// install folder's content), regular files and folders only. The folder must
// hold an executable file named `executable_name` and the bundle marker, and
// so must `install_folder`. Throws updater::Error; on failure
// `install_folder` is as it was.
void install_bundle(std::string_view bundle, const std::filesystem::path& install_folder,
                    const std::string& executable_name, const BundleLimits& limits = {});

}  // namespace updater
