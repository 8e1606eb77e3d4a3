// Synthetic audio and PCM/WAV file helpers for the processing tests.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fixtures {

using Samples = std::vector<std::int16_t>;

// Speech-like sound: low-passed noise shaped into syllables of varying
// loudness with short gaps, so its envelope varies the way a voice does.
inline Samples syllables(double seconds, unsigned seed, double peak = 6000) {
    // The same seed repeats the same signal within one build, so a test can rely on it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 1);
    const std::size_t total = static_cast<std::size_t>(seconds * 16000);
    Samples out(total, 0);
    std::size_t at = 0;
    double low = 0;
    while (at < total) {
        // At 16000 samples a second a syllable lasts 0.08 to 0.30 s (1280 to 4800 samples) and a
        // gap 0.03 to 0.18 s (480 to 2880).
        const std::size_t length = static_cast<std::size_t>((0.08 + 0.22 * unit(rng)) * 16000);
        const std::size_t gap = static_cast<std::size_t>((0.03 + 0.15 * unit(rng)) * 16000);
        const double loudness = peak * (0.3 + 0.7 * unit(rng));
        for (std::size_t i = 0; i < length && at < total; ++i, ++at) {
            low = 0.7 * low + 0.3 * noise(rng);
            // Half a sine wave over the syllable: it starts from zero and fades out again, so no
            // syllable begins or ends with a click.
            const double shape = std::sin(M_PI * static_cast<double>(i) / length);
            // `low` is filtered Gaussian noise and can exceed 1, so `peak` scales the loudness but
            // does not cap it; the clamp keeps the value within 16 bits.
            out[at] =
                static_cast<std::int16_t>(std::clamp(loudness * shape * low, -32000.0, 32000.0));
        }
        // The gap stays at the zeros `out` was filled with; a step past the end just finishes the
        // loop.
        at += gap;
    }
    return out;
}

// `source` delayed by `delay` samples and scaled by `gain`.
inline Samples delayed(const Samples& source, std::size_t delay, double gain = 1.0) {
    Samples out(source.size(), 0);
    // The length stays the same, so the last `delay` samples fall off the end: {1, 2, 3, 4} with
    // delay 1 and gain 2 gives {0, 2, 4, 6}. The scaled values must fit 16 bits.
    for (std::size_t i = delay; i < source.size(); ++i) {
        out[i] = static_cast<std::int16_t>(source[i - delay] * gain);
    }
    return out;
}

// Uses the same 16000 Hz rate, so 1000 Hz repeats every 16 samples. `amplitude` must fit 16 bits.
inline Samples sine(double seconds, double hz, double amplitude) {
    Samples out(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 16000.0));
    }
    return out;
}

// Headerless PCM, low byte first: -2 is 0xFFFE and becomes FE FF.
inline std::string bytes_of(const Samples& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (auto s : samples) {
        auto u = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads from the highest byte down, so 80 3E 00 00 gives 0x3E80, 16000. The cast stops bytes above
// 7F from being sign-extended. Four bytes must exist from `at` on.
inline std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// The samples of a 44-byte-header WAV file.
inline Samples wav_samples(const std::filesystem::path& path) {
    const auto bytes = read_file(path);
    // The file must hold at least the 44 header bytes, as the subtraction is unsigned; 50 bytes
    // give 3 samples.
    Samples out((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[44 + 2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[45 + 2 * i]) << 8));
    }
    return out;
}

// Sum of squares over [from, to), cut at the end of `s`: {3, 4} gives 25. Summing in double keeps
// long ranges from overflowing.
inline double energy(const Samples& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) sum += double(s[i]) * s[i];
    return sum;
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path fresh_folder(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() /
                ("pm-processing-" + name + "-" + std::to_string(::getpid()));
    // The process id keeps parallel test processes apart; within one process the same name gives
    // the same folder, emptied again.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace fixtures
