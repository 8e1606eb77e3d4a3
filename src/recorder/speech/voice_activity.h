// Cuts a stream of 16 kHz samples into utterances: runs of speech separated
// by pauses of at least half a second. Silence between them never reaches
// the recogniser, and no utterance grows without bound, so recognition time
// and memory follow the amount of speech, not the length of the recording.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace recorder::speech {

struct Utterance {
    std::uint64_t first_sample = 0;  // position in the file
    std::vector<std::int16_t> samples;
};

class VoiceActivity {
  public:
    static constexpr std::size_t FRAME = 160;               // 10 ms
    static constexpr std::size_t PAUSE_FRAMES = 50;         // a pause ends an utterance
    static constexpr std::size_t PRE_ROLL_FRAMES = 25;      // kept before the first speech
    static constexpr std::size_t TAIL_FRAMES = 25;          // kept after the last speech
    static constexpr std::size_t MIN_SPEECH_FRAMES = 8;     // shorter bursts are clicks
    static constexpr std::size_t SOFT_LIMIT_FRAMES = 1500;  // past 15 s, cut at a short gap
    static constexpr std::size_t HARD_LIMIT_FRAMES = 3000;  // and never past 30 s
    static constexpr double MIN_LEVEL = 150;                // about -47 dBFS RMS

    explicit VoiceActivity(std::function<void(Utterance&&)> sink) : sink_(std::move(sink)) {}

    void push(std::span<const std::int16_t> samples);
    // Ends the stream: a pending utterance is delivered.
    void finish();

  private:
    void frame(const std::int16_t* samples);
    void close(std::size_t keep_tail_frames);

    std::function<void(Utterance&&)> sink_;
    std::vector<std::int16_t> partial_;  // samples of an incomplete frame
    std::deque<std::vector<std::int16_t>> pre_roll_;
    std::uint64_t frames_seen_ = 0;
    double floor_ = MIN_LEVEL;
    bool in_speech_ = false;
    Utterance current_;
    std::size_t current_frames_ = 0;
    std::size_t speech_frames_ = 0;
    std::size_t quiet_run_ = 0;
};

}  // namespace recorder::speech
