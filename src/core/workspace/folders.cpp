/*
 * Locates the recordings root and the folders in it, and reads, replaces and removes what they
 * hold. `folder` checks the id before it calls `root`, which creates the directory and resets its
 * mode, so even asking for a path can change the disk. File errors reach the caller through
 * `fs_failure`, which leaves the wording to `msg`; `remove_quietly` alone drops them.
 */
#include "core/workspace/folders.h"

#include "core/desktop.h"
#include "core/workspace/msg.h"
#include "files/descriptor.h"
#include "files/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <system_error>

namespace workspace {

namespace fs = std::filesystem;

pm::Failure fs_failure(int error) {
    return pm::Failure(msg(std::system_error(error, std::system_category())));
}

pm::Failure fs_failure(const std::error_code& error) {
    return pm::Failure(msg(std::system_error(error)));
}

fs::path root() {
    fs::path dir = pm::desktop().data_dir() / "Recordings";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw fs_failure(ec);
    // A separate step because create_directories leaves the mode of an existing directory as it
    // is.
    if (::chmod(dir.c_str(), 0700) != 0) throw fs_failure(errno);
    return dir;
}

// Neither '/' nor '.' passes, so an accepted id stays a single path component directly under the
// root. The places of the dashes are not checked.
bool valid_recording_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (char c : id) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

fs::path folder(std::string_view id) {
    if (!valid_recording_id(id)) throw pm::Failure(std::string(INVALID_RECORDING));
    return root() / std::string(id);
}

void save(const fs::path& directory, const std::string& name, std::string_view bytes) {
    try {
        files::replace_file(directory / name, bytes, files::Temporary::Partial);
    } catch (const std::system_error& error) {
        throw fs_failure(error.code());
    }
}

std::string read_file(const fs::path& path) {
    files::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw fs_failure(errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal came before any byte was read, so nothing is lost by reading again.
            if (errno == EINTR) continue;
            throw fs_failure(errno);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace workspace
