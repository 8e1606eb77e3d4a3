// Voice notes as the recorder writes them (AAC at 24 kHz into mic.m4a),
// stopped or cut short the way a killed program leaves them.
#pragma once

#include "processing/speech_fixtures.h"
#include "recorder/aac_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixtures {

inline constexpr int kNoteRate = 24000;

// `items` spoken, as the recorder's 24 kHz mono samples.
inline std::vector<float> note_speech(const std::filesystem::path& dir,
                                      const std::vector<Spoken>& items) {
    const auto wav = dir / "note-speech.wav";
    const auto raw = dir / "note-speech.f32";
    speech_file(wav, items);
    run("sox " + quoted(wav) + " -r 24000 -c 1 -e floating-point -b 32 " + quoted(raw));
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    std::filesystem::remove(wav);
    std::filesystem::remove(raw);
    return samples;
}

// Writes `samples` into `file` with the recorder's writer, in the capture's
// 20 ms blocks. Stopped: finished as a stop does; otherwise the writer is
// dropped where it stands, which leaves on disk what a killed program leaves.
inline void write_note(const std::filesystem::path& file, const std::vector<float>& samples,
                       bool stopped) {
    recorder::AacFile note(file.string(), kNoteRate, 64000);
    constexpr std::size_t kBlock = kNoteRate / 50;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        note.write(samples.data() + at, std::min(kBlock, samples.size() - at));
    }
    if (stopped) note.finish();
}

// Where each top-level box of an MP4 file begins, with its type.
struct TopBox {
    std::string type;
    std::uintmax_t start = 0;
    std::uintmax_t end = 0;
};

inline std::vector<TopBox> top_boxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(file);
    std::vector<TopBox> boxes;
    for (std::uintmax_t at = 0; at + 8 <= size;) {
        unsigned char head[8];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(head), 8);
        const std::uintmax_t length = std::uintmax_t{head[0]} << 24 | std::uintmax_t{head[1]} << 16 |
                                      std::uintmax_t{head[2]} << 8 | head[3];
        if (length < 8) break;
        boxes.push_back({std::string(reinterpret_cast<char*>(head) + 4, 4), at, at + length});
        at += length;
    }
    return boxes;
}

}  // namespace fixtures
