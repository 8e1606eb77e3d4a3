// Transcribe: every audio file of a recording through the on-device
// recogniser, as one time-ordered transcript with a speaker on each line.
#include "recorder/operations.h"
#include "recorder/speech/side_by_side.h"
#include "recorder/speech/transcript.h"

#include "core/json.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

namespace recorder {

namespace fs = std::filesystem;

namespace {

struct InputFile {
    const char* name;
    const char* speaker;
};

// Looked up in this order.
constexpr InputFile INPUTS[] = {
    {"mic.wav", "Me"},
    {"call.wav", "Call"},
    {"mic.m4a", "Me"},
    {"call.caf", "Call"},
};

std::string system_text(int code) {
    return std::system_category().message(code);
}

// A file that can't be opened or parsed throws Failure. Valid JSON that is no object, such as [],
// is returned as it is, and transcribe then keeps its defaults.
pm::Json read_job(const fs::path& folder) {
    const auto path = folder / "job.json";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(
            "The file \u201Cjob.json\u201D couldn\u2019t be opened: " + system_text(errno) + ".");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    try {
        return pm::parse(text);
    } catch (const std::exception&) {
        throw Failure(
            "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    }
}

// The first entry whose name starts with "import.", dot included: "import.mp3" matches,
// "imported.mp3" does not. Directory order is unspecified, so with several matches any of them may
// be returned.
std::optional<fs::path> imported_file(const fs::path& folder) {
    std::error_code code;
    fs::directory_iterator it(folder, code);
    if (code) throw Failure(code.message());
    for (; it != fs::directory_iterator(); it.increment(code)) {
        if (code) throw Failure(code.message());
        if (it->path().filename().string().starts_with("import.")) return it->path();
    }
    // A failed increment leaves the end iterator, which stops the loop as a finished search would;
    // the code tells the two apart.
    if (code) throw Failure(code.message());
    return std::nullopt;
}

}  // namespace

std::string transcribe(const std::string& folder_text) {
    return transcribe(folder_text, speech::default_decoders());
}

std::string transcribe(const std::string& folder_text, unsigned decoders) {
    const fs::path folder(folder_text);
    const auto job = read_job(folder);
    std::string locale = "en-US";
    bool imported = false;
    // A missing key or a value of another type keeps the default: {"locale": 5} still gives
    // "en-US", and "imported": "true" is a string, so it counts as false.
    if (job.is_object()) {
        if (auto it = job.find("locale"); it != job.end() && it->is_string()) locale = *it;
        if (auto it = job.find("imported"); it != job.end() && it->is_boolean()) imported = *it;
    }

    std::vector<speech::SpeakerFile> files;
    // An imported recording is a single file with both sides in it, so every line gets "Call" and
    // the INPUTS names are not looked up.
    if (imported) {
        auto file = imported_file(folder);
        if (!file) throw Failure("Imported audio is missing.");
        files.push_back({*file, "Call"});
    } else {
        for (const auto& input : INPUTS) {
            const auto file = folder / input.name;
            std::error_code code;
            // With an error code, exists returns false instead of throwing, so a file whose status
            // can't be read is skipped like an absent one. Each name found is added, not just one
            // per speaker.
            if (fs::exists(file, code)) files.push_back({file, input.speaker});
        }
    }
    // The files are transcribed side by side, each cut at its pauses into
    // pieces for several decoders; the model loads when the first piece
    // of speech needs it.
    auto segments = speech::transcribe_side_by_side(files, locale, decoders);
    if (segments.empty()) throw Failure("No speech detected. Audio kept on this computer.");
    return speech::transcript_text(std::move(segments));
}

}  // namespace recorder
