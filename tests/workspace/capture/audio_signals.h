// Test speech and the comparisons that find it again in a recorded track.
#pragma once

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace workspace_tests {

// The sox command and the playback format spell out 16000 themselves, so a new rate has to be
// changed there too.
inline constexpr int kTrackRate = 16000;

inline int run(const std::string& command) {
    return std::system(command.c_str());
}

// Speech made with espeak-ng: `wav` to play, and the same audio as 16 kHz
// mono samples to look for in a track.
struct Speech {
    std::vector<std::int16_t> pcm;  // as played
    std::vector<float> samples;     // the same, to look for
};

// Reads headerless samples in the machine's own byte order; an odd byte at the end is dropped.
inline std::vector<std::int16_t> read_pcm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> out;
    std::int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
    return out;
}

inline std::vector<float> read_s16(const std::filesystem::path& path) {
    std::vector<float> out;
    // Scales to the range from -1 up to just under 1: -32768 becomes -1 and 16384 becomes 0.5.
    for (std::int16_t s : read_pcm(path)) out.push_back(s / 32768.0f);
    return out;
}

// The text stands between single quotes in the command, so it must not contain one itself.
inline Speech make_speech(const std::filesystem::path& dir, const std::string& name,
                          const std::string& text, const std::string& voice) {
    auto wav = dir / (name + ".wav");
    auto raw = dir / (name + ".raw");
    std::string cmd = "espeak-ng -v " + voice + " -w '" + wav.string() + "' '" + text +
                      "' && sox '" + wav.string() + "' -t raw -r 16000 -c 1 -b 16 -e signed '" +
                      raw.string() + "'";
    // ASSERT_EQ cannot be used in a function that returns a value. After a failure the test goes
    // on, marked as failed.
    EXPECT_EQ(run(cmd), 0) << cmd;
    return Speech{read_pcm(raw), read_s16(raw)};
}

// Plays 16 kHz mono clips into sinks of the sound server, all started in the
// same instant (written while corked, then uncorked together), and returns
// once they have been played.
class Player {
  public:
    struct Clip {
        std::string sink;
        const Speech* speech;
    };

    // PulseAudio runs its callbacks on the loop's own thread. This function holds the loop's lock
    // for its calls while that thread runs, and lets go of it only while waiting or sleeping.
    static void play(const std::vector<Clip>& clips) {
        pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
        pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "pm-test-player");
        pa_context_set_state_callback(
            context,
            [](pa_context*, void* l) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
            },
            loop);
        pa_threaded_mainloop_start(loop);
        pa_threaded_mainloop_lock(loop);
        pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
        // The wait releases the lock until a state callback signals. A failed or closed connection
        // also ends the loop, so the state is checked again afterwards.
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
               pa_context_get_state(context) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_wait(loop);
        }
        EXPECT_EQ(pa_context_get_state(context), PA_CONTEXT_READY);
        std::vector<pa_stream*> streams;
        double longest = 0;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
        for (const Clip& clip : clips) {
            if (pa_context_get_state(context) != PA_CONTEXT_READY) break;
            pa_stream* s = pa_stream_new(context, "test clip", &spec, nullptr);
            pa_stream_set_state_callback(
                s,
                [](pa_stream*, void* l) {
                    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
                },
                loop);
            // Two bytes per 16-bit sample.
            const std::size_t bytes = clip.speech->pcm.size() * 2;
            pa_buffer_attr attr{};
            // The buffer is larger than the clip, so the whole clip fits in a single write before
            // playback starts. The spare 32768 bytes of tlength are about one second at 32000
            // bytes per second.
            attr.maxlength = static_cast<std::uint32_t>(bytes + 65536);
            attr.tlength = static_cast<std::uint32_t>(bytes + 32768);
            // No prebuffering: the uncorking alone decides when playback begins.
            attr.prebuf = 0;
            // The value -1 leaves the choice to the server.
            attr.minreq = static_cast<std::uint32_t>(-1);
            attr.fragsize = static_cast<std::uint32_t>(-1);
            pa_stream_connect_playback(s, clip.sink.c_str(), &attr, PA_STREAM_START_CORKED, nullptr,
                                       nullptr);
            while (PA_STREAM_IS_GOOD(pa_stream_get_state(s)) &&
                   pa_stream_get_state(s) != PA_STREAM_READY) {
                pa_threaded_mainloop_wait(loop);
            }
            EXPECT_EQ(pa_stream_get_state(s), PA_STREAM_READY) << clip.sink;
            // Without a free callback the library copies the samples, so the clip's buffer is not
            // tied to the stream.
            pa_stream_write(s, clip.speech->pcm.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
            streams.push_back(s);
            longest = std::max(longest, double(clip.speech->pcm.size()) / kTrackRate);
        }
        // Sent back to back under one lock, and only after every stream is ready and filled, so
        // that connecting one does not delay it against the others.
        for (pa_stream* s : streams) pa_operation_unref(pa_stream_cork(s, 0, nullptr, nullptr));
        pa_threaded_mainloop_unlock(loop);
        // Unlocked so that the loop's thread can serve the streams. The extra 0.4 s covers
        // latency: a longest clip of 32000 samples gives a wait of 2.4 s.
        std::this_thread::sleep_for(std::chrono::duration<double>(longest + 0.4));
        pa_threaded_mainloop_lock(loop);
        for (pa_stream* s : streams) {
            // Callbacks are cleared first, so that the disconnect does not trigger them.
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
            pa_stream_unref(s);
        }
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_unlock(loop);
        // Must be called without the lock, because it waits for the loop's thread, which may need
        // the lock to finish.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

// In-place radix-2 transform; the size has to be a power of two.
inline void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order, with j counting in reversed binary: for n = 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Merges neighbouring transforms of half the length into ones of length len, until one spans
    // the whole array.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    // Dividing by n makes the inverse undo the forward transform exactly, up to rounding.
    if (inverse) {
        for (auto& x : a) x /= static_cast<double>(n);
    }
}

// Where `needle` sits in `track`, and how well it matches there (the
// normalised correlation, 1 for identical shapes).
struct Match {
    // Offset 0 is also the answer when nothing matched, so it means something only together with
    // the correlation.
    std::size_t offset = 0;
    double correlation = 0;
};

// Computes the correlation at all lags at once through the transform, which is far cheaper than
// comparing the needle at each offset.
inline Match find_in(const std::vector<float>& track, const std::vector<float>& needle) {
    Match best;
    if (track.size() < needle.size() || needle.empty()) return best;
    // Room for both lengths keeps the circular correlation from wrapping round: 48000 and 16000
    // samples give n = 65536.
    std::size_t n = 1;
    while (n < track.size() + needle.size()) n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    for (std::size_t i = 0; i < track.size(); ++i) a[i] = track[i];
    for (std::size_t i = 0; i < needle.size(); ++i) b[i] = needle[i];
    fft(a, false);
    fft(b, false);
    // Multiplying by the conjugate makes the inverse transform yield, at index lag, the sum of
    // track[lag + i] * needle[i].
    for (std::size_t i = 0; i < n; ++i) a[i] *= std::conj(b[i]);
    fft(a, true);
    // Normalise each lag by the energy of the track window it covers.
    std::vector<double> prefix(track.size() + 1, 0);
    // prefix[k] is the energy of the first k samples, so the energy of any window is a single
    // subtraction.
    for (std::size_t i = 0; i < track.size(); ++i)
        prefix[i + 1] = prefix[i] + double(track[i]) * track[i];
    double needle_energy = 0;
    for (float x : needle) needle_energy += double(x) * x;
    for (std::size_t lag = 0; lag + needle.size() <= track.size(); ++lag) {
        double window = prefix[lag + needle.size()] - prefix[lag];
        // Skips near-silent windows, where rounding noise divided by almost nothing could look
        // like a match.
        if (window <= 1e-9) continue;
        // Loudness cancels out: a copy at half volume has half the product and a quarter of the
        // energy, and still scores 1.
        double c = a[lag].real() / std::sqrt(window * needle_energy);
        // Starting from 0, only positive correlations count, and among equals the earliest lag
        // stays.
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

}  // namespace workspace_tests
