// A block of captured audio as the capture streams hand it to the timeline:
// interleaved PCM in some format, stamped with the capture clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recorder {

enum class SampleType { Int16, Int32, Float32 };

struct AudioFormat {
    double sample_rate = 0;
    int channels = 0;
    SampleType type = SampleType::Float32;

    bool operator==(const AudioFormat&) const = default;
    std::size_t bytes_per_frame() const {
        const std::size_t sample = type == SampleType::Int16 ? 2 : 4;
        return channels > 0 ? sample * static_cast<std::size_t>(channels) : 0;
    }
};

struct SampleBuffer {
    bool valid = true;
    AudioFormat format;
    std::int64_t frames = 0;     // sample frames held
    double presentation = 0;     // capture-clock time of the first frame, seconds
    double duration = 0;         // seconds
    const void* data = nullptr;  // interleaved samples, native endianness
    std::size_t bytes = 0;       // size of `data`
};

}  // namespace recorder
