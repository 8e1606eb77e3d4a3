#include "recorder/timeline.h"

#include <cmath>
#include <exception>

namespace recorder {

Timeline::Timeline(Clocks clocks)
    : clocks_(std::move(clocks)),
      voice_(clocks_.uptime),
      playback_(clocks_.uptime),
      started_(clocks_.uptime()) {}

void Timeline::append(const SampleBuffer& buffer, bool microphone, const std::string& directory) {
    if (paused_ || !buffer.valid || buffer.frames <= 0) return;
    const double t = buffer.presentation;
    if (!std::isfinite(t) || t < cutoff_) return;
    if (resume_at_) {
        if (t < *resume_at_) return;
        // The first audio after a resume lands right after the furthest
        // audio written before the pause.
        origin_ = t - last_end_;
        resume_at_.reset();
    }
    if (!origin_) origin_ = t;
    const double offset = t - *origin_;

    Track& track = microphone ? voice_ : playback_;
    if (track.failure()) return;
    try {
        track.write(buffer, directory + (microphone ? "/mic.pcm" : "/call.pcm"), offset);
    } catch (const std::exception& e) {
        track.fail(e.what());
        return;
    }
    const double duration = std::isfinite(buffer.duration) ? buffer.duration : 0;
    if (offset + duration > last_end_) last_end_ = offset + duration;
}

void Timeline::pause(bool paused) {
    if (!paused && paused_) {
        const double now = clocks_.capture();
        resume_at_ = now;
        cutoff_ = now;
        started_ = clocks_.uptime();
        voice_.clear_last();
        playback_.clear_last();
    }
    paused_ = paused;
}

}  // namespace recorder
