// Synthetic audio for the recorder's tests: buffers in any format stamped
// with chosen capture-clock times, clocks the test moves by hand, and a
// private folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recorder/clocks.h"
#include "recorder/sample_buffer.h"

namespace recorder_testing {

// Holds its samples; buffer() points into them.
struct OwnedBuffer {
    std::vector<std::uint8_t> bytes;
    recorder::SampleBuffer sample;

    const recorder::SampleBuffer& buffer() {
        sample.data = bytes.data();
        sample.bytes = bytes.size();
        return sample;
    }
};

// `frames` frames of 16 kHz mono s16 all equal to `value`, stamped `pts`.
inline OwnedBuffer s16_mono(std::int64_t frames, std::int16_t value, double pts) {
    OwnedBuffer b;
    b.bytes.resize(static_cast<std::size_t>(frames) * 2);
    auto* samples = reinterpret_cast<std::int16_t*>(b.bytes.data());
    for (std::int64_t i = 0; i < frames; ++i) samples[i] = value;
    b.sample.format = {16000, 1, recorder::SampleType::Int16};
    b.sample.frames = frames;
    b.sample.presentation = pts;
    b.sample.duration = static_cast<double>(frames) / 16000;
    return b;
}

// `frames` frames of float stereo at `rate`: a 440 Hz tone at half scale.
inline OwnedBuffer float_stereo(double rate, std::int64_t frames, double pts) {
    OwnedBuffer b;
    b.bytes.resize(static_cast<std::size_t>(frames) * 2 * sizeof(float));
    auto* samples = reinterpret_cast<float*>(b.bytes.data());
    for (std::int64_t i = 0; i < frames; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * i / rate));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    b.sample.format = {rate, 2, recorder::SampleType::Float32};
    b.sample.frames = frames;
    b.sample.presentation = pts;
    b.sample.duration = static_cast<double>(frames) / rate;
    return b;
}

struct ManualClocks {
    double capture = 1000;
    double uptime = 50;

    recorder::Clocks clocks() {
        return {[this] { return capture; }, [this] { return uptime; }};
    }
};

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pm-rec-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The samples of a raw track file.
inline std::vector<std::int16_t> read_pcm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace recorder_testing
