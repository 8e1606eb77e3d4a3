/*
 * Cuts a stream of samples into utterances at pauses and hands them to sink_ as they end. Blocks
 * of any size are regrouped into whole frames, with the remainder waiting in partial_; each frame
 * is judged by its level and either kept as pre-roll or added to current_. finish must follow the
 * last push, or an utterance still open is not delivered.
 */
#include "recorder/speech/voice_activity.h"

#include <algorithm>
#include <cmath>

namespace recorder::speech {

void VoiceActivity::push(std::span<const std::int16_t> samples) {
    if (!partial_.empty()) {
        const std::size_t need = std::min(FRAME - partial_.size(), samples.size());
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + need);
        samples = samples.subspan(need);
        if (partial_.size() < FRAME) return;
        frame(partial_.data());
        partial_.clear();
    }
    while (samples.size() >= FRAME) {
        frame(samples.data());
        samples = samples.subspan(FRAME);
    }
    partial_.assign(samples.begin(), samples.end());
}

void VoiceActivity::finish() {
    if (in_speech_) {
        // The last incomplete frame is added without being measured, so the end of the speech is
        // not lost.
        current_.samples.insert(current_.samples.end(), partial_.begin(), partial_.end());
        close(0);
    }
    partial_.clear();
}

void VoiceActivity::frame(const std::int16_t* samples) {
    double sum = 0;
    for (std::size_t i = 0; i < FRAME; ++i) sum += double(samples[i]) * samples[i];
    const double level = std::sqrt(sum / FRAME);
    // The background level follows quiet frames at once and rises only
    // slowly, so a long stretch of speech does not become "background".
    floor_ = std::min(floor_ * 1.002, std::max(level, 1.0));
    // With floor_ at 100, a frame of level 1000 raises it to 100.2 and must then exceed 300.6 as
    // well as MIN_LEVEL. The bound of 1.0 keeps digital silence from setting the floor to 0, from
    // which multiplying could not raise it.
    const bool speech = level > std::max(MIN_LEVEL, 3.0 * floor_);
    const std::uint64_t index = frames_seen_++;

    if (!in_speech_) {
        if (!speech) {
            pre_roll_.emplace_back(samples, samples + FRAME);
            if (pre_roll_.size() > PRE_ROLL_FRAMES) pre_roll_.pop_front();
            return;
        }
        in_speech_ = true;
        current_ = Utterance{};
        // The utterance begins with its pre-roll: speech found at frame 50 with 3 frames held
        // starts at sample 47 * FRAME.
        current_.first_sample = (index - pre_roll_.size()) * FRAME;
        for (auto& f : pre_roll_)
            current_.samples.insert(current_.samples.end(), f.begin(), f.end());
        current_frames_ = pre_roll_.size();
        pre_roll_.clear();
        speech_frames_ = 0;
        quiet_run_ = 0;
    }
    current_.samples.insert(current_.samples.end(), samples, samples + FRAME);
    ++current_frames_;
    if (speech) {
        ++speech_frames_;
        quiet_run_ = 0;
    } else {
        ++quiet_run_;
    }
    // A full pause ends the utterance and trims its silence. Past the soft limit 15 quiet frames
    // are enough, and at the hard limit it is cut even in the middle of speech; neither of these
    // drops samples.
    if (quiet_run_ >= PAUSE_FRAMES) {
        close(quiet_run_ - TAIL_FRAMES);
    } else if (current_frames_ >= HARD_LIMIT_FRAMES ||
               (current_frames_ >= SOFT_LIMIT_FRAMES && quiet_run_ >= 15)) {
        close(0);
    }
}

void VoiceActivity::close(std::size_t drop_frames) {
    // Drop the silence past the tail that is kept.
    const std::size_t drop = std::min(drop_frames * FRAME, current_.samples.size());
    current_.samples.resize(current_.samples.size() - drop);
    in_speech_ = false;
    // An utterance with too few speech frames, such as a click, is discarded here without reaching
    // sink_.
    if (speech_frames_ >= MIN_SPEECH_FRAMES) sink_(std::move(current_));
    current_ = Utterance{};
    current_frames_ = speech_frames_ = quiet_run_ = 0;
}

}  // namespace recorder::speech
