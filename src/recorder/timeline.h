// The two tracks of a call on one time axis: maps capture-clock times to
// offsets from a common origin and cuts paused time out of both files.
// Not thread-safe: everything runs on the recording's capture thread.
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "recorder/clocks.h"
#include "recorder/sample_buffer.h"
#include "recorder/track.h"

namespace recorder {

class Timeline {
  public:
    explicit Timeline(Clocks clocks = Clocks::system());

    // Places one captured buffer: the microphone's into mic.pcm, the system
    // audio's into call.pcm, both in `directory`. A failing write fails
    // that track for good; the other goes on. Of a buffer that straddles
    // the start, the pause or the resume, only the part on the recorded
    // side is kept.
    void append(const SampleBuffer& buffer, bool microphone, const std::string& directory);
    // Pauses (true) or resumes (false). Audio captured after the pause is
    // dropped, also when it arrives later; audio captured before it still
    // lands, so both sides end where the pause came. After a resume the
    // next audio lands where the last ended.
    void pause(bool paused);
    // The recording begins at capture-clock time `t`: earlier audio is
    // dropped.
    void begin_at(double t) { cutoff_ = t; }

    Track& voice() { return voice_; }
    Track& playback() { return playback_; }
    const Track& voice() const { return voice_; }
    const Track& playback() const { return playback_; }
    bool paused() const { return paused_; }
    // Uptime when capture started or last resumed.
    double started() const { return started_; }
    void set_started(double uptime) { started_ = uptime; }
    std::optional<double> origin() const { return origin_; }
    double last_end() const { return last_end_; }
    const Clocks& clocks() const { return clocks_; }

  private:
    // Offsets this little before the stretch's first audio are timestamp
    // jitter, which the tracks absorb.
    static constexpr double kOutOfOrderTolerance = static_cast<double>(Track::kJitterFrames) / Track::kRate;
    // Moves the current stretch of both tracks `seconds` later so that audio
    // that far before its first lands at its start; the offset that audio
    // gets.
    double move_stretch_later(double seconds);

    Clocks clocks_;
    Track voice_;
    Track playback_;
    bool paused_ = false;
    double started_;
    std::optional<double> origin_;
    double last_end_ = 0;
    // Offset where the current stretch (the start, or the last resume) begins.
    double stretch_floor_ = 0;
    std::optional<double> resume_at_;
    // Capture-clock time of the pause while paused.
    std::optional<double> paused_at_;
    double cutoff_ = -std::numeric_limits<double>::infinity();
};

}  // namespace recorder
