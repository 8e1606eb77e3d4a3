#include "files/replace.h"

#include "files/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace files {

namespace {

[[noreturn]] void fail(int error) {
    throw std::system_error(error, std::system_category());
}

// The permission bits a new file gets from this process's umask (read
// without umask(2), which would change it for every thread meanwhile).
mode_t new_file_mode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~std::stoul(line.substr(6), nullptr, 8);
    }
    return 0644;
}

}  // namespace

void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  Temporary temporary) {
    const auto folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string name;
    Descriptor fd;
    if (temporary == Temporary::Partial) {
        name = target.string() + ".partial";
        fd = Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    } else {
        name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        fd = Descriptor(::mkostemp(name.data(), O_CLOEXEC));
    }
    if (fd.get() < 0) fail(errno);
    try {
        struct stat existing {};
        const mode_t mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                                ? existing.st_mode & 07777
                                : new_file_mode();
        if (::fchmod(fd.get(), mode) != 0) fail(errno);
        write_all(fd.get(), bytes);
        // The data must be on disk before the name points at it, or a crash
        // right after the rename could leave an empty file behind.
        if (::fsync(fd.get()) != 0) fail(errno);
        if (int error = fd.close()) fail(error);
        if (::rename(name.c_str(), target.c_str()) != 0) fail(errno);
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace files
