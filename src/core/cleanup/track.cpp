/*
 * Hands out a recorded track as fixed-size chunks of 16-bit samples. Opening a missing file gives
 * no track, while other failures throw with the system's error code. Each chunk is gathered as raw
 * bytes and then decoded, and a count of 0 tells the caller that the track has ended.
 */
#include "core/cleanup/cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace cleanup {

namespace {
[[noreturn]] void os_failure(const std::string& what) {
    throw std::system_error(errno, std::system_category(), what);
}
}  // namespace

std::optional<Track> Track::open(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        os_failure(path.string());
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) os_failure(path.string());
    return Track(fd);
}

Track::Track(Track&& other) noexcept : fd_(other.fd_) {
    // The moved-from track gives up the descriptor, so only one destructor closes it.
    other.fd_ = -1;
}

Track::~Track() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t Track::read_bytes(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::read(fd_, out + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            os_failure("read");
        }
        // End of file: the short total is returned, and the next call gives 0.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::size_t read(Track* track, std::span<std::int16_t, CHUNK_SAMPLES> buffer) {
    // Samples past the returned count stay silent, as does the whole buffer for a null track.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (track == nullptr) return 0;
    std::uint8_t bytes[CHUNK_SAMPLES * 2];
    std::size_t count = track->read_bytes(bytes, sizeof bytes) / 2;
    for (std::size_t i = 0; i < count; ++i) {
        // Low byte first: 0xFE, 0xFF becomes 0xFFFE, which is -2 as a signed sample.
        auto value = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        buffer[i] = static_cast<std::int16_t>(value);
    }
    return count;
}

}  // namespace cleanup
