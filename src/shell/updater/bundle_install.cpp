#include "shell/updater/bundle_install.h"

#include "shell/updater/error.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

namespace updater {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Removes the temporary folder on every way out.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

std::string system_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The entry's path relative to the archive root, refused when it could leave
// the temporary folder. Returns the path with "./" parts dropped.
fs::path checked_path(const char* raw) {
    if (raw == nullptr || *raw == '\0')
        throw Error("the update bundle holds an entry without a name");
    std::string name(raw);
    if (name.front() == '/') throw Error("the update bundle holds an absolute path: " + name);
    fs::path clean;
    for (const auto& part : fs::path(name)) {
        if (part == "..") throw Error("the update bundle holds a path with \"..\": " + name);
        if (part.empty() || part == ".") continue;
        clean /= part;
    }
    return clean;
}

// Unpacks every entry below `target`; returns the one top-level folder.
fs::path unpack(std::string_view bundle, const fs::path& target, const BundleLimits& limits) {
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) throw Error("the archive library could not be initialised");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Our own checks come first; these flags are a second line of defence.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader.get(), bundle.data(), bundle.size()) != ARCHIVE_OK) {
        throw Error("the update bundle is not a gzip-compressed tar archive: " +
                    archive_text(reader.get()));
    }

    std::optional<fs::path> top;
    std::uint64_t unpacked = 0, entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) {
            throw Error("the update bundle is damaged: " + archive_text(reader.get()));
        }
        if (++entries > limits.max_entries) throw Error("the update bundle holds too many entries");

        fs::path path = checked_path(archive_entry_pathname(entry));
        std::string name = archive_entry_pathname(entry);
        if (path.empty()) continue;  // "./" itself
        auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
            type == AE_IFLNK) {
            throw Error("the update bundle holds a link: " + name);
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            throw Error("the update bundle holds something other than files and folders: " + name);
        }
        fs::path first = *path.begin();
        if (!top) top = first;
        if (*top != first) throw Error("the update bundle holds more than one top-level entry");
        if (path == first && type != AE_IFDIR) {
            throw Error("the update bundle's top-level entry is not a folder");
        }

        if (archive_entry_size(entry) < 0 || static_cast<std::uint64_t>(archive_entry_size(entry)) >
                                                 limits.max_unpacked_bytes - unpacked) {
            throw Error("the update bundle unpacks too large");
        }

        // Plain permissions only: no set-user or set-group id, no sticky bit,
        // no write for group or others (any local account could replace the
        // program), and owner always able to read and write (folders: enter).
        mode_t perm = archive_entry_perm(entry) & 0755;
        perm |= type == AE_IFDIR ? 0700 : 0600;
        archive_entry_set_perm(entry, perm);
        archive_entry_set_pathname(entry, (target / path).c_str());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            throw Error("unpacking " + name + " failed: " + archive_text(writer.get()));
        }
        if (type == AE_IFREG) {
            const void* block;
            size_t size;
            la_int64_t offset;
            for (;;) {
                int r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN) {
                    throw Error("the update bundle is damaged: " + archive_text(reader.get()));
                }
                unpacked += size;  // counted as written: headers can lie
                if (unpacked > limits.max_unpacked_bytes) {
                    throw Error("the update bundle unpacks too large");
                }
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                    throw Error("unpacking " + name + " failed: " + archive_text(writer.get()));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            throw Error("unpacking " + name + " failed: " + archive_text(writer.get()));
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw Error("unpacking the update bundle failed: " + archive_text(writer.get()));
    }
    if (!top) throw Error("the update bundle is empty");
    return target / *top;
}

// Swaps the two folders in one step where the file system allows it;
// otherwise moves the old one aside first and puts it back on failure.
void swap_into_place(const fs::path& fresh, const fs::path& install_folder) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, install_folder.c_str(), RENAME_EXCHANGE) ==
        0) {
        return;  // the old version now lies at `fresh`
    }
    int error = errno;
    if (error != EINVAL && error != ENOSYS) {
        throw Error("replacing " + install_folder.string() + " failed: " + system_text(error));
    }
    fs::path aside = fresh.parent_path() / "previous";
    if (::rename(install_folder.c_str(), aside.c_str()) != 0) {
        throw Error("replacing " + install_folder.string() + " failed: " + system_text(errno));
    }
    if (::rename(fresh.c_str(), install_folder.c_str()) != 0) {
        error = errno;
        ::rename(aside.c_str(), install_folder.c_str());
        throw Error("replacing " + install_folder.string() + " failed: " + system_text(error));
    }
}

bool carries_marker(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(folder / BUNDLE_MARKER, ec));
}

}  // namespace

void require_own_bundle(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw Error("the install folder " + folder.string() + " does not exist");
    }
    if (!carries_marker(folder)) {
        throw Error(folder.string() + " is not a PelliMoor bundle folder (it holds no " +
                    std::string(BUNDLE_MARKER) + "), so no update is installed there");
    }
}

void install_bundle(std::string_view bundle, const fs::path& install_folder,
                    const std::string& executable_name, const BundleLimits& limits) {
    require_own_bundle(install_folder);
    // Beside the install folder, so that the final rename stays on one file system.
    std::string pattern = (install_folder.parent_path() /
                           ("." + install_folder.filename().string() + ".update-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw Error("no temporary folder beside " + install_folder.string() + ": " +
                    system_text(errno));
    }
    TemporaryFolder temporary{pattern};

    fs::path fresh = unpack(bundle, temporary.path / "unpacked", limits);
    struct stat info {};
    fs::path executable = fresh / executable_name;
    if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0) {
        throw Error("the update bundle holds no program file \"" + executable_name + "\"");
    }
    // Without the marker, the installed folder could never be updated again.
    if (!carries_marker(fresh)) {
        throw Error("the update bundle holds no " + std::string(BUNDLE_MARKER) +
                    " beside its program file");
    }
    // Keep the install folder's own permissions (the archive's top folder may differ).
    if (::stat(install_folder.c_str(), &info) == 0) ::chmod(fresh.c_str(), info.st_mode & 07777);
    swap_into_place(fresh, install_folder);
}

}  // namespace updater
