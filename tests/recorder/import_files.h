// Audio files for the import tests, made on the spot: short tones through
// the ffmpeg and sox tools, and long low-rate WAVs written by hand (four
// hours at 100 frames per second is only 1.4 MB).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace import_files {

namespace fs = std::filesystem;

inline fs::path make_temp_folder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

inline std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An 8-bit mono WAV of `frames` frames at `rate` frames per second.
inline void write_wav(const fs::path& file, std::uint32_t rate, std::uint32_t frames) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    u32(36 + frames);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate);  // bytes per second
    u16(1);     // bytes per frame
    u16(8);     // bits per sample
    out.write("data", 4);
    u32(frames);
    const std::string silence(frames, static_cast<char>(0x80));
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
    if (frames % 2) out.put(0);  // chunks are padded to an even size
}

// Makes the file named `name` that the import tests choose, in `folder`:
// short tones of 3 s in each format, long silent WAVs, a text file.
inline std::filesystem::path make_source(const fs::path& folder, const std::string& name) {
    const fs::path file = folder / name;
    const auto tone = [&](const std::string& muxer, const std::string& codec = "") {
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 -ac "
            "1 " +
            codec + " -f " + muxer + " '" + file.string() + "'");
    };
    if (name == "tone.wav" || name == "Talk.WAV") {
        tone("wav");
    } else if (name == "tone.mp3") {
        tone("mp3");
    } else if (name == "tone.m4a") {
        tone("ipod", "-c:a aac");
    } else if (name == "tone.aiff" || name == "tone.aif") {
        tone("aiff");
    } else if (name == "tone.caf") {
        tone("caf");
    } else if (name == "four_hours.wav") {
        write_wav(file, 100, 1'440'000);
    } else if (name == "over_four_hours.wav" || name == "over_four_hours.flac") {
        // The .flac is a WAV under a refused name: too long and of a refused
        // type, and the length is what the user hears about.
        write_wav(file, 100, 1'440'001);
    } else if (name == "not_audio.wav") {
        std::ofstream(file) << "just some text, not a sound";
    }
    return file;
}

}  // namespace import_files
