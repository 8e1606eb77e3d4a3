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

    // Frames [first, first + count) of this buffer (clamped to what it
    // holds), stamped with their own time; shares this buffer's data.
    SampleBuffer slice(std::int64_t first, std::int64_t count) const {
        SampleBuffer part = *this;
        first = first < 0 ? 0 : first > frames ? frames : first;
        count = count < 0 ? 0 : count > frames - first ? frames - first : count;
        const std::size_t frame_bytes = format.bytes_per_frame();
        part.frames = count;
        part.data = data ? static_cast<const std::uint8_t*>(data) +
                               static_cast<std::size_t>(first) * frame_bytes
                         : nullptr;
        const std::size_t skipped = static_cast<std::size_t>(first) * frame_bytes;
        const std::size_t left = bytes > skipped ? bytes - skipped : 0;
        const std::size_t wanted = static_cast<std::size_t>(count) * frame_bytes;
        part.bytes = wanted < left ? wanted : left;
        if (format.sample_rate > 0) {
            part.presentation = presentation + static_cast<double>(first) / format.sample_rate;
            part.duration = static_cast<double>(count) / format.sample_rate;
        }
        return part;
    }
};

}  // namespace recorder
