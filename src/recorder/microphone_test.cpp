// TestMicrophone: about two seconds on the default input, metered in twenty
// readings of 100 ms each; the loudest decides.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "recorder/microphone_level.h"
#include "recorder/operations.h"
#include "recorder/pulse.h"

namespace recorder {

// Converts the largest absolute sample with 20 * log10, so a peak of 0.5 gives about -6 dB, while
// 1e-9 would give -180 and is raised to -160. An empty or all-zero buffer returns early, as zero
// has no finite logarithm.
double peak_decibels(const float* samples, std::size_t count) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (!(peak > 0.0f)) return SILENCE_DB;
    return std::max(SILENCE_DB, 20.0 * std::log10(static_cast<double>(peak)));
}

// The comparison is strict, so a reading of exactly -55 dB still counts as no input.
std::string microphone_verdict(double loudest_db) {
    return loudest_db > INPUT_THRESHOLD_DB ? "Input detected" : "No input detected";
}

namespace {

constexpr unsigned RATE = 44100;
constexpr std::size_t FRAMES_PER_READING = RATE / 10;  // 100 ms
constexpr int READINGS = 20;

const std::string ACCESS_REFUSED = "Allow the microphone in Settings.";
const std::string NOT_STARTED = "Could not test microphone.";

// Failure carries only a message, so a refusal is recognised by comparing it with the client
// library's text for that error code.
bool access_denied(const std::string& server_text) {
    return server_text == pa_strerror(PA_ERR_ACCESS);
}

// The test's capture stream; disconnected on every way out.
class Capture {
  public:
    Capture(const pulse::Connection& connection, const std::string& source)
        : connection_(connection) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, RATE, 1};
        stream_ = pa_stream_new(connection.context(), "Microphone test", &spec, nullptr);
        if (!stream_) throw Failure(connection.error_text());
        // The destructor does not run when a constructor throws, so the stream has to be released
        // here.
        try {
            connect(source);
        } catch (...) {
            close();
            throw;
        }
    }

    ~Capture() { close(); }

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // With the lock held: the loudest of the readings, in dB.
    double loudest() {
        double loudest = SILENCE_DB;
        for (int i = 0; i < READINGS; ++i) {
            while (pending_.size() < FRAMES_PER_READING) take();
            loudest = std::max(loudest, peak_decibels(pending_.data(), FRAMES_PER_READING));
            // Samples beyond the reading stay for the next one: of 5000 pending, 4410 go and 590
            // remain.
            pending_.erase(pending_.begin(), pending_.begin() + FRAMES_PER_READING);
        }
        return loudest;
    }

  private:
    void connect(const std::string& source) {
        pa_stream_set_state_callback(stream_, on_change, this);
        pa_stream_set_read_callback(stream_, on_data, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(FRAMES_PER_READING * sizeof(float));
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) <
            0) {
            fail_to_start();
        }
        // A failed or terminated stream must end the wait too, since it will never become ready;
        // the check below tells the two outcomes apart.
        connection_.wait_until([this] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) fail_to_start();
    }

    // Needs the mainloop lock. The callbacks are cleared first because they hold a pointer to this
    // object, which may be about to go away.
    void close() {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    static void on_change(pa_stream*, void* self) {
        static_cast<Capture*>(self)->connection_.signal();
    }
    static void on_data(pa_stream*, size_t, void* self) {
        static_cast<Capture*>(self)->connection_.signal();
    }

    [[noreturn]] void fail_to_start() {
        const auto text = connection_.error_text();
        throw Failure(access_denied(text) ? ACCESS_REFUSED : NOT_STARTED);
    }

    // Moves the next captured fragment into pending_, waiting for the
    // server when nothing is buffered.
    void take() {
        // The state is checked before each wait because a dead stream delivers no more data.
        // Waiting releases the lock so that the loop thread can run on_data, and a wake-up may
        // have another cause, so both conditions are tested again.
        for (;;) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
                throw Failure(connection_.error_text());
            if (pa_stream_readable_size(stream_) > 0) break;
            pa_threaded_mainloop_wait(connection_.loop());
        }
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) throw Failure(connection_.error_text());
        // Zero bytes means an empty buffer with nothing to drop; a hole has a size but no data and
        // does need the drop below.
        if (bytes == 0) return;
        const std::size_t frames = bytes / sizeof(float);
        const std::size_t start = pending_.size();
        pending_.resize(start + frames, 0.0f);  // a hole (no data) reads as silence
        if (data) std::memcpy(pending_.data() + start, data, frames * sizeof(float));
        // The fragment belongs to the stream and is valid only until this call, so the copy comes
        // first.
        pa_stream_drop(stream_);
    }

    const pulse::Connection& connection_;
    pa_stream* stream_ = nullptr;
    std::vector<float> pending_;  // captured samples not yet metered
};

}  // namespace

std::string test_microphone() {
    std::optional<pulse::Connection> connection;
    try {
        connection.emplace("pm-mic-test");
    } catch (const Failure& e) {
        if (access_denied(e.what())) throw Failure(ACCESS_REFUSED);
        throw;
    }
    pulse::Connection::Lock lock(*connection);
    // The default source must be a real input: metering the monitor of an
    // output would "detect" whatever the speakers play.
    const auto defaults = pulse::server_defaults(*connection);
    pulse::SourceInfo source;
    if (defaults.source.empty() || !pulse::find_source(*connection, defaults.source, source) ||
        source.monitor) {
        throw Failure(NOT_STARTED);
    }
    // Declared last so that it is destroyed first: the stream is released under the lock, then the
    // lock goes, and the connection closes after both.
    Capture capture(*connection, source.name);
    return microphone_verdict(capture.loudest());
}

}  // namespace recorder
