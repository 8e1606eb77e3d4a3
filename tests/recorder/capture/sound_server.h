// Real audio for the capture tests: speech made with espeak-ng, played into
// the test sound server's sinks, and a search for it in recorded tracks.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recorder/clocks.h"
#include "recorder/pulse.h"

namespace recorder_testing {

// Runs a shell command; its standard output.
inline std::string shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe.get())) out += chunk;
    return out;
}

// Speech as 16 kHz mono s16 samples, made once per text into `folder`.
inline std::vector<std::int16_t> speech(const std::string& folder, const std::string& name,
                                        const std::string& text, const char* voice = "en") {
    const std::string raw = folder + "/" + name + ".espeak.wav";
    const std::string wav = folder + "/" + name + ".wav";
    const std::string command = "espeak-ng -v " + std::string(voice) + " -w '" + raw + "' '" +
                                text + "' && sox '" + raw + "' -r 16000 -c 1 -b 16 '" + wav + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Find the data chunk of the RIFF file.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<std::int16_t> samples(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            // Without the silence around the words, every part of a clip
            // holds speech.
            auto loud = [](std::int16_t v) { return std::abs(v) > 200; };
            auto first = std::find_if(samples.begin(), samples.end(), loud);
            auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
            return first < last ? std::vector<std::int16_t>(first, last) : samples;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data in " << wav;
    return {};
}

// Plays 16 kHz mono clips into sinks the way a call program does: one stream
// per sink that runs all along with silence between clips, each clip written
// where the server says it will be heard, so clips on different sinks are
// heard together. A fresh stream per clip would make the server rewind the
// sink, and what its monitor had already handed out would move by up to a
// capture block.
class Player {
  public:
    struct Clip {
        std::string sink;
        const std::vector<std::int16_t>* samples;
    };

    // Starts a stream on each of `sinks` and waits until they run steadily.
    // `buffer` is how much audio each stream keeps queued: a call program
    // keeps little, a media player much.
    explicit Player(const std::vector<std::string>& sinks = {}, double buffer = 0.04)
        : buffer_(buffer) {
        for (const std::string& sink : sinks) feed(sink);
    }
    ~Player() {
        recorder::pulse::Connection::Lock lock(connection_);
        for (auto& f : feeds_) {
            pa_stream_set_write_callback(f->stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(f->stream, nullptr, nullptr);
            pa_stream_set_state_callback(f->stream, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(f->stream))) pa_stream_disconnect(f->stream);
            pa_stream_unref(f->stream);
        }
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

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

struct Match {
    double seconds = 0;      // where the clip starts in the track
    double correlation = 0;  // normalised, 1 = identical
};

// Where `clip` best matches inside `track`: a coarse search on 10 ms
// envelopes, then a sample-exact one around the best block.
inline Match find_clip(const std::vector<std::int16_t>& track,
                       const std::vector<std::int16_t>& clip) {
    constexpr std::size_t kBlock = 160;
    auto envelope = [](const std::vector<std::int16_t>& x) {
        std::vector<double> e(x.size() / kBlock);
        for (std::size_t b = 0; b < e.size(); ++b) {
            double sum = 0;
            for (std::size_t i = 0; i < kBlock; ++i) sum += std::abs(double(x[b * kBlock + i]));
            e[b] = sum / kBlock;
        }
        return e;
    };
    const auto et = envelope(track);
    const auto ec = envelope(clip);
    if (et.size() < ec.size() || ec.empty()) return {};
    double best = -1;
    std::size_t best_block = 0;
    for (std::size_t lag = 0; lag + ec.size() <= et.size(); ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < ec.size(); ++i) {
            xy += et[lag + i] * ec[i];
            xx += et[lag + i] * et[lag + i];
            yy += ec[i] * ec[i];
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > best) {
            best = c;
            best_block = lag;
        }
    }
    Match match;
    const long from = static_cast<long>(best_block * kBlock) - 2 * static_cast<long>(kBlock);
    const long to = static_cast<long>(best_block * kBlock) + 2 * static_cast<long>(kBlock);
    for (long lag = std::max(0L, from); lag <= to; ++lag) {
        if (static_cast<std::size_t>(lag) + clip.size() > track.size()) break;
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < clip.size(); ++i) {
            const double a = track[lag + i], b = clip[i];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > match.correlation) {
            match.correlation = c;
            match.seconds = static_cast<double>(lag) / 16000;
        }
    }
    return match;
}

// Where `clip` lies in `track`, tolerating the odd glitch of a loaded
// machine: the clip's thirds are found one by one; the correlation is the
// worst of theirs, or 0 when they do not follow each other as in the clip.
inline Match find_speech(const std::vector<std::int16_t>& track,
                         const std::vector<std::int16_t>& clip) {
    Match result;
    result.correlation = 1;
    const std::size_t third = clip.size() / 3;
    for (std::size_t part = 0; part < 3; ++part) {
        const std::vector<std::int16_t> piece(clip.begin() + part * third,
                                              clip.begin() + (part + 1) * third);
        const Match m = find_clip(track, piece);
        if (part == 0) result.seconds = m.seconds;
        const double expected = result.seconds + static_cast<double>(part * third) / 16000;
        result.correlation = std::min(result.correlation, m.correlation);
        if (std::fabs(m.seconds - expected) > 0.06) result.correlation = 0;
    }
    return result;
}

// Polls `done` every 50 ms for up to `seconds`; its last answer.
template <class F>
bool eventually(F done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

}  // namespace recorder_testing
