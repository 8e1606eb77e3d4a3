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

    // Starts a stream on each of `sinks` and waits until they run steadily.
    // `buffer` is how much audio each stream keeps queued: a call program
    // keeps little, a media player much.
    explicit StreamPlayer(const std::vector<std::string>& sinks = {}, double buffer = 0.04)
        : buffer_(buffer) {
        for (const std::string& sink : sinks) feed(sink);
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
    void add(const std::string& sink) { feed(sink); }

    // How often a stream ran dry (the sink then played silence where a clip
    // went on): on a loaded machine the test's own playback may glitch.
    int underruns() const { return underruns_.load(); }

    // Plays the clips together and returns once they have been played; the
    // capture-clock time they were heard from.
    double play(const std::vector<Clip>& clips) {
        std::vector<Feed*> chosen;
        for (const Clip& clip : clips) chosen.push_back(&feed(clip.sink));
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

    Feed& feed(const std::string& sink) {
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
        pa_buffer_attr attr{};
        attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(
            pa_usec_to_bytes(static_cast<pa_usec_t>(buffer_ * 1e6), &spec));
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
            PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        EXPECT_EQ(pa_stream_connect_playback(f.stream, sink.c_str(), &attr, flags, nullptr, nullptr),
                  0);
        connection_.wait_until([&f] {
            const auto st = pa_stream_get_state(f.stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        });
        EXPECT_EQ(pa_stream_get_state(f.stream), PA_STREAM_READY) << connection_.error_text();
        // A sink that ran with a long latency keeps what it rendered ahead
        // for a while; clips wait until the stream is heard promptly.
        const double until = recorder::capture_clock_now() + 5;
        while (latency(f) > buffer_ + 0.2 && recorder::capture_clock_now() < until) {
            pa_threaded_mainloop_unlock(connection_.loop());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pa_threaded_mainloop_lock(connection_.loop());
        }
        return f;
    }

    double buffer_;
    std::atomic<int> underruns_{0};
    recorder::pulse::Connection connection_{"pm-test-player"};
    std::vector<std::unique_ptr<Feed>> feeds_;
};

}  // namespace testing_support
