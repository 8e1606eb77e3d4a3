/*
 * Moves and closes an owned descriptor, with -1 meaning none, and writes whole buffers.
 */
#include "files/descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace files {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int Descriptor::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    // Cleared even after a failed close, so the destructor cannot close a reused number.
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::system_category());
        }
        // A write may be short: 4 of 10 bytes leaves 6 for the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace files
