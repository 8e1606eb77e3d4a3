// Processing a stopped recording up to its upload, discarding a recording
// and importing an audio file as a new one.
#include "core/commands/bodies.h"
#include "core/workspace/audio.h"
#include "core/workspace/command_texts.h"
#include "core/workspace/folders.h"
#include "core/workspace/guards.h"
#include "core/workspace/jobs.h"
#include "core/workspace/processing.h"
#include "core/workspace/web_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>

namespace workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STILL_PROCESSING = "Still processing";
// Being non-empty, this text makes `clean_recording` false in `prepare_transcript`, so an import
// gets neither echo clean-up nor a summary.
constexpr std::string_view IMPORT_WARNING = "Single audio track. Speaker roles are unknown.";

// Compares whole folder paths, so a recording running in another folder does not block the caller.
void refuse_if_recording(const fs::path& dir) {
    ACTIVE.hold([&](std::optional<fs::path>& slot) {
        if (slot && *slot == dir) fail(STOP_FIRST);
    });
}

// A folder that is already gone counts as removed, since `remove_all` reports no error for a
// missing path.
void remove_folder(const fs::path& dir) {
    std::error_code code;
    fs::remove_all(dir, code);
    if (code) throw fs_failure(code);
}

// The recorder's duration text as a 64-bit number, read whole.
double parse_seconds(const std::string& text) {
    if (text.empty()) fail("cannot parse float from empty string");
    std::string_view body = text;
    if (body.front() == '+') body.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Checked before the range error, so trailing text is refused even after a huge number. A lone
    // "+" leaves an empty `body`, where the end pointer matches and only the `empty` test catches
    // it.
    if (end != body.data() + body.size() || body.empty() || body.front() == '+') {
        fail("invalid float literal");
    }
    if (error == std::errc::result_out_of_range) {
        // Too large is infinite, too small is zero, as a parser rounds.
        const bool negative = body.front() == '-';
        // Reading one past the "e" stays in bounds: "1e" would have matched only "1" and been
        // refused above. "1e-400" gives 0, "-1e400" gives minus infinity.
        const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                          body[body.find_first_of("eE") + 1] == '-';
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -INFINITY : INFINITY);
    } else if (error != std::errc()) {
        fail("invalid float literal");
    }
    return value;
}

std::int64_t now_milliseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) fail("second time provided was later than self");
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace

// The folder goes only after `upload` returns, which throws on anything but a 2xx answer. After a
// failed upload the next run finds `transcript.txt` and skips transcription, and `job.json` still
// holds the `owner` that `checked_job` needs, because `prepare_transcript` erases it only in
// memory.
void process(const std::string& id, std::optional<bool> accept_partial) {
    PROCESSING.hold([&] {
        const fs::path dir = folder(id);
        refuse_if_recording(dir);
        const std::string bearer = token();
        pm::Json job = checked_job(dir, bearer);
        prepare_transcript(dir, job, accept_partial.value_or(false));
        upload(bearer, job);
        remove_folder(dir);
    });
}

void discard(const std::string& id) {
    const bool ran = PROCESSING.try_hold([&] {
        const fs::path dir = folder(id);
        refuse_if_recording(dir);
        // Called only for its exception: a recording of another account must not be deleted.
        checked_job(dir, token());
        remove_folder(dir);
    });
    if (!ran) fail(STILL_PROCESSING);
}

std::optional<pm::Json> import_audio(const std::string& id, const std::string& locale,
                                     bool consent) {
    if (!consent) fail(CONSENT_REQUIRED);
    std::optional<pm::Json> result;
    const bool ran = PROCESSING.try_hold([&] {
        const std::string bearer = token();
        const pm::Json document = workspace(bearer);
        const fs::path dir = folder(id);
        // Outside the `try` on purpose: if the id is already taken, `mkdir` fails and the existing
        // folder must not reach the clean-up below. The account was read first, so a failed
        // sign-in leaves no folder.
        if (::mkdir(dir.c_str(), 0777) != 0) throw fs_failure(errno);
        try {
            const std::string seconds = audio(RecorderOp::ImportAudio, dir.string());
            if (seconds.empty()) {  // the user cancelled
                remove_quietly(dir);
                // Leaves only the lambda; `result` stays empty, so the caller gets nullopt rather
                // than an error.
                return;
            }
            const std::int64_t created = now_milliseconds();
            // `imported` exempts this "call" from the check that both sides speak.
            pm::Json job = {
                {"createdAt", created},
                {"id", id},
                {"imported", true},
                {"kind", "call"},
                {"label", "Imported audio"},
                {"locale", locale},
                {"marks", pm::Json::array()},
                {"owner", document_user_id(document)},
                {"seconds", parse_seconds(seconds)},
                {"state", "processFailed"},
                {"warning", IMPORT_WARNING},
            };
            write_job(dir, job);
            // Set only once `job.json` is written, so a returned job is always on disk.
            result = std::move(job);
        } catch (...) {
            remove_quietly(dir);
            throw;
        }
    });
    if (!ran) fail(WAIT_FOR_TRANSCRIPTION);
    return result;
}

}  // namespace workspace
