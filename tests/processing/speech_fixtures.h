// Test speech: sentences spoken by espeak-ng, joined with pauses by sox.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

inline void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One spoken item: `lead` seconds of silence, then the sentence.
struct Spoken {
    double lead;
    std::string text;
};

// Writes a 16 kHz mono 16-bit WAV file (or any format sox or ffmpeg can
// write, by the extension of `out`) holding `items` in order.
inline void speech_file(const std::filesystem::path& out, const std::vector<Spoken>& items,
                        double trailing_silence = 0.5) {
    const auto work = out.parent_path() / (out.filename().string() + ".parts");
    std::filesystem::create_directories(work);
    std::string parts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto raw = work / ("raw" + std::to_string(i) + ".wav");
        const auto part = work / ("part" + std::to_string(i) + ".wav");
        run("espeak-ng -v en-us -s 150 -w " + quoted(raw) + " " + quoted(items[i].text));
        run("sox " + quoted(raw) + " -r 16000 -c 1 -b 16 " + quoted(part) + " pad " +
            std::to_string(items[i].lead) + " 0");
        parts += " " + quoted(part);
    }
    const auto joined = work / "joined.wav";
    run("sox" + parts + " " + quoted(joined) + " pad 0 " + std::to_string(trailing_silence));
    const auto ext = out.extension().string();
    if (ext == ".wav") {
        std::filesystem::rename(joined, out);
    } else {
        run("ffmpeg -nostdin -y -loglevel error -i " + quoted(joined) + " " + quoted(out));
    }
    std::filesystem::remove_all(work);
}

}  // namespace fixtures
