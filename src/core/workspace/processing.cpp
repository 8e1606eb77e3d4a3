#include "core/workspace/processing.h"

#include "core/cleanup/cleanup.h"
#include "core/workspace/audio.h"
#include "core/workspace/folders.h"
#include "core/workspace/jobs.h"
#include "core/workspace/msg.h"
#include "core/workspace/note_file.h"
#include "text/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

namespace workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TRANSCRIPT_FILE = "transcript.txt";
constexpr std::string_view PARTIAL_FILE = "partial.txt";

// The working files, deleted in this order once the transcript is kept.
constexpr std::string_view WORKING_FILES[] = {
    "partial.txt", "mic.pcm",    "call.pcm",    "mic.wav",    "call.wav",   "mic.m4a",
    "call.caf",    "import.wav", "import.aiff", "import.aif", "import.mp3", "import.m4a",
};

bool is_true(const pm::Json& job, const char* key) {
    auto it = job.find(key);
    return it != job.end() && it->is_boolean() && it->get<bool>();
}

bool is_string(const pm::Json& job, const char* key, std::string_view value) {
    auto it = job.find(key);
    return it != job.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// Echo clean-up and the summary only run for a recording that reported no
// warning at all: a missing warning counts as one.
bool clean_recording(const pm::Json& job) {
    return is_string(job, "warning", "");
}

bool file_exists(const fs::path& path) {
    std::error_code code;
    return fs::exists(path, code);
}

std::string trimmed(std::string_view text) {
    const auto blank = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(blank);
    return std::string(text.substr(first, last - first + 1));
}

bool valid_utf8(std::string_view bytes) {
    return text::lossy_utf8(bytes) == bytes;
}

// A file's text, which must be UTF-8.
std::string read_text(const fs::path& path) {
    std::string bytes = read_file(path);
    if (!valid_utf8(bytes)) throw pm::Failure("stream did not contain valid UTF-8");
    return bytes;
}

// The clean-up, with its errors as the page's text.
std::uint64_t prepare_audio(const fs::path& folder, bool echo) {
    try {
        return cleanup::prepare(folder, echo);
    } catch (const pm::Failure&) {
        throw;
    } catch (const std::exception& error) {
        throw pm::Failure(msg(error));
    }
}

// The raw tracks of a call: 16-bit mono frames at this rate from the first
// byte to the last.
constexpr std::string_view TRACK_FILES[] = {"mic.pcm", "call.pcm"};
constexpr double TRACK_RATE = 16000;
// A voice note's audio.
constexpr std::string_view NOTE_FILE = "mic.m4a";

// A recording that never stopped (the program ended hard while it captured)
// has no length of its own, only the page's placeholder 0 or none at all.
// A call's tracks hold everything captured and say how long it is; a voice
// note is first cut back to its whole fragments, which then give its length.
void fill_in_length(const fs::path& folder, pm::Json& job) {
    auto it = job.find("seconds");
    if (it != job.end() && it->is_number() && it->get<double>() > 0) return;
    std::optional<std::uintmax_t> frames;
    for (auto name : TRACK_FILES) {
        std::error_code code;
        const std::uintmax_t bytes = fs::file_size(folder / name, code);
        if (!code) frames = std::max(frames.value_or(0), bytes / 2);
    }
    if (frames) {
        job["seconds"] = static_cast<double>(*frames) / TRACK_RATE;
    } else if (auto seconds = mend_note(folder / NOTE_FILE)) {
        job["seconds"] = *seconds;
    }
}

void delete_working_files(const fs::path& folder) {
    for (auto name : WORKING_FILES) {
        const fs::path path = folder / name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw fs_failure(errno);
    }
}

}  // namespace

void prepare_transcript(const fs::path& folder, pm::Json& job, bool accept_partial) {
    fill_in_length(folder, job);
    job["syncQueued"] = false;
    write_job(folder, job);

    struct stat info {};
    const bool kept = ::stat((folder / TRANSCRIPT_FILE).c_str(), &info) == 0;
    if (!kept) {
        std::string transcript;
        bool accepted = false;
        if (accept_partial && is_true(job, "partial")) {
            transcript = read_text(folder / PARTIAL_FILE);
            accepted = true;
        } else {
            std::uint64_t leaky_chunks = 0;
            if (file_exists(folder / "mic.pcm") || file_exists(folder / "call.pcm")) {
                const bool echo = is_true(job, "echoCleanup") && clean_recording(job);
                leaky_chunks = prepare_audio(folder, echo);
            }
            try {
                transcript = audio(RecorderOp::Transcribe, folder.string());
            } catch (const pm::Failure&) {
                if (leaky_chunks == 0) throw;
                // The echo removal may have cost the recogniser the user's
                // voice: once more from a plain conversion.
                prepare_audio(folder, false);
                transcript = audio(RecorderOp::Transcribe, folder.string());
            }
        }

        if (is_string(job, "kind", "call") && !is_true(job, "imported")) {
            std::string_view missing;
            if (transcript.find("] Me: ") == std::string::npos) {
                missing = NO_MIC_SPEECH;
            } else if (transcript.find("] Call: ") == std::string::npos) {
                missing = NO_REMOTE_SPEECH;
            }
            if (!missing.empty() && !accepted) {
                save(folder, std::string(PARTIAL_FILE), transcript);
                job["partial"] = true;
                job["echoCleanup"] = false;
                write_job(folder, job);
                throw pm::Failure(trimmed(missing) + std::string(AUDIO_KEPT));
            }
            if (!missing.empty()) {
                auto it = job.find("warning");
                std::string warning =
                    it != job.end() && it->is_string() ? it->get<std::string>() : "";
                job["warning"] = trimmed(warning + std::string(missing));
                write_job(folder, job);
            }
        }

        save(folder, std::string(TRANSCRIPT_FILE), transcript);
        job["partial"] = false;
    }

    delete_working_files(folder);
    job["syncQueued"] = true;
    write_job(folder, job);

    job["transcript"] = read_text(folder / TRANSCRIPT_FILE);
    std::string summary;
    if (!is_true(job, "imported") && clean_recording(job)) {
        try {
            summary = audio(RecorderOp::Summarize, folder.string());
        } catch (const pm::Failure&) {
            summary.clear();  // a summary is optional
        }
    }
    job["summary"] = summary;
    for (auto key : {"owner", "microphone", "echoCleanup", "syncQueued", "partial"}) job.erase(key);
}

}  // namespace workspace
