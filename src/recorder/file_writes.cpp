/*
 * Writes files so that an error leaves no half-written result and reaches the caller as a Failure
 * naming the path. copy_new_file streams between two descriptors and removes its own target on
 * error, while write_atomically hands the whole text to files::replace_file. Both build their
 * message through fail().
 */
#include "recorder/file_writes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "files/descriptor.h"
#include "files/replace.h"
#include "recorder/operations.h"

namespace recorder {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw Failure(path.string() + ": " + std::strerror(error));
}

}  // namespace

void copy_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    files::Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail(from, errno);
    files::Descriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (target.get() < 0) fail(to, errno);
    // Cleanup starts only here: when O_EXCL refuses an existing file, the throw above comes first,
    // so that file is not unlinked.
    try {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(source.get(), buffer, sizeof(buffer));
            if (got < 0) {
                if (errno == EINTR) continue;
                fail(from, errno);
            }
            if (got == 0) break;
            try {
                files::write_all(target.get(), {buffer, static_cast<std::size_t>(got)});
            } catch (const std::system_error& error) {
                fail(to, error.code().value());
            }
        }
        if (::fsync(target.get()) < 0) fail(to, errno);
        // A delayed write error can surface as late as the close.
        if (int error = target.close()) fail(to, error);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

void write_atomically(const std::filesystem::path& to, std::string_view bytes) {
    try {
        files::replace_file(to, bytes, files::Temporary::Unique);
    } catch (const std::system_error& error) {
        fail(to, error.code().value());
    }
}

}  // namespace recorder
