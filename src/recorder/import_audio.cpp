// ImportAudio: the open panel on the main thread, then, back on the calling
// thread, the duration and extension checks and a byte-for-byte copy.
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "recorder/audio_duration.h"
#include "recorder/audio_import.h"
#include "recorder/file_writes.h"
#include "recorder/operations.h"
#include "recorder/panels.h"

namespace recorder {

namespace {

constexpr std::array<std::string_view, 5> ACCEPTED = {"wav", "m4a", "mp3", "aiff", "aif"};

std::string lower_extension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace

std::string duration_text(double seconds) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), seconds);
    std::string out(text, error == std::errc() ? end : text);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string import_chosen_file(const std::filesystem::path& folder,
                               const std::filesystem::path& chosen) {
    const double seconds = audio_file_duration(chosen);
    // The length comes first: a long file of another type hears about its
    // length.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > LONGEST_IMPORT) {
        throw Failure("Choose an audio file up to four hours long.");
    }
    const std::string extension = lower_extension(chosen);
    bool accepted = false;
    for (auto name : ACCEPTED) accepted = accepted || extension == name;
    if (!accepted) throw Failure("Choose a WAV, M4A, MP3 or AIFF file.");
    copy_new_file(chosen, folder / ("import." + extension));
    return duration_text(seconds);
}

std::string import_audio(const std::string& folder) {
    const auto chosen = choose_audio();
    if (!chosen) return "";
    return import_chosen_file(folder, *chosen);
}

}  // namespace recorder
