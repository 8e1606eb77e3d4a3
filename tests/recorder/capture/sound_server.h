// Real audio for the capture tests: speech made with espeak-ng, played into
// the test sound server's sinks, and a search for it in recorded tracks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

#include "support/stream_player.h"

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

// The player that keeps its streams running between clips.
using Player = testing_support::StreamPlayer;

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
