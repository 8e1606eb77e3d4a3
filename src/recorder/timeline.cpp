#include "recorder/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

namespace recorder {

Timeline::Timeline(Clocks clocks)
    : clocks_(std::move(clocks)),
      voice_(clocks_.uptime),
      playback_(clocks_.uptime),
      started_(clocks_.uptime()) {}

namespace {

// Frames of `buffer` that lie before capture-clock time `t`, rounded up.
std::int64_t frames_before(const SampleBuffer& buffer, double t) {
    const double frames = std::ceil((t - buffer.presentation) * buffer.format.sample_rate - 1e-6);
    return frames <= 0 ? 0 : static_cast<std::int64_t>(std::min(frames, 1e15));
}

}  // namespace

void Timeline::append(const SampleBuffer& whole, bool microphone, const std::string& directory) {
    if (!whole.valid || whole.frames <= 0 || !std::isfinite(whole.presentation)) return;
    SampleBuffer buffer = whole;
    const bool rated = std::isfinite(buffer.format.sample_rate) && buffer.format.sample_rate > 0;
    if (paused_) {
        // Only what was captured before the pause, and was on its way.
        if (!paused_at_ || !rated || buffer.presentation >= *paused_at_) return;
        buffer = buffer.slice(0, frames_before(buffer, *paused_at_));
        if (buffer.frames <= 0) return;
    }
    if (buffer.presentation < cutoff_) {
        if (!rated) return;
        buffer = buffer.slice(frames_before(buffer, cutoff_), buffer.frames);
        if (buffer.frames <= 0) return;
    }
    const double t = buffer.presentation;
    if (resume_at_) {
        if (t < *resume_at_) return;
        // The first audio after a resume lands right after the furthest
        // audio written before the pause.
        origin_ = t - last_end_;
        stretch_floor_ = last_end_;
        resume_at_.reset();
    }
    if (!origin_) origin_ = t;
    double offset = t - *origin_;
    if (offset < stretch_floor_ - kOutOfOrderTolerance) {
        // One side's audio reached us after the other's though it was
        // captured before it (its first block waited for the next, or for
        // being heard): it is the first of this stretch, so the other
        // side's audio moves after it instead of this one being dropped.
        offset = move_stretch_later(stretch_floor_ - offset);
    }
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

double Timeline::move_stretch_later(double seconds) {
    const double offset = stretch_floor_ - seconds;
    const std::int64_t frames = Track::target_frame(seconds);
    // Both or neither: the tracks stay on one axis. A side that wrote more
    // than a few seconds before the other's first audio arrived is no late
    // delivery; the overlap is dropped.
    for (Track* track : {&voice_, &playback_}) {
        if (!track->failure() && !track->can_delay_stretch()) return offset;
    }
    for (Track* track : {&voice_, &playback_}) {
        if (track->failure()) continue;
        try {
            track->delay_stretch(frames);
        } catch (const std::exception& e) {
            track->fail(e.what());
        }
    }
    const double moved = static_cast<double>(frames) / Track::kRate;
    *origin_ -= moved;
    if (last_end_ > stretch_floor_) last_end_ += moved;
    return offset + moved;
}

void Timeline::pause(bool paused) {
    if (!paused && paused_) {
        const double now = clocks_.capture();
        resume_at_ = now;
        cutoff_ = now;
        started_ = clocks_.uptime();
        voice_.clear_last();
        playback_.clear_last();
        voice_.begin_stretch();
        playback_.begin_stretch();
        paused_at_.reset();
    } else if (paused && !paused_) {
        // Never before what was already cut at the start or a resume.
        paused_at_ = std::max(clocks_.capture(), cutoff_);
    }
    paused_ = paused;
}

}  // namespace recorder
