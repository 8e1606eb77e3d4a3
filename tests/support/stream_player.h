// Test speech played into the test sound server's sinks as a call program
// plays it: shared by the capture tests and the real-program tests.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recorder/clocks.h"
#include "recorder/pulse.h"

namespace testing_support {

// Plays 16 kHz mono clips into sinks the way a call program does: one stream
// per sink that runs all along with silence between clips, each clip written
// where the server says it will be heard, so clips on different sinks are
// heard together. A fresh stream per clip would make the server rewind the
// sink, and what its monitor had already handed out would move by up to a
// capture block.
class StreamPlayer {
  public:
    struct Clip {
        std::string sink;
        const std::vector<std::int16_t>* samples;
    };

    // How soon the sink plays what it is handed. Either way the server
    // holds a deep queue for each stream (a second or more, prebuffered, as
    // call programs and media players keep), so a busy machine delays the
    // player's refills without starving the sink.
    enum class Style {
        // Asks the sink to play within 20 ms: the sink's monitor hands out
        // the audio just before it is heard.
        CallProgram,
        // Lets the sink run as far ahead as the server allows: its monitor
        // hands out the audio up to a capture block before it is heard.
        MediaPlayer,
    };

    // Starts a stream on each of `sinks`, played in `style`, and waits
    // until they run steadily.
    explicit StreamPlayer(const std::vector<std::string>& sinks = {},
                          Style style = Style::CallProgram) {
        for (const std::string& sink : sinks) feed(sink, style);
    }
    ~StreamPlayer() {
        recorder::pulse::Connection::Lock lock(connection_);
        for (auto& f : feeds_) {
            pa_stream_set_write_callback(f->stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(f->stream, nullptr, nullptr);
            pa_stream_set_state_callback(f->stream, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(f->stream))) pa_stream_disconnect(f->stream);
            pa_stream_unref(f->stream);
        }
    }
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    // Starts a stream on `sink` now, if it has none, and waits until it runs
    // steadily; done before a recording starts, its start is not recorded.
    void add(const std::string& sink, Style style = Style::CallProgram) { feed(sink, style); }

    // How often a stream ran dry (the sink then played silence where a clip
    // went on): on a loaded machine the test's own playback may glitch.
    int underruns() const { return underruns_.load(); }

    // Plays the clips together and returns once they have been played; the
    // capture-clock time they were heard from.
    double play(const std::vector<Clip>& clips) {
        std::vector<Feed*> chosen;
        for (const Clip& clip : clips) chosen.push_back(&feed(clip.sink, Style::CallProgram));
        double at = 0;
        double longest = 0;
        {
            recorder::pulse::Connection::Lock lock(connection_);
            double ahead = 0.3;
            for (Feed* f : chosen) ahead = std::max(ahead, latency(*f) + 0.1);
            at = recorder::capture_clock_now() + ahead;
            for (std::size_t i = 0; i < clips.size(); ++i) {
                chosen[i]->clip = clips[i].samples;
                chosen[i]->at = at;
                chosen[i]->position = -1;
                longest = std::max(longest, static_cast<double>(clips[i].samples->size()) / 16000);
            }
        }
        const double until = at + longest + 0.4;
        std::this_thread::sleep_for(
            std::chrono::duration<double>(until - recorder::capture_clock_now()));
        return at;
    }

  private:
    struct Feed {
        pa_stream* stream = nullptr;
        std::string sink;
        const std::vector<std::int16_t>* clip = nullptr;
        double at = 0;       // capture-clock time the clip is to be heard
        long position = -1;  // next sample of the clip; -1 before it starts
    };

    // With the lock held: how long until what is written now is heard.
    static double latency(const Feed& f) {
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(f.stream, &usec, &negative) != 0) return 1;
        return negative ? 0 : static_cast<double>(usec) / 1e6;
    }

    // With the lock held: how far the sink itself runs ahead of what is
    // heard, beyond the stream's queue (1 when not yet known).
    static double sink_ahead(const Feed& f) {
        const pa_timing_info* timing = pa_stream_get_timing_info(f.stream);
        return timing ? static_cast<double>(timing->sink_usec) / 1e6 : 1;
    }

    // Call programs and media players feed the server from a real-time
    // audio thread (through rtkit), so a busy machine does not starve their
    // playback; so does this one, on its first write.
    static void raise_priority() {
        static thread_local bool raised = false;
        if (raised) return;
        raised = true;
        sched_param param{};
        param.sched_priority = 10;
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) {
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -15);
        }
    }

    static void on_write(pa_stream* stream, std::size_t bytes, void* data) {
        raise_priority();
        auto& f = *static_cast<Feed*>(data);
        std::vector<std::int16_t> out(bytes / 2, 0);
        const double heard = recorder::capture_clock_now() + latency(f);
        std::size_t i = 0;
        if (f.clip && f.position < 0) {
            const double offset = std::round((f.at - heard) * 16000);
            if (offset < static_cast<double>(out.size())) {
                i = offset > 0 ? static_cast<std::size_t>(offset) : 0;
                f.position = 0;
            }
        }
        if (f.clip && f.position >= 0) {
            for (; i < out.size() && static_cast<std::size_t>(f.position) < f.clip->size(); ++i) {
                out[i] = (*f.clip)[static_cast<std::size_t>(f.position++)];
            }
            if (static_cast<std::size_t>(f.position) >= f.clip->size()) f.clip = nullptr;
        }
        pa_stream_write(stream, out.data(), out.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
    }

    Feed& feed(const std::string& sink, Style style) {
        for (auto& f : feeds_) {
            if (f->sink == sink) return *f;
        }
        auto made = std::make_unique<Feed>();
        made->sink = sink;
        Feed& f = *made;
        recorder::pulse::Connection::Lock lock(connection_);
        feeds_.push_back(std::move(made));
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
        f.stream = pa_stream_new(connection_.context(), "test feed", &spec, nullptr);
        pa_stream_set_state_callback(
            f.stream,
            [](pa_stream*, void* c) { static_cast<recorder::pulse::Connection*>(c)->signal(); },
            &connection_);
        pa_stream_set_write_callback(f.stream, on_write, &f);
        pa_stream_set_underflow_callback(
            f.stream, [](pa_stream*, void* count) { ++*static_cast<std::atomic<int>*>(count); },
            &underruns_);
        auto bytes = [&spec](double seconds) {
            return static_cast<std::uint32_t>(
                pa_usec_to_bytes(static_cast<pa_usec_t>(seconds * 1e6), &spec));
        };
        pa_buffer_attr attr{};
        attr.maxlength = attr.prebuf = attr.fragsize = static_cast<std::uint32_t>(-1);
        auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        if (style == Style::CallProgram) {
            // Early requests: the sink runs at the refill size, while the
            // queue stays a second long.
            attr.tlength = bytes(kQueueSeconds);
            attr.minreq = bytes(kCallSinkSeconds);
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_EARLY_REQUESTS);
        } else {
            // Half the target for the sink, half for the queue.
            attr.tlength = bytes(2 * kQueueSeconds);
            attr.minreq = static_cast<std::uint32_t>(-1);
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
        }
        EXPECT_EQ(pa_stream_connect_playback(f.stream, sink.c_str(), &attr, flags, nullptr, nullptr),
                  0);
        connection_.wait_until([&f] {
            const auto st = pa_stream_get_state(f.stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        });
        EXPECT_EQ(pa_stream_get_state(f.stream), PA_STREAM_READY) << connection_.error_text();
        // A sink that ran with a long latency keeps what it rendered ahead
        // for a while; a call program's clips wait until it plays promptly.
        const double until = recorder::capture_clock_now() + 5;
        while (style == Style::CallProgram && sink_ahead(f) > kCallSinkSeconds + 0.2 &&
               recorder::capture_clock_now() < until) {
            pa_threaded_mainloop_unlock(connection_.loop());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pa_threaded_mainloop_lock(connection_.loop());
        }
        return f;
    }

    static constexpr double kQueueSeconds = 1.0;
    static constexpr double kCallSinkSeconds = 0.02;

    std::atomic<int> underruns_{0};
    recorder::pulse::Connection connection_{"pm-test-player"};
    std::vector<std::unique_ptr<Feed>> feeds_;
};

}  // namespace testing_support
