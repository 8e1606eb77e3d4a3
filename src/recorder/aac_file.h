// An MPEG-4 audio file (.m4a) holding AAC encoded from mono float samples,
// written in fragments of half a second, each on disk as soon as it is
// complete: if the program dies mid-recording, the file still plays up to
// its last whole fragment.
#pragma once

#include <memory>
#include <string>

namespace recorder {

class AacFile {
  public:
    // Creates `path` (mode 0600) for AAC at `rate` Hz, mono, `bit_rate`
    // bit/s. Throws Failure with the library's or the system's text.
    AacFile(const std::string& path, int rate, int bit_rate);
    ~AacFile();
    AacFile(const AacFile&) = delete;
    AacFile& operator=(const AacFile&) = delete;

    // Encodes `count` samples in [-1, 1]. Throws Failure.
    void write(const float* samples, std::size_t count);
    // Encodes what is left and completes the file. Throws Failure.
    void finish();

  private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

}  // namespace recorder
