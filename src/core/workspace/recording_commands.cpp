// The recording life cycle: start, pause, stop, levels and input status.
// Everything that talks to a running recording holds the active-recording
// slot for its whole run, the blocking recorder call included.
#include "core/commands/bodies.h"
#include "core/workspace/audio.h"
#include "core/workspace/command_texts.h"
#include "core/workspace/folders.h"
#include "core/workspace/guards.h"
#include "core/workspace/jobs.h"
#include "core/workspace/kept_recording.h"
#include "core/workspace/levels.h"
#include "core/workspace/web_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

namespace workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyRecording = "Already recording.";
constexpr std::string_view kNoRecording = "No recording";
constexpr std::string_view kStartWarning =
    "Recording interrupted. Check both sides before reviewing.";

using Slot = std::optional<fs::path>;

// Which capture the page asked for: a call needs the user's confirmation
// that everyone agreed; a voice note records only the user.
RecorderOp capture_for(const pm::Json& job, bool consent) {
    if (job.is_object()) {
        auto kind = job.find("kind");
        if (kind != job.end() && kind->is_string()) {
            const auto& text = kind->get_ref<const std::string&>();
            if (text == "call" && consent) return RecorderOp::StartCall;
            if (text == "note") return RecorderOp::StartMicrophone;
        }
    }
    fail(CONSENT_REQUIRED);
}

// The running recording's time as the page counts it, paused time left out,
// for a stop that no page asks for. Touched only while the slot is held.
class RecordedTime {
  public:
    void start() {
        started_ = Clock::now();
        paused_for_ = {};
        paused_at_.reset();
    }
    void pause(bool paused) {
        if (paused && !paused_at_) paused_at_ = Clock::now();
        if (!paused && paused_at_) {
            paused_for_ += Clock::now() - *paused_at_;
            paused_at_.reset();
        }
    }
    double seconds() const {
        const auto end = paused_at_.value_or(Clock::now());
        return std::chrono::duration<double>(end - started_ - paused_for_).count();
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point started_{};
    Clock::duration paused_for_{};
    std::optional<Clock::time_point> paused_at_;
};

RecordedTime recorded_time;

// The one way a recording ends, with the slot held.
pm::Json stop_held(Slot& slot, double seconds, const std::vector<std::uint64_t>& marks) {
    if (!slot) fail(kNoRecording);
    // Emptied before the recorder is asked: a failed stop still ends the
    // recording as far as the workspace is concerned.
    fs::path dir = std::move(*slot);
    slot.reset();
    std::string warning = audio(RecorderOp::Stop, dir.string());

    pm::Json job = read_job(dir);
    if (!job.is_object()) fail("job.json does not hold a recording");
    job["seconds"] = seconds;
    job["marks"] = marks;
    job["warning"] = warning;
    job["syncQueued"] = true;
    write_job(dir, job);
    return job;
}

std::string job_id(const pm::Json& job) {
    auto id = job.find("id");
    return id != job.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

void start_recording(const pm::Json& page_job, bool consent) {
    ACTIVE.hold([&](Slot& slot) {
        if (slot) fail(kAlreadyRecording);
        RecorderOp op = capture_for(page_job, consent);
        std::string owner = recording_owner(token());

        pm::Json job = page_job;  // an object: capture_for accepted its kind
        job["owner"] = owner;
        job["warning"] = kStartWarning;
        fs::path dir = folder(job_id(job));

        // Without parents: an existing folder of this id is an error.
        if (::mkdir(dir.c_str(), 0777) != 0) throw fs_failure(errno);
        write_job(dir, job);
        try {
            audio(op, dir.string());
        } catch (const pm::Failure&) {
            remove_quietly(dir);
            throw;
        }
        // The slot names the folder only once the recorder runs.
        slot = dir;
        recorded_time.start();
    });
}

void pause_capture(bool paused) {
    ACTIVE.hold([&](Slot& slot) {
        if (!slot) fail(kNoRecording);
        audio(paused ? RecorderOp::Pause : RecorderOp::Resume, slot->string());
        recorded_time.pause(paused);
    });
}

pm::Json stop_recording(double seconds, const std::vector<std::uint64_t>& marks) {
    return ACTIVE.hold([&](Slot& slot) { return stop_held(slot, seconds, marks); });
}

bool keep_running_recording() {
    return ACTIVE.hold([](Slot& slot) {
        if (!slot) return false;
        stop_held(slot, recorded_time.seconds(), {});
        return true;
    });
}

std::pair<float, float> levels() {
    return ACTIVE.hold([](Slot& slot) -> std::pair<float, float> {
        if (!slot) return {0.0f, 0.0f};
        return parse_levels(audio(RecorderOp::Levels, slot->string()));
    });
}

std::string input_status(bool test) {
    if (!test) return audio(RecorderOp::InputStatus, "/");
    return ACTIVE.hold([](Slot& slot) {
        if (slot) fail(STOP_FIRST);
        return audio(RecorderOp::TestMicrophone, "/");
    });
}

}  // namespace workspace
