#include "recorder/file_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "recorder/operations.h"

namespace recorder {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw Failure(path.string() + ": " + std::strerror(error));
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error a late write may surface here.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

void write_all(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The permission bits a new file gets from this process's umask.
mode_t new_file_mode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~std::stoul(line.substr(6), nullptr, 8);
    }
    return 0644;
}

}  // namespace

void copy_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail(from, errno);
    Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (target.get() < 0) fail(to, errno);
    try {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(source.get(), buffer, sizeof(buffer));
            if (got < 0) {
                if (errno == EINTR) continue;
                fail(from, errno);
            }
            if (got == 0) break;
            write_all(target.get(), buffer, static_cast<std::size_t>(got), to);
        }
        if (::fsync(target.get()) < 0 || target.close() < 0) fail(to, errno);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

void write_atomically(const std::filesystem::path& to, std::string_view bytes) {
    const auto folder = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    std::string temporary = (folder / ("." + to.filename().string() + ".XXXXXX")).string();
    Fd target(::mkostemp(temporary.data(), O_CLOEXEC));
    if (target.get() < 0) fail(to, errno);
    try {
        struct stat existing {};
        const mode_t mode = ::stat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                                ? existing.st_mode & 07777
                                : new_file_mode();
        if (::fchmod(target.get(), mode) < 0) fail(to, errno);
        write_all(target.get(), bytes.data(), bytes.size(), to);
        if (::fsync(target.get()) < 0 || target.close() < 0) fail(to, errno);
        if (::rename(temporary.c_str(), to.c_str()) < 0) fail(to, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable.
    Fd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace recorder
