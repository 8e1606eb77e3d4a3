// A recording in progress on the sound server. A call captures the monitor
// of the default output (the other side), following the default when it
// changes mid-call, and the microphone; both streams
// deliver on the connection's one event thread, which is the recording's
// serial queue: the timeline, its tracks and the stream error are touched
// only there or with the loop's lock held.
#include "recorder/recorder.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "core/json.h"

#include "recorder/aac_file.h"
#include "recorder/capture_stream.h"
#include "recorder/clocks.h"
#include "recorder/default_output.h"
#include "recorder/health.h"
#include "recorder/operations.h"
#include "recorder/pulse.h"
#include "recorder/timeline.h"

namespace recorder {

namespace {

constexpr const char* kMicrophoneUnavailable =
    "Selected microphone unavailable. Choose another input in PelliMoor Settings.";
constexpr const char* kMicrophoneDidNotStart =
    "Couldn\u2019t start the microphone. Check your input device.";

// Captured call audio as the server hands it over: it resamples from the
// device rate anyway, so asking for the tracks' rate spares a second
// resampling; the tracks convert the samples to 16-bit.
const AudioFormat kCallFormat{16000, 1, SampleType::Float32};
// A call's two streams take their audio in 200 ms blocks: a tenth of the
// server's and the program's wake-ups at 20 ms, which is most of what a call
// costs. Levels move in the same steps, well within the page's
// once-a-second poll.
constexpr unsigned kCallBlockMs = 200;
// The blocks reach the timeline in slices this long, each with its own time:
// the start, a pause and a resume cut the tracks as finely as that.
constexpr unsigned kCallSliceMs = 20;
// Voice notes are encoded at this rate straight from the server's stream.
constexpr int kNoteRate = 24000;
constexpr int kNoteBitRate = 64000;
// Time constant of the voice note's running average power, seconds.
constexpr double kPowerSeconds = 0.3;

// The chosen microphone of a call from the folder's job.json: "" for the
// default input. Throws Failure when the file cannot be read or parsed.
std::string chosen_microphone(const std::string& folder) {
    const std::string path = folder + "/job.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("Cannot read " + path + ": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pm::Json job;
    try {
        job = pm::parse(text);
    } catch (const std::exception& e) {
        throw Failure(e.what());
    }
    if (job.is_object()) {
        auto it = job.find("microphone");
        if (it != job.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

}  // namespace

struct Recorder::State {
    std::unique_ptr<pulse::Connection> connection;
    std::string directory = "/";

    // Call mode.
    Timeline timeline;
    std::optional<std::string> error;
    std::unique_ptr<CaptureStream> call_stream;
    std::unique_ptr<CaptureStream> mic_stream;
    bool streaming = false;
    // Moves the call stream to the monitor of whatever output is the
    // default: a headset plugged in mid-call carries the other side.
    std::unique_ptr<DefaultOutputWatch> output_watch;
    // The monitor the call stream could not be moved to, and why.
    std::optional<std::pair<std::string, std::string>> failed_move;

    // Voice-note mode.
    std::unique_ptr<AacFile> note;
    std::unique_ptr<CaptureStream> note_stream;
    std::atomic<bool> recording{false};
    std::atomic<float> power_db{-160};
    double mean_square = 0;

    void start_call(const std::string& folder);
    void start_note(const std::string& folder);
    void on_note_buffer(const SampleBuffer& buffer);
    void follow_output(const std::string& monitor);
    // Waits (lock held) until both `streams` run; throws the first failure.
    void wait_running(std::initializer_list<CaptureStream*> streams);
};

void Recorder::State::wait_running(std::initializer_list<CaptureStream*> streams) {
    connection->wait_until([&] {
        for (auto* s : streams) {
            if (!s->settled()) return false;
        }
        return true;
    });
    for (auto* s : streams) {
        if (auto text = s->failure(); !text.empty()) throw Failure(text);
    }
}

void Recorder::State::start_call(const std::string& folder) {
    connection = std::make_unique<pulse::Connection>();
    const std::string microphone = chosen_microphone(folder);
    pulse::Connection::Lock lock(*connection);
    if (!microphone.empty()) {
        pulse::SourceInfo source;
        if (!pulse::find_source(*connection, microphone, source) || !source.available) {
            throw Failure(kMicrophoneUnavailable);
        }
    }
    timeline.set_started(timeline.clocks().uptime());
    auto on_error = [this](const std::string& text) {
        if (!error) error = text;
    };
    auto on_call = [this](const SampleBuffer& b) { timeline.append(b, false, directory); };
    auto on_mic = [this](const SampleBuffer& b) { timeline.append(b, true, directory); };
    CaptureStream::Options call_options{"Call audio", "@DEFAULT_MONITOR@", kCallFormat};
    call_options.fragment_ms = kCallBlockMs;
    call_options.slice_ms = kCallSliceMs;
    call_stream = std::make_unique<CaptureStream>(*connection, call_options, on_call, on_error);
    CaptureStream::Options mic_options{"Microphone", microphone, kCallFormat};
    mic_options.follow_default = microphone.empty();
    mic_options.fragment_ms = kCallBlockMs;
    mic_options.slice_ms = kCallSliceMs;
    mic_stream = std::make_unique<CaptureStream>(*connection, mic_options, on_mic, on_error);
    call_stream->connect();
    mic_stream->connect();
    wait_running({call_stream.get(), mic_stream.get()});
    // The recording begins with the answer: the first audio of either side
    // from now on is offset 0, and a side that stays silent for a while (an
    // idle output's monitor delivers nothing) is no reason to wait.
    timeline.begin_at(capture_clock_now());
    output_watch = std::make_unique<DefaultOutputWatch>(
        *connection, [this](const std::string& monitor) { follow_output(monitor); });
    streaming = true;
}

void Recorder::State::follow_output(const std::string& monitor) {
    Track& call = timeline.playback();
    if (error || call.failure()) return;
    if (call_stream->source() == monitor) {
        failed_move.reset();
        return;
    }
    if (failed_move && failed_move->first == monitor) {
        // Still the default and still refused: the other side is lost.
        call.fail(failed_move->second);
        return;
    }
    failed_move.reset();
    call_stream->move_to(monitor, [this, monitor](const std::string& refused) {
        if (refused.empty()) return;
        // Usually the output went away and a newer default is on its way;
        // asking again tells that apart from a real refusal.
        failed_move.emplace(monitor, refused);
        output_watch->recheck();
    });
}

void Recorder::State::start_note(const std::string& folder) {
    note = std::make_unique<AacFile>(folder + "/mic.m4a", kNoteRate, kNoteBitRate);
    try {
        connection = std::make_unique<pulse::Connection>();
        pulse::Connection::Lock lock(*connection);
        note_stream = std::make_unique<CaptureStream>(
            *connection,
            CaptureStream::Options{"Voice note", "", {kNoteRate, 1, SampleType::Float32}},
            [this](const SampleBuffer& b) { on_note_buffer(b); },
            [this](const std::string&) { recording = false; });
        note_stream->connect();
        wait_running({note_stream.get()});
    } catch (const Failure&) {
        throw Failure(kMicrophoneDidNotStart);
    }
    recording = true;
}

void Recorder::State::on_note_buffer(const SampleBuffer& buffer) {
    if (!recording) return;
    const auto* samples = static_cast<const float*>(buffer.data);
    const auto count = static_cast<std::size_t>(buffer.frames);
    try {
        note->write(samples, count);
    } catch (const Failure&) {
        recording = false;  // the file cannot take more; health shows it
        return;
    }
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    const double block = sum / static_cast<double>(count);
    const double weight = 1 - std::exp(-buffer.duration / kPowerSeconds);
    mean_square += (block - mean_square) * weight;
    const double db = mean_square > 1e-16 ? 10 * std::log10(mean_square) : -160;
    power_db = static_cast<float>(std::max(db, -160.0));
}

Recorder::Recorder() : state_(std::make_unique<State>()) {}

Recorder::~Recorder() {
    if (state_->output_watch) {
        pulse::Connection::Lock lock(*state_->connection);
        state_->output_watch.reset();
    }
    // Streams before their connection.
    state_->call_stream.reset();
    state_->mic_stream.reset();
    state_->note_stream.reset();
}

void Recorder::start(const std::string& folder, bool call) {
    // No permission gate exists for capture here: the microphone and the
    // system audio are both available to the user's programs.
    state_->directory = folder;
    if (call) {
        state_->start_call(folder);
    } else {
        state_->start_note(folder);
    }
}

std::string Recorder::stop() {
    State& s = *state_;
    if (s.note) {
        if (s.note_stream) {
            pulse::Connection::Lock lock(*s.connection);
            s.note_stream->disconnect();
        }
        s.recording = false;
        try {
            s.note->finish();
        } catch (const Failure&) {
            // A voice note carries no warnings.
        }
        return {};
    }
    if (!s.connection) return {};
    pulse::Connection::Lock lock(*s.connection);
    s.output_watch.reset();
    if (s.call_stream) s.call_stream->disconnect();
    if (s.mic_stream) s.mic_stream->disconnect();
    s.streaming = false;
    s.timeline.pause(true);
    std::string warnings;
    auto add = [&warnings](const std::optional<std::string>& text) {
        if (!text) return;
        if (!warnings.empty()) warnings += ' ';
        warnings += *text;
    };
    add(s.error);
    add(s.timeline.voice().close("microphone"));
    add(s.timeline.playback().close("call"));
    return warnings;
}

std::string Recorder::health() {
    State& s = *state_;
    if (s.note) return voice_health(s.recording, s.power_db);
    if (!s.connection) return "-1,-1";
    pulse::Connection::Lock lock(*s.connection);
    return call_health(s.timeline, s.error, s.timeline.clocks().uptime());
}

bool Recorder::has_stream() const {
    return state_->streaming;
}

void Recorder::pause(bool paused) {
    State& s = *state_;
    if (!s.connection) return;
    pulse::Connection::Lock lock(*s.connection);
    s.timeline.pause(paused);
}

}  // namespace recorder
