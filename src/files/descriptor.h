// A file or socket descriptor closed on every path out of its scope.
#pragma once

#include <string_view>

namespace files {

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    // Closes now and reports the close's own error, which a late write may
    // surface here: 0 when it succeeded or nothing was open, else errno.
    int close();

  private:
    int fd_;
};

// Writes all of `bytes` to `fd`, going on after interruptions. Throws
// std::system_error with the failing write's errno.
void write_all(int fd, std::string_view bytes);

}  // namespace files
