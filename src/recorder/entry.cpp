// The recorder's one exported entry and its operation dispatcher. Every call
// runs its operation on a task of its own and blocks the caller until the
// task has written the result; failures travel as "ERROR:" + message.
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "recorder/ffmpeg_log.h"
#include "recorder/operations.h"
#include "recorder/pm_audio.h"
#include "recorder/recorder.h"
#include "text/utf8.h"

namespace recorder {

namespace {

// The recording in progress, from its start operation to its stop. The
// caller never overlaps the operations that touch it; the mutex only keeps
// the pointer itself consistent.
std::mutex active_mutex;
std::shared_ptr<Recorder> active;

std::shared_ptr<Recorder> held() {
    std::lock_guard lock(active_mutex);
    return active;
}

void hold(std::shared_ptr<Recorder> recorder) {
    std::lock_guard lock(active_mutex);
    active = std::move(recorder);
}

void start(const std::string& folder, bool call) {
    // A start while a recording is held is outside the caller's contract;
    // stop the held one so no capture is left running unowned.
    if (auto previous = held()) {
        previous->stop();
        hold(nullptr);
    }
    auto recorder = std::make_shared<Recorder>();
    recorder->start(folder, call);
    hold(std::move(recorder));
}

std::string stop() {
    std::string warnings;
    if (auto recorder = held()) warnings = recorder->stop();
    hold(nullptr);
    return warnings;
}

void pause(bool paused) {
    auto recorder = held();
    if (!recorder || !recorder->has_stream()) throw Failure("No call in progress.");
    recorder->pause(paused);
}

// The operation task's body: the result cell for `op`, or throws.
std::string run(std::int32_t op, const std::string& folder, const std::string& text) {
    switch (static_cast<RecorderOp>(op)) {
        case RecorderOp::StartMicrophone:
        case RecorderOp::StartCall:
            start(folder, op == static_cast<std::int32_t>(RecorderOp::StartCall));
            return {};
        case RecorderOp::Stop:
            return stop();
        case RecorderOp::Levels: {
            auto recorder = held();
            return recorder ? recorder->health() : "-1,-1";
        }
        case RecorderOp::Transcribe:
            return transcribe(folder);
        case RecorderOp::Summarize:
            return summarize(folder);
        case RecorderOp::Pause:
        case RecorderOp::Resume:
            pause(op == static_cast<std::int32_t>(RecorderOp::Pause));
            return {};
        case RecorderOp::InputStatus:
            return input_status();
        case RecorderOp::ImportAudio:
            return import_audio(folder);
        case RecorderOp::TestMicrophone:
            return test_microphone();
        case RecorderOp::ExportReview:
            return export_review(text);
    }
    return {};
}

// What one call shares with its task; the task may still be finishing its
// last step when the caller wakes, so both own it.
struct Call {
    std::binary_semaphore done{0};
    std::string result;
};

}  // namespace

std::string audio(std::int32_t op, const char* raw) {
    const std::string argument = text::lossy_utf8(raw ? std::string_view(raw) : std::string_view());
    const std::string folder =
        op == static_cast<std::int32_t>(RecorderOp::ExportReview) ? "/" : argument;
    auto call = std::make_shared<Call>();
    std::thread task;
    try {
        task = std::thread([call, op, folder, argument] {
            try {
                call->result = run(op, folder, argument);
            } catch (const std::exception& e) {
                call->result = std::string("ERROR:") + e.what();
            } catch (...) {
                call->result = "ERROR:Unknown recorder error.";
            }
            call->done.release();
        });
    } catch (const std::exception& e) {
        return std::string("ERROR:") + e.what();
    }
    task.detach();
    call->done.acquire();
    return std::move(call->result);
}

}  // namespace recorder

extern "C" __attribute__((visibility("default"))) char* pm_audio(int32_t op, const char* text) {
    std::string result;
    try {
        recorder::quiet_ffmpeg_log();
        result = recorder::audio(op, text);
    } catch (...) {
        return nullptr;  // the task could not be started or the text not copied
    }
    return strdup(result.c_str());
}
