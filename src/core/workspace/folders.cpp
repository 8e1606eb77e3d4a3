#include "core/workspace/folders.h"

#include "core/desktop.h"
#include "core/workspace/msg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <system_error>

namespace workspace {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the close's own error (0 when it succeeded).
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fs_failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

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
    if (::chmod(dir.c_str(), 0700) != 0) throw fs_failure(errno);
    return dir;
}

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
    fs::path target = directory / name;
    fs::path temporary = directory / (name + ".partial");
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) throw fs_failure(errno);
    write_all(fd.get(), bytes);
    // The data must be on disk before the name points at it, or a crash
    // right after the rename could leave an empty record behind.
    if (::fsync(fd.get()) != 0) throw fs_failure(errno);
    if (int error = fd.close()) throw fs_failure(error);
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw fs_failure(errno);
}

std::string read_file(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw fs_failure(errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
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
